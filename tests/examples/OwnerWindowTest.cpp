// Owner windows as the examples use them: several components on one window, and components on
// windows of different threads, each getting only its own notifications.

#include "tests/examples/ComponentSupport.h"
#include "tests/examples/ProgramSupport.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <thread>

namespace pondmark {

namespace exampletest {
namespace {

// A client component that sends `greeting` once connected and keeps what it receives.
struct Client {
    Client(win32::HWND owner, std::uint16_t port, std::string greeting)
        : text(std::move(greeting))
    {
        events.onConnect = [this] {
            component->SendData(runtime::Variant::FromBytes(std::vector<std::uint8_t>(text.begin(), text.end())));
        };
        events.onDataArrival = [this](std::int32_t) { received += TakeAll(*component); };
        component->AddListener(&events);
        component->Owner(owner);
        component->Connect(u"127.0.0.1", port);
    }
    std::string text;
    std::string received;
    EventRecorder events;
    runtime::Ref<clsWinSock> component = runtime::MakeRef<clsWinSock>();
};

// Sends back, reversed, the `count` bytes a peer connection receives.
void AnswerReversed(const Fd& connection, std::size_t count)
{
    std::string got = ReadExactly(connection.Get(), count);
    std::reverse(got.begin(), got.end());
    EXPECT_TRUE(WriteAll(connection.Get(), got));
}

TEST(OwnerWindowTest, TwoComponentsOnOneWindowEachGetTheirOwnBytes)
{
    PeerListener peer;
    OwnerWindow window;
    // Greetings of one length, so the peer need not know which component it has accepted.
    Client first(window.Handle(), peer.Port(), "client one!!");
    Client second(window.Handle(), peer.Port(), "client two??");

    std::thread answers([&] {
        for (int i = 0; i < 2; ++i) {
            const Fd connection = peer.Accept();
            AnswerReversed(connection, 12);
        }
    });
    ASSERT_TRUE(PumpUntil([&] { return first.received.size() == first.text.size(); }));
    ASSERT_TRUE(PumpUntil([&] { return second.received.size() == second.text.size(); }));
    answers.join();
    EXPECT_EQ(first.received, std::string(first.text.rbegin(), first.text.rend()));
    EXPECT_EQ(second.received, std::string(second.text.rbegin(), second.text.rend()));
}

TEST(OwnerWindowTest, ComponentsOnWindowsOfTwoThreadsEachRunOnTheirOwn)
{
    PeerListener peer;
    std::atomic<bool> otherDone { false };
    std::string otherReceived;
    std::thread other([&] {
        // This thread's own window, queue and loop.
        OwnerWindow window;
        Client client(window.Handle(), peer.Port(), "other thread");
        EXPECT_TRUE(PumpUntil([&] { return client.received.size() == client.text.size(); }));
        otherReceived = client.received;
        otherDone = true;
        Wake();
    });
    std::thread answers([&] {
        for (int i = 0; i < 2; ++i) {
            const Fd connection = peer.Accept();
            AnswerReversed(connection, 12);
        }
    });

    OwnerWindow window;
    Client client(window.Handle(), peer.Port(), "this thread.");
    EXPECT_TRUE(PumpUntil([&] { return client.received.size() == client.text.size(); }));
    other.join();
    answers.join();
    EXPECT_EQ(client.received, ".daerht siht");
    EXPECT_EQ(otherReceived, "daerht rehto");
}

}
}

}  // namespace pondmark
