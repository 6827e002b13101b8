#include "socket/clsWinSock.h"

#include "platform/win32/MessageQueue.h"
#include "tests/socket/SocketTestSupport.h"

#include <gtest/gtest.h>

#include <atomic>
#include <cerrno>
#include <future>
#include <mutex>
#include <poll.h>
#include <string>
#include <sys/eventfd.h>
#include <sys/socket.h>
#include <thread>
#include <utility>
#include <vector>

namespace pondmark {

using namespace sockettest;

// The last reference to a component dropped off its owner window's thread while that thread
// keeps handling the component's notifications: on a plain thread, on the component's own
// worker, and while the window's thread runs a nested message loop inside another component's
// handler. Afterwards nothing may reach the released component, and the window goes on
// serving the components that remain.

namespace {

// Each round races the release against the window's thread; many rounds give the sanitizers
// many chances to see a reference taken too late.
constexpr int kRacingRounds = 100;
constexpr int kNestedRounds = 10;
// Components released at once in each round, each by a thread of its own.
constexpr int kTogether = 6;
constexpr win32::UINT kProbe = win32::WM_USER + 77;
constexpr std::size_t kStream = 4u << 20;

// A loopback peer that writes a stream of kStream bytes and reads whatever comes, until the
// connection ends or it is stopped, so that the component it talks to has notifications on
// their way. The stream is bounded: a loop that dispatches what is waiting must see an end.
class ChattyPeer {
public:
    explicit ChattyPeer(Fd fd) : m_fd(std::move(fd)), m_thread([this] { Run(); }) { }
    ~ChattyPeer()
    {
        const std::uint64_t one = 1;
        (void)!write(m_stop.Get(), &one, sizeof one);
        m_thread.join();
    }
    // A few more bytes, whatever the stream has come to.
    [[nodiscard]] bool Poke() { return WriteAll(m_fd.Get(), "poke"); }
    ChattyPeer(const ChattyPeer&) = delete;
    ChattyPeer& operator=(const ChattyPeer&) = delete;

private:
    void Run()
    {
        const std::string chunk = Pattern(16384);
        std::string buffer(65536, '\0');
        std::size_t written = 0;
        for (;;) {
            const short events = written < kStream ? POLLIN | POLLOUT : POLLIN;
            pollfd fds[2] = { { m_fd.Get(), events, 0 }, { m_stop.Get(), POLLIN, 0 } };
            if (poll(fds, 2, -1) < 0) {
                if (errno == EINTR)
                    continue;
                return;
            }
            if (fds[1].revents != 0 || (fds[0].revents & (POLLERR | POLLNVAL)) != 0)
                return;
            if ((fds[0].revents & (POLLIN | POLLHUP)) != 0) {
                const ssize_t got = recv(m_fd.Get(), buffer.data(), buffer.size(), MSG_DONTWAIT);
                if (got == 0 || (got < 0 && errno != EAGAIN && errno != EINTR))
                    return;
            }
            if ((fds[0].revents & POLLOUT) != 0) {
                const ssize_t sent = send(m_fd.Get(), chunk.data(), chunk.size(), MSG_DONTWAIT | MSG_NOSIGNAL);
                if (sent < 0 && errno != EAGAIN && errno != EINTR)
                    return;
                if (sent > 0)
                    written += static_cast<std::size_t>(sent);
            }
        }
    }

    Fd m_fd;
    Fd m_stop { eventfd(0, EFD_CLOEXEC) };
    std::thread m_thread;
};

// Takes every byte as it arrives, so that the peer's stream keeps flowing; hooks run inside
// the events, on the raising thread. It outlives its component, so it is never detached.
class Taker final : public clsWinSockEvents {
public:
    explicit Taker(clsWinSock& component) : m_component(component) { m_component.AddListener(this); }

    void Connect() override
    {
        connected.store(true);
        Wake();
    }
    void DataArrival([[maybe_unused]] std::int32_t bytesTotal) override
    {
        runtime::Variant data;
        std::int32_t length = 0;
        m_component.GetData(data, 8209, length);
        if (onData)
            onData();
    }
    void SendProgress([[maybe_unused]] std::int32_t bytesSent, [[maybe_unused]] std::int32_t bytesRemaining) override
    {
        if (onSendProgress)
            onSendProgress();
    }

    std::atomic<bool> connected { false };
    std::function<void()> onData;
    std::function<void()> onSendProgress;

private:
    clsWinSock& m_component;
};

// A component of the given mode on `window`, connected to a chatty peer; only the returned
// reference holds it.
struct Talking {
    runtime::Ref<clsWinSock> component = runtime::MakeRef<clsWinSock>();
    Taker taker { *component };
    Fd accepted;
    std::unique_ptr<ChattyPeer> peer;

    Talking(std::int32_t mode, win32::HWND window, const PeerListener& listener)
    {
        component->NonBlokingMode(mode);
        component->Owner(window);
        component->Connect(u"127.0.0.1", listener.Port());
        EXPECT_TRUE(PumpUntil([&] { return taker.connected.load(); }));
        accepted = listener.Accept();
        EXPECT_TRUE(accepted.Valid());
    }
    // Sets the stream going both ways; the pump has work too (in timer mode it runs on the
    // window's thread). Called once the hooks are in place, as events follow from here on.
    void StartSending() { StartSending(*component); }
    void StartSending(clsWinSock& sender)
    {
        peer = std::make_unique<ChattyPeer>(std::move(accepted));
        sender.SendData(runtime::Variant::FromBytes(std::vector<std::uint8_t>(1u << 20, 0x5A)));
    }
    ~Talking()
    {
        if (component)
            component->RemoveListener(&taker);
    }
    Talking(const Talking&) = delete;
    Talking& operator=(const Talking&) = delete;
};

// Once a release has returned, every later message of the window must find only live
// subscribers.
void ExpectWindowStillServes(win32::HWND window)
{
    for (int i = 0; i < 3; ++i)
        ASSERT_TRUE(win32::PostMessage(window, kProbe, 0, 0));
    PumpPending();
}

class ReleaseElsewhereTest : public testing::TestWithParam<std::int32_t> {
protected:
    OwnerWindow window;
    PeerListener listener;
};

TEST_P(ReleaseElsewhereTest, OnAPlainThreadWhileNotificationsFlow)
{
    for (int round = 0; round < kRacingRounds; ++round) {
        std::vector<std::unique_ptr<Talking>> talking;
        std::vector<std::thread> releasers;
        std::atomic<int> released { 0 };
        for (int i = 0; i < kTogether; ++i)
            talking.push_back(std::make_unique<Talking>(GetParam(), window.Handle(), listener));
        std::vector<std::promise<void>> flowing(kTogether);
        std::vector<std::once_flag> once(kTogether);
        for (int i = 0; i < kTogether; ++i) {
            const auto index = static_cast<std::size_t>(i);
            talking[index]->taker.onData = [&, index] { std::call_once(once[index], [&] { flowing[index].set_value(); }); };
            talking[index]->StartSending();
            releasers.emplace_back([&, index, held = std::move(talking[index]->component)]() mutable {
                flowing[index].get_future().wait();
                held = nullptr;
                released.fetch_add(1);
                Wake();
            });
        }
        const bool done = PumpUntil([&] { return released.load() == kTogether; });
        for (auto& releaser : releasers)
            releaser.join();
        ASSERT_TRUE(done);
        ExpectWindowStillServes(window.Handle());
    }
}

TEST_P(ReleaseElsewhereTest, OnAPlainThreadWhileTheWindowRunsANestedLoopInAnotherHandler)
{
    for (int round = 0; round < kNestedRounds; ++round) {
        auto released = std::make_unique<Talking>(GetParam(), window.Handle(), listener);
        Talking staying(GetParam(), window.Handle(), listener);
        released->StartSending();
        staying.StartSending();

        std::atomic<bool> releaseReturned { false };
        std::atomic<bool> nestedLoopEnded { false };
        std::promise<void> inNestedLoop;
        std::thread releaser([&, held = std::move(released->component)]() mutable {
            inNestedLoop.get_future().wait();
            held = nullptr;
            releaseReturned.store(true);
            Wake();
        });
        std::once_flag once;
        staying.taker.onData = [&] {
            std::call_once(once, [&] {
                // A modal loop of the kind a message box runs, inside the other component's
                // handler on the same window.
                inNestedLoop.set_value();
                EXPECT_TRUE(PumpUntil([&] { return releaseReturned.load(); }));
                nestedLoopEnded.store(true);
            });
        };
        const bool done = PumpUntil([&] { return nestedLoopEnded.load(); });
        releaser.join();
        ASSERT_TRUE(done);
        ExpectWindowStillServes(window.Handle());
        staying.taker.onData = nullptr;
        // The component that stays is still served after the nested loop.
        std::atomic<bool> servedAgain { false };
        staying.taker.onData = [&] {
            servedAgain.store(true);
            Wake();
        };
        ASSERT_TRUE(staying.peer->Poke());
        EXPECT_TRUE(PumpUntil([&] { return servedAgain.load(); }));
        staying.taker.onData = nullptr;
    }
}

INSTANTIATE_TEST_SUITE_P(Modes, ReleaseElsewhereTest, testing::Values(kThreadMode, kTimerMode), ModeName);

TEST(ReleaseOnTheWorkerTest, FromSendProgressWhileTheWindowHandlesNotifications)
{
    OwnerWindow window;
    PeerListener listener;
    for (int round = 0; round < kRacingRounds; ++round) {
        std::vector<std::unique_ptr<Talking>> talking;
        std::mutex slotMutex;
        std::vector<runtime::Ref<clsWinSock>> slots(kTogether);
        std::atomic<int> released { 0 };
        for (int i = 0; i < kTogether; ++i) {
            const auto index = static_cast<std::size_t>(i);
            talking.push_back(std::make_unique<Talking>(kThreadMode, window.Handle(), listener));
            slots[index] = std::move(talking[index]->component);
            talking[index]->taker.onSendProgress = [&, index] {
                runtime::Ref<clsWinSock> last;
                {
                    std::lock_guard lock(slotMutex);
                    last = std::move(slots[index]);
                }
                if (!last)
                    return;
                last = nullptr;
                released.fetch_add(1);
                Wake();
            };
        }
        for (int i = 0; i < kTogether; ++i) {
            std::lock_guard lock(slotMutex);
            const auto index = static_cast<std::size_t>(i);
            talking[index]->StartSending(*slots[index]);
        }
        ASSERT_TRUE(PumpUntil([&] { return released.load() == kTogether; }));
        ExpectWindowStillServes(window.Handle());
    }
}

}

}  // namespace pondmark
