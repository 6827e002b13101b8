/*
 * Checks asynchronous host lookups from the call to the completion message. A lookup takes a
 * window, a message number and a caller's buffer; its completion carries the lookup's handle in
 * wParam, and the error and a length in lParam, with the hostent written into the buffer. The
 * tests fill that buffer with a pattern beforehand, so a lookup that failed or was cancelled can
 * be shown to have written nothing. Cancelling is tried while the name is being resolved, with the
 * completion queued, and after it was taken, and WSACleanup is tried as a cancel too.
 */
#include "platform/winsock/Winsock.h"

#include "platform/winsock/LookupTestHooks_p.h"
#include "tests/platform/winsock/LayerFixture.h"
#include "tests/support/AnsweringResolver.h"
#include "tests/support/HeldResolver.h"
#include "tests/support/LoopbackPeers.h"
#include "tests/support/ManyAddressName.h"

#include "platform/win32/MessageQueue.h"

#include <gtest/gtest.h>

#include <array>
#include <cstring>
#include <memory>
#include <ostream>
#include <set>
#include <string>
#include <vector>

namespace pondmark {

namespace {

using namespace winsock;
using u_long = winsock::u_long;
using u_short = winsock::u_short;

constexpr win32::UINT kHostMessage = win32::WM_USER + 2;
// Not zero, because a hostent holds zero bytes and null pointers of its own, and writing those
// over a zeroed buffer would go unnoticed.
constexpr char kUntouched = '\x5A';

using Buffer = std::array<char, MAXGETHOSTSTRUCT>;

// A length of zero counts as untouched; the row that uses the whole buffer relies on that for the
// part behind it.
bool Untouched(const char* buffer, std::size_t length)
{
    for (std::size_t i = 0; i < length; ++i) {
        if (buffer[i] != kUntouched)
            return false;
    }
    return true;
}

// The first address of the entry at the start of `buffer`, checking that the pointers it
// follows stay inside the buffer.
u_long FirstAddress(const char* buffer, std::size_t length)
{
    const auto inside = [&](const void* pointer) {
        const auto* place = static_cast<const char*>(pointer);
        return place >= buffer && place < buffer + length;
    };
    // Copied out, since a char array need not be aligned for a hostent.
    hostent entry {};
    std::memcpy(&entry, buffer, sizeof entry);
    EXPECT_TRUE(inside(entry.h_name));
    EXPECT_TRUE(inside(entry.h_addr_list));
    // EXPECT_TRUE only records a failure and carries on, so the return is what keeps a stray
    // pointer from being followed.
    if (!inside(entry.h_addr_list))
        return INADDR_NONE;
    // Two steps: the list holds pointers, and the first of them leads to the address bytes.
    char* first = nullptr;
    std::memcpy(&first, entry.h_addr_list, sizeof first);
    EXPECT_TRUE(inside(first));
    if (!inside(first))
        return INADDR_NONE;
    u_long address = 0;
    std::memcpy(&address, first, sizeof address);
    return address;
}

using testsupport::HeldResolver;

// Gives each test a window and a patterned buffer; the buffer is a member, so it outlives whatever
// the test body starts on it.
class Lookups : public winsocktest::LayerTest {
protected:
    void SetUp() override
    {
        winsocktest::LayerTest::SetUp();
        // Has to happen before any lookup starts, as the member itself begins as zeros.
        m_buffer.fill(kUntouched);
    }

    [[nodiscard]] win32::HWND Window() const noexcept { return m_window.Handle(); }
    [[nodiscard]] char* Data() noexcept { return m_buffer.data(); }

    // The length may be less than the real buffer, which lets a test see whether anything was
    // written past what the lookup was told. A handle of 0 means the lookup did not start.
    HANDLE Start(const char* name, int length = MAXGETHOSTSTRUCT)
    {
        const auto task = WSAAsyncGetHostByName(Window(), kHostMessage, name, Data(), length);
        EXPECT_NE(task, 0) << WSAGetLastError();
        return task;
    }

private:
    winsocktest::TestWindow m_window;
    Buffer m_buffer {};
};

TEST_F(Lookups, CompleteWithTheEntryInsideTheBuffer)
{
    const auto task = Start("localhost");
    const auto done = winsocktest::NextMessage(Window(), kHostMessage);
    ASSERT_TRUE(done);
    // The handle is what ties a completion to its call when several are under way.
    EXPECT_EQ(static_cast<HANDLE>(done->wParam), task);
    EXPECT_EQ(WSAGETASYNCERROR(done->lParam), 0);
    EXPECT_EQ(WSAGETASYNCBUFLEN(done->lParam), 0) << "nothing was cut";
    EXPECT_EQ(FirstAddress(Data(), MAXGETHOSTSTRUCT), inet_addr("127.0.0.1"));
}

TEST_F(Lookups, TheOwnNameGivesWhatGethostbynameGives)
{
    if (testsupport::RunningUnderWine())
        GTEST_SKIP() << "Wine's asynchronous lookup asks the resolver for the own name, its gethostbyname the interfaces";
    char own[250] = {};
    ASSERT_EQ(winsock::gethostname(own, sizeof own), 0);
    const auto* entry = gethostbyname(own);
    ASSERT_NE(entry, nullptr);
    // Copied before the next lookup, because the entry belongs to the library and a later call may
    // overwrite it.
    u_long expected = 0;
    std::memcpy(&expected, entry->h_addr_list[0], sizeof expected);

    Start(own);
    const auto done = winsocktest::NextMessage(Window(), kHostMessage);
    ASSERT_TRUE(done);
    EXPECT_EQ(WSAGETASYNCERROR(done->lParam), 0);
    EXPECT_EQ(FirstAddress(Data(), MAXGETHOSTSTRUCT), expected);
}

TEST_F(Lookups, AnUnknownNameCompletesWithHostNotFound)
{
    // The .invalid domain is reserved and never resolves.
    const auto task = Start("no-such-host.invalid");
    const auto done = winsocktest::NextMessage(Window(), kHostMessage);
    ASSERT_TRUE(done);
    EXPECT_EQ(static_cast<HANDLE>(done->wParam), task);
    EXPECT_EQ(WSAGETASYNCERROR(done->lParam), WSAHOST_NOT_FOUND);
    EXPECT_TRUE(Untouched(Data(), MAXGETHOSTSTRUCT));
}

TEST_F(Lookups, AnEntryThatDoesNotFitCompletesWithNoBuffers)
{
    // Less than the hostent structure alone, so no entry can fit. The low word then tells the
    // caller how large a buffer to bring, and even the 16 bytes offered stay as they were.
    constexpr int kSmall = 16;
    Start("localhost", kSmall);
    const auto done = winsocktest::NextMessage(Window(), kHostMessage);
    ASSERT_TRUE(done);
    EXPECT_EQ(WSAGETASYNCERROR(done->lParam), WSAENOBUFS);
    EXPECT_GT(WSAGETASYNCBUFLEN(done->lParam), kSmall);
    EXPECT_TRUE(Untouched(Data(), MAXGETHOSTSTRUCT));
}

using testsupport::kManyAddressName;
using testsupport::ManyAddressHost;

struct ReadEntry {
    std::string name;
    std::vector<u_long> addresses;
};

// The entry at the start of `buffer`, read through its pointers (which must stay inside).
ReadEntry Read(const char* buffer, std::size_t length)
{
    // Checks the whole object and not just its start, so that a pointer to the last byte of the
    // buffer does not pass for an address.
    const auto inside = [&](const void* pointer, std::size_t size) {
        const auto* place = static_cast<const char*>(pointer);
        return place >= buffer && place + size <= buffer + length;
    };
    ReadEntry read;
    hostent entry {};
    std::memcpy(&entry, buffer, sizeof entry);
    EXPECT_TRUE(inside(entry.h_name, 1));
    // The search for the terminator stops at the end of the buffer, so a name without one cannot
    // lead the read outside.
    if (inside(entry.h_name, 1))
        read.name.assign(entry.h_name, ::strnlen(entry.h_name, static_cast<std::size_t>(buffer + length - entry.h_name)));
    // Walks the list in steps of one pointer, copying each out because the list may not be
    // aligned. A null pointer is the proper end; leaving the loop any other way means the
    // terminator was missing.
    for (auto* list = reinterpret_cast<const char*>(entry.h_addr_list); inside(list, sizeof(char*)); list += sizeof(char*)) {
        char* address = nullptr;
        std::memcpy(&address, list, sizeof address);
        if (address == nullptr)
            return read;
        EXPECT_TRUE(inside(address, sizeof(u_long)));
        if (!inside(address, sizeof(u_long)))
            return read;
        u_long value = 0;
        std::memcpy(&value, address, sizeof value);
        read.addresses.push_back(value);
    }
    ADD_FAILURE() << "the address list runs out of the buffer";
    return read;
}

// With the sizes given at the rows, the fixed part is 32 + 8 + 8 = 48 bytes and the name 10. One
// address makes 70, so 69 fails. The full 1024 bytes hold 80 addresses, 58 + 960 = 1018, while an
// 81st would need 1030.
struct ManyRow {
    const char* what;
    int length;            // of the buffer
    int error;             // of the completion
    std::size_t kept;      // the first addresses the entry holds, beside the name
};

void PrintTo(const ManyRow& row, std::ostream* out)
{
    *out << row.what;
}

class ManyAddressLookups : public Lookups, public testing::WithParamInterface<ManyRow> {
protected:
    // Built with the fixture, so it is in place before the test body starts a lookup.
    testsupport::AnsweringResolver m_resolver { kManyAddressName, ManyAddressHost() };
};

// The entry is cut to the buffer: the name and its first address always, WSAENOBUFS only when
// not even they fit; the low word says what the whole entry would need.
TEST_P(ManyAddressLookups, CompleteWithTheAddressesThatFit)
{
    const auto& row = GetParam();
    const auto host = ManyAddressHost();
    Start(kManyAddressName, row.length);
    const auto done = winsocktest::NextMessage(Window(), kHostMessage);
    ASSERT_TRUE(done);
    EXPECT_EQ(WSAGETASYNCERROR(done->lParam), row.error);
    // The same figure for each row, whether the entry was whole, cut or refused.
    EXPECT_EQ(static_cast<std::size_t>(WSAGETASYNCBUFLEN(done->lParam)), winsock::detail::HostEntrySize(host));
    if (row.error != 0) {
        EXPECT_TRUE(Untouched(Data(), MAXGETHOSTSTRUCT));
        return;
    }
    // Passing the row's length, not the real size, makes Read refuse pointers beyond what the
    // lookup was allowed.
    const auto read = Read(Data(), static_cast<std::size_t>(row.length));
    EXPECT_EQ(read.name, kManyAddressName);
    EXPECT_EQ(read.addresses,
              std::vector<u_long>(host.addresses.begin(), host.addresses.begin() + static_cast<std::ptrdiff_t>(row.kept)));
    // Nothing may be written behind the stated length either; for the full buffer this range is
    // empty.
    EXPECT_TRUE(Untouched(Data() + row.length, MAXGETHOSTSTRUCT - static_cast<std::size_t>(row.length)));
}

// Past the hostent (32 bytes) and the ends of the two lists (8 bytes each), each address takes
// 12 bytes and the name 10.
INSTANTIATE_TEST_SUITE_P(
    Buffers, ManyAddressLookups,
    testing::Values(ManyRow { "MaxGetHostStruct", MAXGETHOSTSTRUCT, 0, 80 },
                    ManyRow { "TheNameAndTheFirstAddress", 70, 0, 1 },
                    ManyRow { "OneByteShortOfTheNameAndTheFirstAddress", 69, WSAENOBUFS, 0 }),
    [](const testing::TestParamInfo<ManyRow>& row) { return std::string(row.param.what); });

TEST_F(Lookups, ACancelledLookupPostsNothingAndWritesNothing)
{
    const auto task = Start("localhost");
    // The lookup may be at any stage here, resolving or already completed with its message queued,
    // and the outcome has to be the same.
    EXPECT_EQ(WSACancelAsyncRequest(task), 0);
    EXPECT_TRUE(winsocktest::MessagesUpToNow(Window(), kHostMessage).empty());
    EXPECT_TRUE(Untouched(Data(), MAXGETHOSTSTRUCT));
    // A cancelled handle is forgotten, hence WSAEINVAL; one whose completion was taken gives
    // WSAEALREADY instead.
    EXPECT_EQ(WSACancelAsyncRequest(task), SOCKET_ERROR);
    EXPECT_EQ(WSAGetLastError(), WSAEINVAL);
}

TEST_F(Lookups, ALookupCancelledWhileStillResolvingPostsNothingAndWritesNothing)
{
    // Must exist before the lookup starts, so that the worker is held inside the resolver.
    HeldResolver resolver;
    const auto task = Start("localhost");
    // Without this wait the cancel could come before the worker had asked anything, and the test
    // would not reach the case it is for.
    ASSERT_TRUE(resolver.WaitUntilAsked(1, winsocktest::kSafetyTimeout));
    EXPECT_EQ(WSACancelAsyncRequest(task), 0);
    resolver.Release();
    // Only after the worker has finished does an empty queue prove that no message will come.
    winsock::detail::WaitForLookupWorkers();
    // The worker has handed over whatever it had; a completion it caused is queued by now.
    EXPECT_TRUE(winsocktest::MessagesUpToNow(Window(), kHostMessage).empty());
    EXPECT_TRUE(Untouched(Data(), MAXGETHOSTSTRUCT));
    // A cancelled lookup must not leave its record behind once the worker is through.
    EXPECT_EQ(winsock::detail::LookupsKept(), 0u);
}

TEST_F(Lookups, CancellingDropsACompletionStillQueued)
{
    const auto task = Start("localhost");
    // The completion has to be in the queue and not yet taken when the cancel comes.
    ASSERT_TRUE(winsocktest::WaitUntilQueued(Window(), kHostMessage));
    EXPECT_EQ(WSACancelAsyncRequest(task), 0);
    EXPECT_TRUE(winsocktest::MessagesUpToNow(Window(), kHostMessage).empty());
}

TEST_F(Lookups, CancellingAfterTheCompletionWasTakenSaysAlready)
{
    const auto task = Start("localhost");
    // Taking the message is what turns the cancel from a success into WSAEALREADY.
    ASSERT_TRUE(winsocktest::NextMessage(Window(), kHostMessage));
    EXPECT_EQ(WSACancelAsyncRequest(task), SOCKET_ERROR);
    EXPECT_EQ(WSAGetLastError(), WSAEALREADY);
}

TEST_F(Lookups, EachLookupHasItsOwnHandle)
{
    // One buffer for each lookup, since all four may be writing at the same time.
    std::array<Buffer, 4> buffers {};
    std::set<HANDLE> started;
    for (auto& buffer : buffers)
        started.insert(WSAAsyncGetHostByName(Window(), kHostMessage, "127.0.0.1", buffer.data(), MAXGETHOSTSTRUCT));
    // A set drops duplicates, so four entries mean four different handles.
    EXPECT_EQ(started.size(), buffers.size());
    EXPECT_FALSE(started.contains(0));
    std::set<HANDLE> completed;
    for (std::size_t i = 0; i < buffers.size(); ++i) {
        const auto done = winsocktest::NextMessage(Window(), kHostMessage);
        ASSERT_TRUE(done);
        EXPECT_EQ(WSAGETASYNCERROR(done->lParam), 0);
        completed.insert(static_cast<HANDLE>(done->wParam));
    }
    // Compared as sets because the completions may arrive in any order.
    EXPECT_EQ(completed, started);
    for (const auto& buffer : buffers)
        EXPECT_EQ(FirstAddress(buffer.data(), buffer.size()), inet_addr("127.0.0.1"));
}

TEST_F(Lookups, BadArgumentsAreRefused)
{
    Buffer buffer {};
    // No window has this handle. A bad window gives WSAEINVAL, a null name or buffer WSAEFAULT,
    // and in each case no lookup starts.
    EXPECT_EQ(WSAAsyncGetHostByName(0x7FFFFFF0, kHostMessage, "localhost", buffer.data(), MAXGETHOSTSTRUCT), 0);
    EXPECT_EQ(WSAGetLastError(), WSAEINVAL);
    EXPECT_EQ(WSAAsyncGetHostByName(Window(), kHostMessage, nullptr, buffer.data(), MAXGETHOSTSTRUCT), 0);
    EXPECT_EQ(WSAGetLastError(), WSAEFAULT);
    EXPECT_EQ(WSAAsyncGetHostByName(Window(), kHostMessage, "localhost", nullptr, MAXGETHOSTSTRUCT), 0);
    EXPECT_EQ(WSAGetLastError(), WSAEFAULT);
}

// A plain test without the fixture, because it makes its own WSAStartup and WSACleanup calls and
// decides when the last one comes.
TEST(LookupsAtCleanUp, TheLastCleanUpCancelsOneStillResolving)
{
    HeldResolver resolver;
    WSADATA data;
    ASSERT_EQ(WSAStartup(0x0101, &data), 0);
    const winsocktest::TestWindow window;
    Buffer buffer;
    buffer.fill(kUntouched);
    ASSERT_NE(WSAAsyncGetHostByName(window.Handle(), kHostMessage, "localhost", buffer.data(), MAXGETHOSTSTRUCT), 0);
    ASSERT_TRUE(resolver.WaitUntilAsked(1, winsocktest::kSafetyTimeout));
    // The worker is still held in the resolver here, so the clean-up must return without waiting
    // for its answer.
    ASSERT_EQ(WSACleanup(), 0);
    resolver.Release();
    winsock::detail::WaitForLookupWorkers();
    EXPECT_TRUE(winsocktest::MessagesUpToNow(window.Handle(), kHostMessage).empty());
    EXPECT_TRUE(Untouched(buffer.data(), buffer.size()));
}

TEST(LookupsAtCleanUp, TheLastCleanUpCancelsThemAndTheBufferMayGo)
{
    WSADATA data;
    ASSERT_EQ(WSAStartup(0x0101, &data), 0);
    const winsocktest::TestWindow window;
    auto buffer = std::make_unique<Buffer>();
    // Nothing holds the resolver this time, so the clean-up may meet the lookup at any stage.
    ASSERT_NE(WSAAsyncGetHostByName(window.Handle(), kHostMessage, "localhost", buffer->data(), MAXGETHOSTSTRUCT), 0);
    ASSERT_EQ(WSACleanup(), 0);
    // Freed at once: a write into it afterwards would be a use after free.
    buffer.reset();
    EXPECT_TRUE(winsocktest::MessagesUpToNow(window.Handle(), kHostMessage).empty());
}

}

}  // namespace pondmark
