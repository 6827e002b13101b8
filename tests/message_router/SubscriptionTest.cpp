#include "message_router/clsMessage.h"

#include "message_router/mdlMessage.h"
#include "platform/runtime/Object.h"
#include "platform/win32/Window.h"
#include "RouterTestSupport.h"

#include <gtest/gtest.h>

#include <string>

namespace pondmark {

namespace {

using router_test::Subscriber;
using router_test::TestWindow;

win32::LONG_PTR RouterProcedure()
{
    return reinterpret_cast<win32::LONG_PTR>(&mdlMessage::RouterWindowProc);
}

win32::LONG_PTR RouterProperty(win32::HWND window)
{
    // The name is the handle in decimal, so handle 1234 is looked up as "1234"; 0 means that no
    // such property is set.
    return win32::GetProp(window, std::to_string(window));
}

// A router, the window it serves, another window, and three subscribers. Every test leaves
// the router with nothing subscribed, so that nothing is left hooked.
class Subscription : public testing::Test {
protected:
    void TearDown() override
    {
        // Subscribers without an entry just yield False, which is ignored. Entries are found by
        // subscriber, so passing w also clears a router that is hooked to v.
        for (const auto& subscriber : { a, b, c })
            (void)router->DeleteMessage(subscriber.get(), w.Handle());
        // This covers the message list only; a test that adds child entries has to delete them
        // itself.
        EXPECT_EQ(router->MessageCount(), 0);
    }

    runtime::Ref<clsMessage> router = runtime::MakeRef<clsMessage>();
    TestWindow w;
    TestWindow v;
    runtime::Ref<Subscriber> a = runtime::MakeRef<Subscriber>();
    runtime::Ref<Subscriber> b = runtime::MakeRef<Subscriber>();
    runtime::Ref<Subscriber> c = runtime::MakeRef<Subscriber>();
};

TEST_F(Subscription, ANewRouterHasNoEntries)
{
    EXPECT_EQ(router->MessageCount(), 0);
    EXPECT_EQ(router->ChildMessageCount(), 0);
    EXPECT_EQ(clsMessage::MessageClass(w.Handle()), nullptr);
}

TEST_F(Subscription, TheFirstEntryHooksTheWindowAndTheLastRestoresIt)
{
    ASSERT_EQ(router->AddMessage(a.get(), w.Handle(), runtime::True), runtime::True);
    EXPECT_EQ(router->MessageCount(), 1);
    EXPECT_EQ(RouterProperty(w.Handle()), runtime::ObjPtr(router.get()));
    EXPECT_EQ(win32::GetWindowLongPtr(w.Handle(), win32::GWL_WNDPROC), RouterProcedure());

    ASSERT_EQ(router->AddMessage(b.get(), w.Handle(), runtime::True), runtime::True);
    EXPECT_EQ(router->MessageCount(), 2);
    EXPECT_EQ(win32::GetWindowLongPtr(w.Handle(), win32::GWL_WNDPROC), RouterProcedure());

    EXPECT_EQ(router->DeleteMessage(a.get(), w.Handle()), runtime::True);
    // B's entry is still there, so the hook must stay; restoring the window's procedure now would
    // cut B off.
    EXPECT_EQ(win32::GetWindowLongPtr(w.Handle(), win32::GWL_WNDPROC), RouterProcedure());
    EXPECT_EQ(router->DeleteMessage(b.get(), w.Handle()), runtime::True);
    EXPECT_EQ(router->MessageCount(), 0);
    EXPECT_EQ(RouterProperty(w.Handle()), 0);
    EXPECT_EQ(win32::GetWindowLongPtr(w.Handle(), win32::GWL_WNDPROC), TestWindow::Procedure());
    EXPECT_EQ(clsMessage::MessageClass(w.Handle()), nullptr);
}

TEST_F(Subscription, MessageClassFindsTheRouterWithoutCountingIt)
{
    ASSERT_EQ(router->AddMessage(a.get(), w.Handle(), runtime::True), runtime::True);
    // Read after AddMessage, because the hook may hold a reference of its own. The lookup must add
    // none, so its caller gets a borrowed pointer and must not release it.
    const std::int32_t before = router->RefCount();
    EXPECT_EQ(clsMessage::MessageClass(w.Handle()), router.get());
    EXPECT_EQ(router->RefCount(), before);
    EXPECT_EQ(clsMessage::MessageClass(v.Handle()), nullptr);
    EXPECT_EQ(clsMessage::MessageClass(0), nullptr);
}

TEST_F(Subscription, MessageListServesOneWindowOnly)
{
    ASSERT_EQ(router->AddMessage(a.get(), w.Handle(), runtime::True), runtime::True);
    ASSERT_EQ(router->AddMessage(b.get(), w.Handle(), runtime::True), runtime::True);
    // Refused while the list holds entries for w. The refusal leaves no trace: the count stays at
    // 2, and v keeps its own procedure and gets no property.
    EXPECT_EQ(router->AddMessage(c.get(), v.Handle(), runtime::True), runtime::False);
    EXPECT_EQ(router->MessageCount(), 2);
    EXPECT_EQ(RouterProperty(v.Handle()), 0);
    EXPECT_EQ(win32::GetWindowLongPtr(v.Handle(), win32::GWL_WNDPROC), TestWindow::Procedure());
}

TEST_F(Subscription, ASubscriberTwiceIsCalledTwiceAndLeavesWithBothEntries)
{
    ASSERT_EQ(router->AddMessage(a.get(), w.Handle(), runtime::True), runtime::True);
    ASSERT_EQ(router->AddMessage(b.get(), w.Handle(), runtime::True), runtime::True);
    ASSERT_EQ(router->AddMessage(a.get(), w.Handle(), runtime::True), runtime::True);
    EXPECT_EQ(router->MessageCount(), 3);

    (void)win32::SendMessage(w.Handle(), win32::WM_USER + 7, 0, 0);
    // Calls go by entry, not by subscriber: a has two entries and b one, so a single message makes
    // three calls.
    EXPECT_EQ(a->seen.size(), 2U);
    EXPECT_EQ(b->seen.size(), 1U);

    // Entries go by subscriber; the window argument plays no part.
    EXPECT_EQ(router->DeleteMessage(a.get(), v.Handle()), runtime::True);
    // One deletion took both of a's entries, 3 - 2 = 1, and b's remaining entry keeps the hook in
    // place.
    EXPECT_EQ(router->MessageCount(), 1);
    EXPECT_EQ(win32::GetWindowLongPtr(w.Handle(), win32::GWL_WNDPROC), RouterProcedure());
}

TEST_F(Subscription, DeleteMessageThatFindsNothingChangesNothing)
{
    EXPECT_EQ(router->DeleteMessage(a.get(), w.Handle()), runtime::False);
    ASSERT_EQ(router->AddMessage(a.get(), w.Handle(), runtime::True), runtime::True);
    EXPECT_EQ(router->DeleteMessage(b.get(), w.Handle()), runtime::False);
    EXPECT_EQ(router->MessageCount(), 1);
    EXPECT_EQ(win32::GetWindowLongPtr(w.Handle(), win32::GWL_WNDPROC), RouterProcedure());
}

TEST_F(Subscription, ChildEntriesAreOnePerChildWindowWhoeverSubscribes)
{
    const win32::HWND child = v.Handle();
    EXPECT_EQ(router->AddChildMessage(a.get(), child, runtime::True), runtime::True);
    EXPECT_EQ(router->AddChildMessage(b.get(), child, runtime::True), runtime::False);
    // Even the same subscriber with another last argument is refused, so adding again is no way to
    // change an entry's flag.
    EXPECT_EQ(router->AddChildMessage(a.get(), child, runtime::False), runtime::False);
    EXPECT_EQ(router->ChildMessageCount(), 1);
    // A child entry never hooks the window.
    EXPECT_EQ(clsMessage::MessageClass(w.Handle()), nullptr);
    EXPECT_EQ(win32::GetWindowLongPtr(w.Handle(), win32::GWL_WNDPROC), TestWindow::Procedure());

    // b deletes the entry that a made, since child entries go by window and not by subscriber; a's
    // own attempt afterwards finds nothing.
    EXPECT_EQ(router->DeleteChildMessage(b.get(), child), runtime::True);
    EXPECT_EQ(router->ChildMessageCount(), 0);
    EXPECT_EQ(router->DeleteChildMessage(a.get(), child), runtime::False);
}

TEST_F(Subscription, AnEntryThatDoesNotDeliverIsCountedAndKeepsTheHook)
{
    ASSERT_EQ(router->AddMessage(a.get(), w.Handle(), runtime::False), runtime::True);
    EXPECT_EQ(router->MessageCount(), 1);
    EXPECT_EQ(win32::GetWindowLongPtr(w.Handle(), win32::GWL_WNDPROC), RouterProcedure());

    // With delivery off the message passes a by, and the window's own procedure both sees it and
    // gives the answer.
    const win32::LRESULT result = win32::SendMessage(w.Handle(), win32::WM_USER + 1, 0, 0);
    EXPECT_TRUE(a->seen.empty());
    EXPECT_EQ(result, router_test::OwnAnswer(win32::WM_USER + 1));
    EXPECT_EQ(w.Messages(), (std::vector<win32::UINT> { win32::WM_USER + 1 }));
}

TEST_F(Subscription, AnEmptiedRouterMayHookAnotherWindow)
{
    ASSERT_EQ(router->AddMessage(a.get(), w.Handle(), runtime::True), runtime::True);
    ASSERT_EQ(router->DeleteMessage(a.get(), w.Handle()), runtime::True);

    ASSERT_EQ(router->AddMessage(a.get(), v.Handle(), runtime::True), runtime::True);
    EXPECT_EQ(clsMessage::MessageClass(v.Handle()), router.get());
    EXPECT_EQ(win32::GetWindowLongPtr(v.Handle(), win32::GWL_WNDPROC), RouterProcedure());
    (void)win32::SendMessage(v.Handle(), win32::WM_USER + 2, 0, 0);
    // The router has dropped its tie to w along with its last entry, so a now hears from v.
    EXPECT_EQ(a->Messages(), (std::vector<win32::UINT> { win32::WM_USER + 2 }));

    ASSERT_EQ(router->DeleteMessage(a.get(), v.Handle()), runtime::True);
    EXPECT_EQ(win32::GetWindowLongPtr(v.Handle(), win32::GWL_WNDPROC), TestWindow::Procedure());
}

TEST_F(Subscription, ARouterPropertyIsNamedByTheDecimalHandle)
{
    ASSERT_EQ(router->AddMessage(a.get(), w.Handle(), runtime::True), runtime::True);
    const std::string name = std::to_string(w.Handle());
    EXPECT_EQ(win32::GetProp(w.Handle(), name), runtime::ObjPtr(router.get()));
    // Names are compared as text, so the same number with a leading zero or blank is a different
    // name.
    EXPECT_EQ(win32::GetProp(w.Handle(), "0" + name), 0);
    EXPECT_EQ(win32::GetProp(w.Handle(), " " + name), 0);
}

// A second router on a window that already has one would pass every message back to itself.
TEST_F(Subscription, ASecondRouterCannotHookAWindowThatHasOne)
{
    ASSERT_EQ(router->AddMessage(a.get(), w.Handle(), runtime::True), runtime::True);

    const auto second = runtime::MakeRef<clsMessage>();
    // The entry is taken (it reports the entry, not the hook), but the window stays with the first.
    EXPECT_EQ(second->AddMessage(b.get(), w.Handle(), runtime::True), runtime::True);
    EXPECT_EQ(second->MessageCount(), 1);
    EXPECT_EQ(clsMessage::MessageClass(w.Handle()), router.get());
    // Just the local variable refers to it: a router whose hook was refused holds no reference to
    // itself.
    EXPECT_EQ(second->RefCount(), 1);

    const win32::LRESULT result = win32::SendMessage(w.Handle(), win32::WM_USER + 3, 0, 0);
    EXPECT_EQ(result, router_test::OwnAnswer(win32::WM_USER + 3));
    EXPECT_EQ(a->seen.size(), 1U);
    EXPECT_TRUE(b->seen.empty());
    EXPECT_EQ(w.seen.size(), 1U);

    // The second router's withdrawal leaves the first one's hook alone.
    EXPECT_EQ(second->DeleteMessage(b.get(), w.Handle()), runtime::True);
    EXPECT_EQ(clsMessage::MessageClass(w.Handle()), router.get());
    EXPECT_EQ(win32::GetWindowLongPtr(w.Handle(), win32::GWL_WNDPROC), RouterProcedure());
    (void)win32::SendMessage(w.Handle(), win32::WM_USER + 4, 0, 0);
    EXPECT_EQ(a->seen.size(), 2U);
}

TEST_F(Subscription, AHookOnAHandleThatIsNoWindowLeavesNothingBehind)
{
    const win32::HWND notAWindow = 0x7FFFFFF0;
    // Makes sure that no window happens to have the chosen number, or the test would hook a real
    // one.
    ASSERT_FALSE(win32::IsWindow(notAWindow));
    // True tells only that the entry was stored; a caller that needs to know whether the hook took
    // has to ask MessageClass.
    EXPECT_EQ(router->AddMessage(a.get(), notAWindow, runtime::True), runtime::True);
    EXPECT_EQ(clsMessage::MessageClass(notAWindow), nullptr);
    // Nothing keeps the router alive for a hook that never took.
    EXPECT_EQ(router->RefCount(), 1);
    // The entry exists without a hook and must still be removable, although there is no procedure
    // to put back.
    EXPECT_EQ(router->DeleteMessage(a.get(), notAWindow), runtime::True);
    EXPECT_EQ(router->MessageCount(), 0);
}

}

}  // namespace pondmark
