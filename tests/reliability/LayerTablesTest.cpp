// Components made, connected, used and released, round after round: the layers' tables (the
// sockets, the windows and the host lookups) end as they began. A slow leak that the memory
// readings could miss shows there entry by entry.

#include "platform/win32/WindowRegistry_p.h"
#include "platform/winsock/LookupTestHooks_p.h"
#include "platform/winsock/SocketTable_p.h"
#include "socket/clsWinSock.h"
#include "tests/reliability/ReliabilitySupport.h"
#include "tests/support/HeldStartup.h"

#include <gtest/gtest.h>

#include <cstddef>
#include <string>

namespace pondmark {

using namespace reliability;

namespace {

struct TableSizes {
    std::size_t sockets { 0 };
    std::size_t windows { 0 };
    std::size_t lookups { 0 };
    bool operator==(const TableSizes&) const = default;
};

TableSizes Now()
{
    return { winsock::detail::SocketsKept(), win32::detail::WindowsKept(), winsock::detail::LookupsKept() };
}

std::string Text(const TableSizes& sizes)
{
    return std::to_string(sizes.sockets) + " sockets, " + std::to_string(sizes.windows) + " windows, "
        + std::to_string(sizes.lookups) + " lookups";
}

// One component's life: connected by name or by address, in either pump mode, bytes both
// ways, then closed by one end or the other and released.
void OneConnection(OwnerWindow& window, PeerListener& listener, std::size_t round)
{
    auto component = runtime::MakeRef<clsWinSock>();
    EventRecorder log;
    component->AddListener(&log);
    component->NonBlokingMode(static_cast<std::int32_t>(round % 2));
    window.Route(component);
    component->Connect(round % 3 == 0 ? u"here.localhost" : u"127.0.0.1", listener.Port());
    // A name is looked up first, on the window's thread; the system completes the connection
    // in the listener's backlog.
    ASSERT_TRUE(PumpUntil([&] { return log.Count("Connect") == 1; }));
    Fd peer = listener.Accept();
    ASSERT_TRUE(peer.Valid());
    component->SendData(runtime::Variant::FromText(u"ping"));
    // In timer mode the pump runs on this thread's queue.
    ASSERT_TRUE(PumpUntil([&] { return log.Count("SendComplete") == 1; }));
    EXPECT_EQ(ReadExactly(peer.Get(), 4), "ping");
    ASSERT_TRUE(WriteAll(peer.Get(), "pong"));
    ASSERT_TRUE(PumpUntil([&] { return component->BytesReceived() == 4; }));
    if (round % 4 == 1) {
        peer.Reset();
        ASSERT_TRUE(PumpUntil([&] { return log.Count("DisConnect") == 1; }));
    } else {
        component->DisConnect();
    }
    component->RemoveListener(&log);
    window.Unroute(component);
}

TEST(LayerTables, EndAsTheyBeganAfterRoundsOfComponents)
{
    // Otherwise each release is the last WSACleanup, which empties the tables whatever the
    // release itself left behind.
    const HeldStartup startup;
    ASSERT_TRUE(startup.Started());
    OwnerWindow window;
    PeerListener listener;
    // Whatever is made once, on the first connection, is not part of the count.
    OneConnection(window, listener, 0);
    PumpPending();
    const TableSizes before = Now();
    const std::size_t rounds = SanitizerBuild() ? 24 : 60;
    for (std::size_t round = 0; round < rounds; ++round)
        OneConnection(window, listener, round);
    PumpPending();
    const TableSizes after = Now();
    EXPECT_EQ(after, before) << "before: " << Text(before) << "; after " << rounds << " rounds: " << Text(after);
}

}

}  // namespace pondmark
