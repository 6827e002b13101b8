#include "platform/winsock/Winsock.h"

#include "platform/winsock/HostEntry_p.h"

#include <gtest/gtest.h>

#include <cstring>
#include <optional>
#include <ostream>
#include <string>
#include <vector>

namespace pondmark {

namespace {

using winsock::detail::HostEntrySize;
using winsock::detail::HostInfo;
using winsock::detail::WriteHostEntry;

// Two addresses, so that their order and the null after the last one are tested too.
const HostInfo kHost { "example.test", { winsock::inet_addr("192.168.0.5"), winsock::inet_addr("10.0.0.1") } };

template<typename T>
T ReadAt(const char* place)
{
    // Copied because `place` may have any alignment; reading a T through a cast pointer there
    // would be undefined.
    T value;
    std::memcpy(&value, place, sizeof value);
    return value;
}

bool Inside(const char* pointer, const char* buffer, std::size_t length)
{
    return pointer >= buffer && pointer < buffer + length;
}

// What an entry holds, read back with memory copies only, checking that each pointer (and
// the name's end) stays inside the `length` bytes.
struct ReadBack {
    std::string name;
    std::vector<std::uint32_t> addresses;
};

ReadBack ReadEntry(const char* buffer, std::size_t length)
{
    ReadBack read;
    const auto entry = ReadAt<winsock::hostent>(buffer);
    EXPECT_EQ(entry.h_addrtype, winsock::AF_INET);
    EXPECT_EQ(entry.h_length, 4);
    EXPECT_TRUE(Inside(entry.h_name, buffer, length));
    if (Inside(entry.h_name, buffer, length)) {
        const auto room = static_cast<std::size_t>(buffer + length - entry.h_name);
        const auto size = ::strnlen(entry.h_name, room);
        EXPECT_LT(size, room) << "the name has no NUL inside the buffer";
        read.name.assign(entry.h_name, size);
    }
    const auto* aliases = reinterpret_cast<const char*>(entry.h_aliases);
    EXPECT_TRUE(Inside(aliases, buffer, length));
    if (Inside(aliases, buffer, length)) {
        EXPECT_EQ(ReadAt<char*>(aliases), nullptr);
    }
    const auto* list = reinterpret_cast<const char*>(entry.h_addr_list);
    for (;; list += sizeof(char*)) {
        EXPECT_TRUE(Inside(list, buffer, length));
        if (!Inside(list, buffer, length))
            break;
        const auto* address = ReadAt<char*>(list);
        if (address == nullptr)
            break;
        EXPECT_TRUE(Inside(address, buffer, length) && Inside(address + 3, buffer, length));
        if (!Inside(address, buffer, length))
            break;
        read.addresses.push_back(ReadAt<std::uint32_t>(address));
    }
    return read;
}

void ExpectWhole(const char* buffer, std::size_t length)
{
    const auto read = ReadEntry(buffer, length);
    EXPECT_EQ(read.name, kHost.name);
    EXPECT_EQ(read.addresses, kHost.addresses);
}

TEST(HostEntry, FitsExactlyInItsSize)
{
    const auto size = HostEntrySize(kHost);
    std::vector<char> buffer(size, '\x55');
    ASSERT_TRUE(WriteHostEntry(kHost, buffer.data(), buffer.size()));
    ExpectWhole(buffer.data(), buffer.size());
}

TEST(HostEntry, AnyAlignmentOfTheBufferTakesIt)
{
    const auto size = HostEntrySize(kHost);
    std::vector<char> storage(size + 1);
    char* const odd = storage.data() + 1;
    ASSERT_TRUE(WriteHostEntry(kHost, odd, size));
    ExpectWhole(odd, size);
}

// The lengths below are this platform's: a hostent of 32 bytes, then the empty alias list and
// the address list's end (8 bytes each), then 12 bytes for each address (its pointer and its
// four bytes), then the name and its NUL. MAXGETHOSTSTRUCT thus takes the name and
// (1024 - 48 - name - 1) / 12 addresses.
static_assert(sizeof(char*) == 8 && sizeof(winsock::hostent) == 32);

const std::string kShortName = "a.test";                          // 7 bytes with its NUL
const std::string kLongName = std::string(248, 'h') + ".test";     // 253, the longest DNS name
const std::string kOverlongName = std::string(995, 'h') + ".test"; // too long for MAXGETHOSTSTRUCT

struct CutRow {
    const char* what;
    std::size_t addresses;  // the host's: 10.0.0.1, 10.0.0.2, ...
    const std::string* name;
    std::size_t length;     // of the buffer
    // The first addresses the entry holds, beside the whole name; 0: nothing at all
    // (WSAENOBUFS).
    std::size_t kept;
};

void PrintTo(const CutRow& row, std::ostream* out)
{
    *out << row.what;
}

HostInfo HostOf(const CutRow& row)
{
    HostInfo host { *row.name, {} };
    for (std::size_t i = 0; i < row.addresses; ++i)
        host.addresses.push_back(winsock::htonl(static_cast<winsock::u_long>(0x0A000001 + i)));
    return host;
}

class HostEntryInABuffer : public testing::TestWithParam<CutRow> { };

TEST_P(HostEntryInABuffer, KeepsTheNameAndTheFirstAddressesThatFit)
{
    const auto& row = GetParam();
    const auto host = HostOf(row);
    constexpr std::size_t kBeyond = 64;  // bytes after the buffer, which must stay as they are
    std::vector<char> storage(row.length + kBeyond, '\x55');

    const auto written = WriteHostEntry(host, storage.data(), row.length);

    EXPECT_EQ(std::vector<char>(storage.begin() + static_cast<std::ptrdiff_t>(row.length), storage.end()),
              std::vector<char>(kBeyond, '\x55'));
    if (row.kept == 0) {
        EXPECT_FALSE(written);
        EXPECT_EQ(storage, std::vector<char>(storage.size(), '\x55')) << "nothing may be written";
        return;
    }
    ASSERT_TRUE(written);
    EXPECT_EQ(*written, row.kept);
    const auto read = ReadEntry(storage.data(), row.length);
    EXPECT_EQ(read.name, host.name);
    EXPECT_EQ(read.addresses, std::vector<std::uint32_t>(host.addresses.begin(),
                                                         host.addresses.begin() + static_cast<std::ptrdiff_t>(row.kept)));
}

INSTANTIATE_TEST_SUITE_P(
    Hosts, HostEntryInABuffer,
    testing::Values(
        CutRow { "OneAddressShortName", 1, &kShortName, 1024, 1 },
        CutRow { "EightyAddressesShortNameFitWhole", 80, &kShortName, 1024, 80 },
        CutRow { "EightyOneAddressesShortName", 81, &kShortName, 1024, 80 },
        CutRow { "TwoHundredAddressesShortName", 200, &kShortName, 1024, 80 },
        CutRow { "AThousandAddressesShortName", 1000, &kShortName, 1024, 80 },
        CutRow { "OneAddressLongName", 1, &kLongName, 1024, 1 },
        CutRow { "EightyAddressesLongName", 80, &kLongName, 1024, 60 },
        CutRow { "TwoHundredAddressesLongName", 200, &kLongName, 1024, 60 },
        CutRow { "AThousandAddressesLongName", 1000, &kLongName, 1024, 60 },
        CutRow { "TwoHundredAddressesShortNameHalfBuffer", 200, &kShortName, 512, 38 },
        CutRow { "ShortNameAndOneAddressExactly", 200, &kShortName, 67, 1 },
        CutRow { "LongNameAndOneAddressExactly", 200, &kLongName, 314, 1 },
        // One byte less, and the name and the first address no longer fit: the only WSAENOBUFS.
        CutRow { "ShortNameAndOneAddressOneByteShort", 200, &kShortName, 66, 0 },
        CutRow { "LongNameAndOneAddressOneByteShort", 1000, &kLongName, 313, 0 },
        CutRow { "TheOnlyAddressOneByteShort", 1, &kShortName, 66, 0 },
        CutRow { "ANameTooLongForTheBuffer", 200, &kOverlongName, 1024, 0 },
        CutRow { "NoBufferAtAll", 1, &kShortName, 0, 0 }),
    [](const testing::TestParamInfo<CutRow>& row) { return std::string(row.param.what); });

}

}  // namespace pondmark
