#include "message_router/clsMessage.h"

#include "platform/runtime/Object.h"
#include "platform/runtime/Variant.h"
#include "platform/win32/MessageQueue.h"
#include "platform/win32/Window.h"
#include "RouterTestSupport.h"

#include <gtest/gtest.h>

#include <vector>

namespace pondmark {

namespace {

using router_test::CallArguments;
using router_test::OwnAnswer;
using router_test::Subscribe;
using router_test::Subscriber;
using router_test::TestWindow;
using runtime::Variant;

constexpr win32::UINT kProbe = win32::WM_USER + 500;

void Withdraw(runtime::Object* component, win32::HWND window)
{
    if (clsMessage* router = clsMessage::MessageClass(window))
        (void)router->DeleteMessage(component, window);
}

// A counted reference to the window's router, to watch its count.
runtime::Ref<clsMessage> Observe(win32::HWND window)
{
    return runtime::Ref<clsMessage>(clsMessage::MessageClass(window));
}

class Lifetime : public testing::Test {
protected:
    void TearDown() override
    {
        for (const auto& subscriber : { a, b })
            Withdraw(subscriber.get(), w.Handle());
    }

    TestWindow w;
    runtime::Ref<Subscriber> a = runtime::MakeRef<Subscriber>();
    runtime::Ref<Subscriber> b = runtime::MakeRef<Subscriber>();
};

TEST_F(Lifetime, SubscribersShareOneRouterThatOnlyTheHookHolds)
{
    Subscribe(a.get(), w.Handle());
    clsMessage* router = clsMessage::MessageClass(w.Handle());
    ASSERT_NE(router, nullptr);
    EXPECT_EQ(router->RefCount(), 1);

    Subscribe(b.get(), w.Handle());
    EXPECT_EQ(clsMessage::MessageClass(w.Handle()), router);
    EXPECT_EQ(router->RefCount(), 1);
    EXPECT_EQ(router->MessageCount(), 2);

    (void)win32::SendMessage(w.Handle(), kProbe, 0, 0);
    EXPECT_EQ(a->seen.size(), 1U);
    EXPECT_EQ(b->seen.size(), 1U);

    Withdraw(a.get(), w.Handle());
    EXPECT_EQ(clsMessage::MessageClass(w.Handle()), router);
    EXPECT_EQ(router->RefCount(), 1);

    // Once the last subscriber has gone, the observer's reference is the only one left: the
    // router goes with it.
    const runtime::Ref<clsMessage> observer = Observe(w.Handle());
    EXPECT_EQ(observer->RefCount(), 2);
    Withdraw(b.get(), w.Handle());
    EXPECT_EQ(observer->RefCount(), 1);
    EXPECT_EQ(clsMessage::MessageClass(w.Handle()), nullptr);
    EXPECT_EQ(win32::GetWindowLongPtr(w.Handle(), win32::GWL_WNDPROC), TestWindow::Procedure());
}

TEST_F(Lifetime, ARouterThatACallerHoldsStaysUsableAndMayHookAgain)
{
    const auto router = runtime::MakeRef<clsMessage>();
    ASSERT_EQ(router->AddMessage(a.get(), w.Handle(), runtime::True), runtime::True);
    EXPECT_EQ(router->RefCount(), 2);
    ASSERT_EQ(router->DeleteMessage(a.get(), w.Handle()), runtime::True);
    EXPECT_EQ(router->RefCount(), 1);

    TestWindow v;
    ASSERT_EQ(router->AddMessage(b.get(), v.Handle(), runtime::True), runtime::True);
    EXPECT_EQ(router->RefCount(), 2);
    EXPECT_EQ(win32::SendMessage(v.Handle(), kProbe, 0, 0), OwnAnswer(kProbe));
    EXPECT_EQ(b->seen.size(), 1U);
    ASSERT_EQ(router->DeleteMessage(b.get(), v.Handle()), runtime::True);
    EXPECT_EQ(router->RefCount(), 1);
}

TEST_F(Lifetime, ARouterThatNobodyHoldsOutlivesTheDispatchInWhichItsLastSubscriberLeaves)
{
    a->action = [this](CallArguments) {
        Withdraw(a.get(), w.Handle());
        return Variant {};
    };
    Subscribe(a.get(), w.Handle());
    EXPECT_EQ(win32::SendMessage(w.Handle(), kProbe, 0, 0), OwnAnswer(kProbe));
    EXPECT_EQ(clsMessage::MessageClass(w.Handle()), nullptr);
    EXPECT_EQ(w.Messages(), (std::vector<win32::UINT> { kProbe }));

    // The window has its own procedure back, and a new subscription makes a new router.
    EXPECT_EQ(win32::SendMessage(w.Handle(), kProbe + 1, 0, 0), OwnAnswer(kProbe + 1));
    a->action = nullptr;
    Subscribe(a.get(), w.Handle());
    EXPECT_EQ(win32::SendMessage(w.Handle(), kProbe + 2, 0, 0), OwnAnswer(kProbe + 2));
    EXPECT_EQ(a->Messages(), (std::vector<win32::UINT> { kProbe, kProbe + 2 }));
}

TEST_F(Lifetime, ARouterThatNobodyHoldsOutlivesTheMessageInWhoseNestedMessageItsLastSubscriberLeaves)
{
    // The window's own procedure, which the router calls after the subscribers, sends the window
    // a second message; the router dispatches it inside its call for the first one, and the last
    // subscriber leaves during it. The router is then let go, but only after the outer call.
    a->action = [this](CallArguments call) {
        if (call.uMsg() == kProbe + 1)
            Withdraw(a.get(), w.Handle());
        return Variant {};
    };
    w.onMessage = [this](const router_test::Seen& seen) {
        if (seen.uMsg == kProbe) {
            EXPECT_EQ(win32::SendMessage(w.Handle(), kProbe + 1, 0, 0), OwnAnswer(kProbe + 1));
        }
    };
    Subscribe(a.get(), w.Handle());
    EXPECT_EQ(win32::SendMessage(w.Handle(), kProbe, 0, 0), OwnAnswer(kProbe));

    EXPECT_EQ(clsMessage::MessageClass(w.Handle()), nullptr);
    EXPECT_EQ(win32::GetWindowLongPtr(w.Handle(), win32::GWL_WNDPROC), TestWindow::Procedure());
    EXPECT_EQ(a->Messages(), (std::vector<win32::UINT> { kProbe, kProbe + 1 }));
    EXPECT_EQ(w.Messages(), (std::vector<win32::UINT> { kProbe, kProbe + 1 }));
}

TEST(LifetimeOfACalledRouter, ARouterCalledDirectlyOutlivesTheCallInWhichItsLastCountGoes)
{
    // A second router of a window hooks nothing: it is reached only by a direct call, and the
    // caller's reference is all that holds it. Its subscriber lets that reference go.
    TestWindow w;
    const auto a = runtime::MakeRef<Subscriber>();
    const auto b = runtime::MakeRef<Subscriber>();
    Subscribe(b.get(), w.Handle());
    auto unhooked = runtime::MakeRef<clsMessage>();
    ASSERT_EQ(unhooked->AddMessage(a.get(), w.Handle(), runtime::True), runtime::True);
    ASSERT_NE(clsMessage::MessageClass(w.Handle()), unhooked.get());
    ASSERT_EQ(unhooked->RefCount(), 1);
    a->action = [&unhooked](CallArguments call) {
        unhooked = nullptr;
        call.raw[4] = Variant::FromBoolean(runtime::True);
        return Variant::FromI4(3);
    };
    clsMessage* const called = unhooked.get();
    EXPECT_EQ(called->CallBackWindow(w.Handle(), kProbe, 0, 0), 3);
    EXPECT_FALSE(unhooked);
    EXPECT_EQ(a->Messages(), (std::vector<win32::UINT> { kProbe }));
    EXPECT_TRUE(b->Messages().empty());
    Withdraw(b.get(), w.Handle());
}

// Whether the window is destroyed from outside or by a subscriber while it handles a message.
class DestroyedWindow : public testing::TestWithParam<bool> { };

TEST_P(DestroyedWindow, TakesTheHookWithIt)
{
    const bool fromASubscriber = GetParam();
    const auto a = runtime::MakeRef<Subscriber>();
    const win32::HWND window = win32::CreateWindow(nullptr);
    ASSERT_NE(window, 0);
    const auto router = runtime::MakeRef<clsMessage>();
    ASSERT_EQ(router->AddMessage(a.get(), window, runtime::True), runtime::True);
    EXPECT_EQ(router->RefCount(), 2);

    if (fromASubscriber) {
        a->action = [window](CallArguments call) {
            if (call.uMsg() == kProbe)
                (void)win32::DestroyWindow(window);
            return Variant {};
        };
        (void)win32::SendMessage(window, kProbe, 0, 0);
    } else {
        (void)win32::DestroyWindow(window);
    }
    EXPECT_FALSE(win32::IsWindow(window));

    // The subscriber heard of it (unless it was busy destroying the window itself) ...
    const auto heard = a->Messages();
    ASSERT_FALSE(heard.empty());
    EXPECT_EQ(heard.back(), fromASubscriber ? kProbe : win32::WM_DESTROY);
    // ... and the router no longer holds itself for a window that is gone; its list is the
    // subscriber's to empty.
    EXPECT_EQ(router->RefCount(), 1);
    EXPECT_EQ(router->MessageCount(), 1);
    EXPECT_EQ(router->DeleteMessage(a.get(), window), runtime::True);
    EXPECT_EQ(router->MessageCount(), 0);
}

INSTANTIATE_TEST_SUITE_P(Both, DestroyedWindow, testing::Bool(),
                         [](const testing::TestParamInfo<bool>& row) {
                             return row.param ? "ByASubscriber" : "FromOutside";
                         });

TEST(LifetimeOfAnUnheldRouter, ADestroyedWindowLetsItsRouterGo)
{
    // Nothing can find this router once the window is gone; the leak check of the sanitizer
    // build shows that it was reclaimed.
    const auto a = runtime::MakeRef<Subscriber>();
    const win32::HWND window = win32::CreateWindow(nullptr);
    ASSERT_NE(window, 0);
    Subscribe(a.get(), window);
    const runtime::Ref<clsMessage> observer = Observe(window);
    ASSERT_TRUE(observer);
    EXPECT_EQ(observer->RefCount(), 2);
    (void)win32::DestroyWindow(window);
    EXPECT_EQ(observer->RefCount(), 1);
}

TEST_F(Lifetime, APostedDestroyMessageDestroysNothingAndKeepsTheHook)
{
    const auto router = runtime::MakeRef<clsMessage>();
    ASSERT_EQ(router->AddMessage(a.get(), w.Handle(), runtime::True), runtime::True);
    ASSERT_EQ(win32::PostMessage(w.Handle(), win32::WM_DESTROY, 0, 0), win32::TRUE);
    EXPECT_EQ(router_test::PumpWaiting(), 1);
    EXPECT_EQ(a->Messages(), (std::vector<win32::UINT> { win32::WM_DESTROY }));
    EXPECT_EQ(clsMessage::MessageClass(w.Handle()), router.get());
    EXPECT_EQ(router->RefCount(), 2);
    ASSERT_EQ(router->DeleteMessage(a.get(), w.Handle()), runtime::True);
}

}

}  // namespace pondmark
