/*
 * Checks how a host entry is packed into one buffer given by the caller: HostEntrySize tells the
 * length needed, and WriteHostEntry either fits the hostent, name, lists and addresses into it or
 * refuses and writes nothing. ExpectEntry then follows the pointers in the buffer back to the
 * data.
 */
#include "platform/winsock/Winsock.h"

#include "platform/winsock/HostEntry_p.h"

#include <gtest/gtest.h>

#include <cstring>
#include <vector>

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

// The entry read back with memory copies only, checking that each pointer stays inside.
void ExpectEntry(const char* buffer, std::size_t length)
{
    const auto entry = ReadAt<winsock::hostent>(buffer);
    EXPECT_EQ(entry.h_addrtype, winsock::AF_INET);
    EXPECT_EQ(entry.h_length, 4);
    // ASSERT stops here, before a pointer that leads outside the buffer is followed.
    ASSERT_TRUE(Inside(entry.h_name, buffer, length));
    EXPECT_STREQ(entry.h_name, "example.test");
    ASSERT_TRUE(Inside(reinterpret_cast<const char*>(entry.h_aliases), buffer, length));
    EXPECT_EQ(ReadAt<char*>(reinterpret_cast<const char*>(entry.h_aliases)), nullptr);
    const auto* list = reinterpret_cast<const char*>(entry.h_addr_list);
    ASSERT_TRUE(Inside(list, buffer, length));
    for (std::size_t i = 0; i < kHost.addresses.size(); ++i) {
        // With 8-byte pointers the two entries are at offsets 0 and 8, and the closing null at 16.
        const auto* address = ReadAt<char*>(list + i * sizeof(char*));
        ASSERT_TRUE(Inside(address, buffer, length));
        EXPECT_EQ(ReadAt<winsock::u_long>(address), kHost.addresses[i]);
    }
    EXPECT_EQ(ReadAt<char*>(list + kHost.addresses.size() * sizeof(char*)), nullptr);
}

TEST(HostEntry, FitsExactlyInItsSize)
{
    const auto size = HostEntrySize(kHost);
    std::vector<char> buffer(size, '\x55');
    ASSERT_TRUE(WriteHostEntry(kHost, buffer.data(), buffer.size()));
    ExpectEntry(buffer.data(), buffer.size());
}

TEST(HostEntry, OneByteShortWritesNothing)
{
    const auto size = HostEntrySize(kHost);
    std::vector<char> buffer(size, '\x55');
    // The buffer really has `size` bytes and only the stated length is short, so a write to any of
    // them would show in the comparison.
    EXPECT_FALSE(WriteHostEntry(kHost, buffer.data(), size - 1));
    EXPECT_EQ(buffer, std::vector<char>(size, '\x55'));
}

TEST(HostEntry, AnyAlignmentOfTheBufferTakesIt)
{
    const auto size = HostEntrySize(kHost);
    // The spare byte lets the entry start one past an aligned address and still have its full
    // size.
    std::vector<char> storage(size + 1);
    char* const odd = storage.data() + 1;
    ASSERT_TRUE(WriteHostEntry(kHost, odd, size));
    ExpectEntry(odd, size);
}

}
