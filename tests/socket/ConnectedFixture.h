#pragma once

// A component connected to a plain loopback peer, with its events recorded and every Error
// that the test did not announce (errorGuard.ExpectErrors()) failing it. Parameterised tests
// pick the send pump's mode through `mode`.

#include "tests/socket/SocketTestSupport.h"
#include "tests/support/UnexpectedErrorGuard.h"

#include <gtest/gtest.h>

namespace pondmark {

namespace sockettest {

class ConnectedFixture {
protected:
    // Connects with the given pump mode (0: worker thread, 1: window timer).
    void ConnectWithMode(std::int32_t mode)
    {
        recorder.component = component.get();
        component->AddListener(&recorder);
        component->AddListener(&errorGuard);
        component->NonBlokingMode(mode);
        window.Route(component);
        component->Connect(u"127.0.0.1", listener.Port());
        ASSERT_TRUE(PumpUntil([&] { return recorder.Count("Connect") == 1; }));
        peer = listener.Accept();
        ASSERT_TRUE(peer.Valid());
    }
    // After a read of exactly the bytes expected: the component closes, and the peer finds
    // the end of the stream with nothing before it, so that nothing followed those bytes.
    void ExpectNothingMoreFollows()
    {
        component->DisConnect();
        const auto rest = ReadUntilTheEnd(peer.Get());
        EXPECT_TRUE(rest.ended) << "the stream never ended";
        EXPECT_EQ(rest.bytes.size(), 0u) << "more followed the bytes expected";
    }
    void Disconnect()
    {
        if (!component)
            return;
        component->RemoveListener(&recorder);
        component->RemoveListener(&errorGuard);
        window.Unroute(component);
    }

    OwnerWindow window;
    PeerListener listener;
    runtime::Ref<clsWinSock> component = runtime::MakeRef<clsWinSock>();
    EventRecorder recorder;
    UnexpectedErrorGuard errorGuard;
    Fd peer;
};

}

}  // namespace pondmark
