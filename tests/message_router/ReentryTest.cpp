#include "message_router/clsMessage.h"

#include "platform/runtime/Object.h"
#include "platform/runtime/Variant.h"
#include "platform/win32/MessageQueue.h"
#include "platform/win32/Timer.h"
#include "platform/win32/Window.h"
#include "RouterTestSupport.h"

#include <gtest/gtest.h>

#include <functional>
#include <thread>
#include <vector>

namespace pondmark {

namespace {

using router_test::CallArguments;
using router_test::kOwnProcedure;
using router_test::OwnAnswer;
using router_test::Subscriber;
using router_test::TestWindow;
using router_test::Visit;
using runtime::Variant;

constexpr win32::UINT kStart = win32::WM_USER + 200;
constexpr win32::UINT kNotification = win32::WM_USER + 1;  // as a socket notification
constexpr win32::UINT kSent = win32::WM_USER + 300;
constexpr win32::UINT kCloseBox = win32::WM_USER + 400;

// Runs the calling thread's queue the way a modal message box does, until `done` says so
// after a dispatched message. A hang here is turned into a failure by the test's time limit.
void RunModalLoop(const std::function<bool(const win32::MSG&)>& done)
{
    win32::MSG msg {};
    // GetMessage gives 0 for WM_QUIT and -1 for an error; the comparison ends the loop on both,
    // where a plain truth test would spin on -1.
    while (win32::GetMessage(&msg, 0, 0, 0) > 0) {
        (void)win32::DispatchMessage(&msg);
        if (done(msg))
            return;
    }
    ADD_FAILURE() << "the queue ended before the modal loop did";
}

// The visits one message makes when it is dispatched in full.
void ExpectFullVisit(std::vector<Visit>& expected, win32::UINT uMsg)
{
    expected.insert(expected.end(), { { 1, uMsg }, { 2, uMsg }, { kOwnProcedure, uMsg } });
}

// A hooked window with subscribers A (1) and B (2), and an unhooked "message box" window.
class Reentry : public testing::Test {
protected:
    void SetUp() override
    {
        w.journal = &journal;
        ASSERT_EQ(router->AddMessage(a.get(), w.Handle(), runtime::True), runtime::True);
        ASSERT_EQ(router->AddMessage(b.get(), w.Handle(), runtime::True), runtime::True);
        // The box has no hook, so its own procedure runs at once even while a dispatch on w is
        // open; that lets a modal loop inside A's call come to an end.
        box.onMessage = [this](const router_test::Seen& seen) {
            if (seen.uMsg == kCloseBox)
                boxClosed = true;
        };
    }
    void TearDown() override
    {
        // Looked up through the window because one test gives up `router`; null means the hook is
        // already gone and nothing is left to withdraw.
        if (clsMessage* hooked = clsMessage::MessageClass(w.Handle())) {
            (void)hooked->DeleteMessage(a.get(), w.Handle());
            (void)hooked->DeleteMessage(b.get(), w.Handle());
        }
    }

    // A's action for kStart: `during` runs inside the subscriber's call.
    void OnStart(std::function<void()> during)
    {
        // The action runs for every message A gets, so the kStart check keeps held messages that
        // are delivered later from posting and pumping again.
        a->action = [during = std::move(during)](CallArguments call) {
            if (call.uMsg() == kStart)
                during();
            return Variant {};
        };
    }

    // Declared first, hence destroyed last: the window and both subscribers keep its address.
    std::vector<Visit> journal;
    runtime::Ref<clsMessage> router = runtime::MakeRef<clsMessage>();
    TestWindow w;
    TestWindow box;
    bool boxClosed { false };
    runtime::Ref<Subscriber> a = runtime::MakeRef<Subscriber>(&journal, 1);
    runtime::Ref<Subscriber> b = runtime::MakeRef<Subscriber>(&journal, 2);
};

TEST_F(Reentry, MessagesPostedDuringADispatchFollowItInFullAndInOrder)
{
    OnStart([this] {
        for (win32::UINT i = 1; i <= 3; ++i)
            ASSERT_EQ(win32::PostMessage(w.Handle(), kNotification, i, 0), win32::TRUE);
        // Counts messages taken from the queue, not messages delivered: all 3 are counted here
        // although each is held back.
        EXPECT_EQ(router_test::PumpWaiting(), 3);
        // Taken from the queue, but not yet given to anyone.
        EXPECT_EQ(a->seen.size(), 1U);
        EXPECT_TRUE(w.seen.empty());
    });
    ASSERT_EQ(win32::PostMessage(w.Handle(), kStart, 0, 0), win32::TRUE);
    EXPECT_EQ(router_test::PumpWaiting(), 1);

    std::vector<Visit> expected;
    ExpectFullVisit(expected, kStart);
    for (int i = 1; i <= 3; ++i)
        ExpectFullVisit(expected, kNotification);
    EXPECT_EQ(journal, expected);
    // Entry 0 is kStart, so notification i sits at index i; its wParam proves the order, which
    // equal message numbers in the journal cannot show.
    ASSERT_EQ(b->seen.size(), 4U);
    for (win32::UINT i = 1; i <= 3; ++i)
        EXPECT_EQ(b->seen[i].wParam, i);
}

TEST_F(Reentry, NotificationsFromAnotherThreadDuringAModalLoopAllArrive)
{
    constexpr win32::UINT kCount = 200;
    OnStart([this] {
        std::jthread notifier([window = w.Handle(), boxWindow = box.Handle()] {
            for (win32::UINT i = 1; i <= kCount; ++i)
                (void)win32::PostMessage(window, kNotification, i, static_cast<win32::LPARAM>(i) << 16);
            (void)win32::PostMessage(boxWindow, kCloseBox, 0, 0);
        });
        // The close message is posted last, by the same thread and into the same queue, so all 200
        // notifications have been fetched and held before the box gets it.
        RunModalLoop([this](const win32::MSG&) { return boxClosed; });
    });
    ASSERT_EQ(win32::PostMessage(w.Handle(), kStart, 0, 0), win32::TRUE);
    EXPECT_EQ(router_test::PumpWaiting(), 1);

    for (const auto* seen : { &a->seen, &b->seen, &w.seen }) {
        // 200 notifications plus kStart at the front make 201 entries, so index i again matches
        // value i.
        ASSERT_EQ(seen->size(), kCount + 1);
        EXPECT_EQ(seen->front().uMsg, kStart);
        for (win32::UINT i = 1; i <= kCount; ++i) {
            EXPECT_EQ((*seen)[i].uMsg, kNotification);
            EXPECT_EQ((*seen)[i].wParam, i);
            EXPECT_EQ((*seen)[i].lParam, static_cast<win32::LPARAM>(i) << 16);
        }
    }
}

TEST_F(Reentry, AMessageSentFromAnotherThreadDuringAModalLoopIsAnsweredByTheWindow)
{
    win32::LRESULT answer = 0;
    OnStart([&] {
        std::jthread sender([&answer, window = w.Handle(), boxWindow = box.Handle()] {
            // Blocks until the window's thread answers from within its modal loop. Were the
            // message held until the dispatch ends, both threads would wait for each other,
            // because the box is closed only after the answer has come.
            answer = win32::SendMessage(window, kSent, 5, 6);
            (void)win32::PostMessage(boxWindow, kCloseBox, 0, 0);
        });
        RunModalLoop([this](const win32::MSG&) { return boxClosed; });
    });
    ASSERT_EQ(win32::PostMessage(w.Handle(), kStart, 0, 0), win32::TRUE);
    EXPECT_EQ(router_test::PumpWaiting(), 1);

    EXPECT_EQ(answer, OwnAnswer(kSent));
    // kSent passes by both subscribers and lands between A and B, while kStart is still on its
    // way.
    std::vector<Visit> expected { { 1, kStart }, { kOwnProcedure, kSent } };
    expected.insert(expected.end(), { { 2, kStart }, { kOwnProcedure, kStart } });
    EXPECT_EQ(journal, expected);
    ASSERT_EQ(w.seen.size(), 2U);
    EXPECT_TRUE(w.seen[0].sent);
}

TEST_F(Reentry, ATimerThatExpiresDuringADispatchIsDeliveredAfterIt)
{
    constexpr win32::UINT_PTR kTimer = 77;
    OnStart([this] {
        ASSERT_NE(win32::SetTimer(w.Handle(), kTimer, 1, nullptr), 0U);
        // A timer repeats until it is killed, so it is killed after its first message; otherwise
        // the pumps could fetch more and the journal would vary.
        RunModalLoop([this](const win32::MSG& msg) {
            if (msg.message != win32::WM_TIMER || msg.hwnd != w.Handle())
                return false;
            (void)win32::KillTimer(w.Handle(), kTimer);
            return true;
        });
        EXPECT_EQ(a->seen.size(), 1U);
    });
    ASSERT_EQ(win32::PostMessage(w.Handle(), kStart, 0, 0), win32::TRUE);
    EXPECT_EQ(router_test::PumpWaiting(), 1);

    std::vector<Visit> expected;
    ExpectFullVisit(expected, kStart);
    ExpectFullVisit(expected, win32::WM_TIMER);
    EXPECT_EQ(journal, expected);
    EXPECT_EQ(b->seen.back().wParam, kTimer);
}

TEST_F(Reentry, HeldMessagesKeepTheirPlaceBeforeOnesThatArriveWhileTheWindowHandlesTheMessage)
{
    // A holds kNotification 1 by pumping during its call; the window's own procedure then pumps
    // kNotification 2, which is dispatched at once, but only after the older held one.
    OnStart([this] {
        ASSERT_EQ(win32::PostMessage(w.Handle(), kNotification, 1, 0), win32::TRUE);
        EXPECT_EQ(router_test::PumpWaiting(), 1);
    });
    w.onMessage = [this](const router_test::Seen& seen) {
        // The notifications reach this procedure too; without the check each would post and pump
        // another without end.
        if (seen.uMsg != kStart)
            return;
        ASSERT_EQ(win32::PostMessage(w.Handle(), kNotification, 2, 0), win32::TRUE);
        EXPECT_EQ(router_test::PumpWaiting(), 1);
    };
    ASSERT_EQ(win32::PostMessage(w.Handle(), kStart, 0, 0), win32::TRUE);
    EXPECT_EQ(router_test::PumpWaiting(), 1);

    EXPECT_EQ(journal, (std::vector<Visit> { { 1, kStart }, { 2, kStart }, { kOwnProcedure, kStart },
                                             { 1, kNotification }, { 2, kNotification }, { kOwnProcedure, kNotification },
                                             { 1, kNotification }, { 2, kNotification }, { kOwnProcedure, kNotification } }));
    // The two notifications look alike in the journal, so the wParam values tell which came first.
    ASSERT_EQ(a->seen.size(), 3U);
    EXPECT_EQ(a->seen[1].wParam, 1U);
    EXPECT_EQ(a->seen[2].wParam, 2U);
}

TEST_F(Reentry, HeldMessagesReachTheWindowWhenTheRouterUnhooksDuringTheDispatch)
{
    OnStart([this] {
        ASSERT_EQ(win32::PostMessage(w.Handle(), kNotification, 1, 0), win32::TRUE);
        ASSERT_EQ(win32::PostMessage(w.Handle(), kNotification, 2, 0), win32::TRUE);
        EXPECT_EQ(router_test::PumpWaiting(), 2);
        clsMessage* hooked = clsMessage::MessageClass(w.Handle());
        ASSERT_NE(hooked, nullptr);
        (void)hooked->DeleteMessage(a.get(), w.Handle());
        (void)hooked->DeleteMessage(b.get(), w.Handle());
    });
    // Nothing but the hook holds the router now; it must outlive the dispatch all the same.
    router = nullptr;
    ASSERT_EQ(win32::PostMessage(w.Handle(), kStart, 0, 0), win32::TRUE);
    EXPECT_EQ(router_test::PumpWaiting(), 1);

    // B is missing even for kStart, because its entry was deleted before its turn; the held
    // messages then go to the own procedure alone, and neither is lost.
    EXPECT_EQ(journal, (std::vector<Visit> { { 1, kStart }, { kOwnProcedure, kStart }, { kOwnProcedure, kNotification },
                                             { kOwnProcedure, kNotification } }));
    EXPECT_EQ(clsMessage::MessageClass(w.Handle()), nullptr);
    EXPECT_EQ(win32::GetWindowLongPtr(w.Handle(), win32::GWL_WNDPROC), TestWindow::Procedure());
}

}

}  // namespace pondmark
