// The hand-over of an incoming connection, as the echo server relies on it: offered through
// ConnectionRequest, adopted by a second component with Accept, or closed when nobody takes it.

#include "tests/examples/ComponentSupport.h"
#include "tests/examples/ProgramSupport.h"
#include "tests/support/UnexpectedErrorGuard.h"

#include <gtest/gtest.h>

#include <sys/resource.h>

namespace pondmark {

namespace exampletest {
namespace {

class HandOverTest : public testing::Test {
protected:
    void SetUp() override { m_listening->AddListener(&m_errorGuard); }
    void TearDown() override { m_listening->RemoveListener(&m_errorGuard); }

    OwnerWindow m_window;
    EventRecorder m_events;
    UnexpectedErrorGuard m_errorGuard;
    runtime::Ref<clsWinSock> m_listening = ListenOnLoopback(m_window.Handle(), m_events);
};

TEST_F(HandOverTest, AConnectionNobodyAcceptsIsClosedAndStillNamed)
{
    Fd client = ConnectPeer(BoundPortOf(*m_listening));
    ASSERT_TRUE(client.Valid());
    ASSERT_TRUE(PumpUntil([&] { return m_events.Count("ConnectionRequest") == 1; }));

    EXPECT_EQ(ReadToEnd(client.Get()), "");  // the peer sees the close
    EXPECT_EQ(m_listening->RemoteHostIP(), u"127.0.0.1");
    EXPECT_EQ(m_listening->RemotePort(), LocalPortOf(client.Get()));
    EXPECT_EQ(m_listening->State(), wskListening);
}

TEST_F(HandOverTest, ASecondComponentOnTheSameWindowTakesTheConnectionOver)
{
    // The echo server's arrangement: the adopting component has the listening one's window.
    EventRecorder adoptedEvents;
    runtime::Ref<clsWinSock> adopted;
    m_events.onConnectionRequest = [&](std::intptr_t requestID) {
        adopted = runtime::MakeRef<clsWinSock>();
        adopted->AddListener(&adoptedEvents);
        adopted->Owner(m_window.Handle());
        adopted->Accept(requestID);
    };
    adoptedEvents.onDataArrival = [&](std::int32_t) {
        const std::string data = TakeAll(*adopted);
        adopted->SendData(runtime::Variant::FromBytes(std::vector<std::uint8_t>(data.begin(), data.end())));
    };

    Fd client = ConnectPeer(BoundPortOf(*m_listening));
    ASSERT_TRUE(client.Valid());
    ASSERT_TRUE(WriteAll(client.Get(), "handed over"));
    ASSERT_TRUE(PumpUntil([&] { return m_events.Count("ConnectionRequest") == 1; }));
    ASSERT_TRUE(adopted);
    EXPECT_EQ(adopted->State(), wskConnected);

    std::string echoed;
    std::thread reader([&] {
        echoed = ReadExactly(client.Get(), 11);
        Wake();
    });
    EXPECT_TRUE(PumpUntil([&] { return adoptedEvents.Count("SendComplete") >= 1; }));
    reader.join();
    EXPECT_EQ(echoed, "handed over");
    adopted = nullptr;
}

TEST_F(HandOverTest, AFailedAcceptOffersNothingAndIsReported)
{
    m_errorGuard.ExpectErrors();
#ifdef PONDMARK_UNDEFINED_SANITIZER
    // Its check of every virtual call needs a descriptor of its own, and there is none left.
    GTEST_SKIP() << "cannot run out of descriptors under the undefined-behaviour sanitizer";
#endif
    Fd client = ConnectPeer(BoundPortOf(*m_listening));
    ASSERT_TRUE(client.Valid());
    // No descriptor is left for accept to take.
    rlimit original {};
    ASSERT_EQ(getrlimit(RLIMIT_NOFILE, &original), 0);
    rlimit none = original;
    none.rlim_cur = 0;
    ASSERT_EQ(setrlimit(RLIMIT_NOFILE, &none), 0);
    const bool reported = PumpUntil([&] { return !m_events.Errors().empty(); });
    ASSERT_EQ(setrlimit(RLIMIT_NOFILE, &original), 0);

    ASSERT_TRUE(reported);
    EXPECT_EQ(m_events.ErrorNumbers().front(), 10024);  // WSAEMFILE
    EXPECT_EQ(m_events.Count("ConnectionRequest"), 0U);
}

TEST_F(HandOverTest, AFailedAdoptionClosesTheOfferedConnectionOnceAndListeningGoesOn)
{
    // Without an owner window the adopting component cannot ask for notifications.
    EventRecorder adoptedEvents;
    runtime::Ref<clsWinSock> adopted;
    m_events.onConnectionRequest = [&](std::intptr_t requestID) {
        if (adopted)
            return;
        adopted = runtime::MakeRef<clsWinSock>();
        adopted->AddListener(&adoptedEvents);
        adopted->Accept(requestID);
    };

    Fd first = ConnectPeer(BoundPortOf(*m_listening));
    ASSERT_TRUE(first.Valid());
    ASSERT_TRUE(PumpUntil([&] { return m_events.Count("ConnectionRequest") == 1; }));
    ASSERT_EQ(adoptedEvents.Errors().size(), 1U);
    EXPECT_EQ(adoptedEvents.ErrorNumbers().front(), 10022);  // WSAEINVAL: no window
    EXPECT_EQ(adopted->SocketHandle(), -1);
    EXPECT_EQ(ReadToEnd(first.Get()), "");

    // The listening component was not disturbed by a second close of the handle.
    Fd second = ConnectPeer(BoundPortOf(*m_listening));
    ASSERT_TRUE(second.Valid());
    ASSERT_TRUE(PumpUntil([&] { return m_events.Count("ConnectionRequest") == 2; }));
    EXPECT_EQ(ReadToEnd(second.Get()), "");
    EXPECT_TRUE(m_events.Errors().empty());
    EXPECT_EQ(m_listening->State(), wskListening);
}

}
}

}  // namespace pondmark
