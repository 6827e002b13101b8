#include "message_router/clsMessage.h"

#include "message_router/mdlMessage.h"
#include "platform/runtime/Object.h"
#include "platform/runtime/RuntimeError.h"
#include "platform/runtime/Variant.h"
#include "platform/win32/MessageQueue.h"
#include "platform/win32/Window.h"
#include "RouterTestSupport.h"

#include <gtest/gtest.h>

#include <array>
#include <cstdint>
#include <ostream>
#include <stdexcept>
#include <string>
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

// Lies in the range above WM_USER, which is left to window classes, so it cannot be mistaken for a
// system message. Tests also use nearby numbers such as kProbe + 1 and kProbe + 5.
constexpr win32::UINT kProbe = win32::WM_USER + 100;

// A hooked window with two subscribers, A (tag 1) and B (tag 2), and a journal of who saw what.
class Dispatch : public testing::Test {
protected:
    void SetUp() override
    {
        // The window writes to the same journal as the subscribers, so a single vector shows how
        // their calls and its own procedure interleave.
        w.journal = &journal;
        // The order of these two calls fixes A at position 1 and B at position 2, which the
        // expected journals and the tests that edit the list rely on.
        ASSERT_EQ(router->AddMessage(a.get(), w.Handle(), runtime::True), runtime::True);
        ASSERT_EQ(router->AddMessage(b.get(), w.Handle(), runtime::True), runtime::True);
    }
    void TearDown() override
    {
        // Results are ignored because a test may have removed a subscriber already, or never have
        // added the late one. Removing the last subscriber also unhooks the window while all the
        // members still exist.
        for (const auto& subscriber : { a, b, late })
            (void)router->DeleteMessage(subscriber.get(), w.Handle());
        (void)router->DeleteChildMessage(nullptr, child.Handle());
    }

    // Declared first, hence destroyed last: the subscribers and the window keep pointers to it.
    std::vector<Visit> journal;
    runtime::Ref<clsMessage> router = runtime::MakeRef<clsMessage>();
    TestWindow w;
    TestWindow child;
    runtime::Ref<Subscriber> a = runtime::MakeRef<Subscriber>(&journal, 1);
    runtime::Ref<Subscriber> b = runtime::MakeRef<Subscriber>(&journal, 2);
    // Built but not subscribed by SetUp. Tests add it as a third subscriber or as the subscriber
    // of the child window.
    runtime::Ref<Subscriber> late = runtime::MakeRef<Subscriber>(&journal, 3);
};

TEST_F(Dispatch, EveryMessageReachesTheSubscribersInOrderThenTheWindow)
{
    // No subscriber sets the return flag, so the sender gets the answer of the window's own
    // procedure.
    EXPECT_EQ(win32::SendMessage(w.Handle(), kProbe, 11, 22), OwnAnswer(kProbe));
    ASSERT_EQ(win32::PostMessage(w.Handle(), kProbe + 1, 33, 44), win32::TRUE);
    // A posted message waits in the queue until it is pumped; the count of 1 also shows that the
    // sent message did not go through the queue.
    EXPECT_EQ(router_test::PumpWaiting(), 1);

    EXPECT_EQ(journal, (std::vector<Visit> { { 1, kProbe }, { 2, kProbe }, { kOwnProcedure, kProbe },
                                             { 1, kProbe + 1 }, { 2, kProbe + 1 }, { kOwnProcedure, kProbe + 1 } }));
    ASSERT_EQ(a->seen.size(), 2U);
    EXPECT_EQ(a->seen[0].hWnd, w.Handle());
    EXPECT_EQ(a->seen[0].wParam, 11U);
    EXPECT_EQ(a->seen[0].lParam, 22);
    EXPECT_EQ(a->seen[0].booReturn, runtime::False);
    EXPECT_EQ(w.seen[1].wParam, 33U);
    EXPECT_EQ(w.seen[1].lParam, 44);
}

TEST_F(Dispatch, SubscribersReceiveTheDocumentedArgumentTypes)
{
    (void)win32::SendMessage(w.Handle(), kProbe, 0, 0);
    // The order is window handle, message number, wParam, lParam and booReturn. The actions below
    // index call.raw in the same way, so raw[1] is the message and raw[4] the flag.
    EXPECT_EQ(a->argumentTypes, (std::vector<runtime::VarType> { runtime::VT_I4, runtime::VT_I8, runtime::VT_I8,
                                                                 runtime::VT_I8, runtime::VT_BOOL }));
}

TEST_F(Dispatch, PointerWideParametersCrossIntact)
{
    // All bits set, less 5, reads as -6 in the signed 64-bit argument, so this checks that the
    // sign bit survives the way there and back. The lParam value needs more than 32 bits and would
    // show any truncation.
    constexpr win32::WPARAM wide = ~win32::WPARAM { 0 } - 5;
    constexpr win32::LPARAM address = static_cast<win32::LPARAM>(0x7FEDCBA987654321LL);
    (void)win32::SendMessage(w.Handle(), kProbe, wide, address);
    // B is checked because the values it gets have already been through A's call.
    ASSERT_EQ(b->seen.size(), 1U);
    EXPECT_EQ(b->seen[0].wParam, wide);
    EXPECT_EQ(b->seen[0].lParam, address);
    EXPECT_EQ(w.seen.at(0).wParam, wide);
    EXPECT_EQ(w.seen.at(0).lParam, address);
}

TEST_F(Dispatch, ChangesASubscriberMakesReachTheRest)
{
    // The new values have other types than the arguments had on arrival: the message goes from I8
    // to I4 and wParam from I8 to I2. The router has to convert what it finds, not expect the type
    // it passed.
    a->action = [](CallArguments call) {
        call.raw[1] = Variant::FromI4(static_cast<std::int32_t>(kProbe + 5));
        call.raw[2] = Variant::FromI2(9);
        call.raw[3] = Variant::FromI8(-77);
        return Variant {};
    };
    // The answer belongs to kProbe + 5, so the window handled the rewritten number and not the one
    // that was sent.
    EXPECT_EQ(win32::SendMessage(w.Handle(), kProbe, 1, 2), OwnAnswer(kProbe + 5));
    ASSERT_EQ(b->seen.size(), 1U);
    EXPECT_EQ(b->seen[0].uMsg, kProbe + 5);
    EXPECT_EQ(b->seen[0].wParam, 9U);
    EXPECT_EQ(b->seen[0].lParam, -77);
    ASSERT_EQ(w.seen.size(), 1U);
    EXPECT_EQ(w.seen[0].uMsg, kProbe + 5);
    EXPECT_EQ(w.seen[0].wParam, 9U);
    EXPECT_EQ(w.seen[0].lParam, -77);
}

// What B does after A has set booReturn and returned 5.
enum class Second { Returns7, ClearsTheFlag, AnswersNothing, Raises, ThrowsCxx, ReturnsText, ReturnsEmpty };

// The result is what SendMessage must return, and windowSeesIt tells whether the window's own
// procedure runs at all.
struct ResultRow {
    Second second;
    win32::LRESULT result;
    bool windowSeesIt;
};

void PrintTo(const ResultRow& row, std::ostream* os)
{
    *os << "second subscriber case " << static_cast<int>(row.second);
}

class DispatchResult : public Dispatch, public testing::WithParamInterface<ResultRow> { };

// A sets the flag and answers 5, then B acts. If the flag is still set at the end, the window is
// skipped and the last usable answer wins: 5 followed by 7 gives 7. If B clears the flag, both
// answers are dropped and the window's own is returned.
TEST_P(DispatchResult, TheLastCompletedCallDecidesWhenTheFlagIsSet)
{
    const ResultRow row = GetParam();
    a->action = [](CallArguments call) {
        call.raw[4] = Variant::FromBoolean(runtime::True);
        return Variant::FromI4(5);
    };
    // Made for all rows but subscribed in just one, so the removal at the end of the test has
    // nothing to remove in the others.
    runtime::Ref<runtime::Object> mute = runtime::MakeRef<router_test::Mute>();
    switch (row.second) {
    case Second::Returns7:
        b->action = [](CallArguments) { return Variant::FromI4(7); };
        break;
    case Second::ClearsTheFlag:
        b->action = [](CallArguments call) {
            call.raw[4] = Variant::FromBoolean(runtime::False);
            return Variant::FromI4(7);
        };
        break;
    case Second::AnswersNothing:
        // B has to leave first so that the mute object is the one called after A.
        ASSERT_EQ(router->DeleteMessage(b.get(), w.Handle()), runtime::True);
        ASSERT_EQ(router->AddMessage(mute.get(), w.Handle(), runtime::True), runtime::True);
        break;
    case Second::Raises:
        // The body never returns, so without the written return type the lambda would be deduced
        // as void and could not serve as an action.
        b->action = [](CallArguments) -> Variant { runtime::Raise(runtime::ErrorNumber::InvalidProcedureCall); };
        break;
    case Second::ThrowsCxx:
        b->action = [](CallArguments) -> Variant { throw std::logic_error("not a run-time error"); };
        break;
    case Second::ReturnsText:
        b->action = [](CallArguments) { return Variant::FromText(u"seven"); };
        break;
    case Second::ReturnsEmpty:
        // B keeps its default behaviour, without an action.
        break;
    }

    EXPECT_EQ(win32::SendMessage(w.Handle(), kProbe, 0, 0), row.result);
    EXPECT_EQ(!w.seen.empty(), row.windowSeesIt);
    (void)router->DeleteMessage(mute.get(), w.Handle());
}

// The last two rows differ on purpose: text that is not a number leaves A's 5 in force, while an
// empty answer counts as 0 and replaces it.
INSTANTIATE_TEST_SUITE_P(Table, DispatchResult,
                         testing::Values(ResultRow { Second::Returns7, 7, false },
                                         ResultRow { Second::ClearsTheFlag, OwnAnswer(kProbe), true },
                                         ResultRow { Second::AnswersNothing, 5, false },
                                         ResultRow { Second::Raises, 5, false },
                                         ResultRow { Second::ThrowsCxx, 5, false },
                                         ResultRow { Second::ReturnsText, 5, false },
                                         ResultRow { Second::ReturnsEmpty, 0, false }));

// A throws and the mute object stands between B and the late subscriber, yet the late one is still
// called. A's own entry in the journal shows that a visit is noted before the action runs.
TEST_F(Dispatch, AFailingSubscriberDoesNotStopTheOthers)
{
    a->action = [](CallArguments) -> Variant { throw std::runtime_error("boom"); };
    runtime::Ref<runtime::Object> mute = runtime::MakeRef<router_test::Mute>();
    ASSERT_EQ(router->AddMessage(mute.get(), w.Handle(), runtime::True), runtime::True);
    ASSERT_EQ(router->AddMessage(late.get(), w.Handle(), runtime::True), runtime::True);

    EXPECT_EQ(win32::SendMessage(w.Handle(), kProbe, 0, 0), OwnAnswer(kProbe));
    EXPECT_EQ(journal, (std::vector<Visit> { { 1, kProbe }, { 2, kProbe }, { 3, kProbe }, { kOwnProcedure, kProbe } }));
    (void)router->DeleteMessage(mute.get(), w.Handle());
}

// How a child control's notification is sent, and whether its entry delivers.
struct ChildRow {
    const char* name;
    win32::UINT uMsg;
    bool fromChild;  // lParam (WM_COMMAND) or hwndFrom (WM_NOTIFY) is the child's handle
    // Takes precedence over fromChild: lParam is 0, so a command names no sender and a
    // notification has no header to read.
    bool nullLParam;
    runtime::Boolean deliver;
    bool childCalled;
};

void PrintTo(const ChildRow& row, std::ostream* os)
{
    *os << row.name;
}

class ChildNotification : public Dispatch, public testing::WithParamInterface<ChildRow> { };

TEST_P(ChildNotification, ReachesTheChildSubscriberFirst)
{
    const ChildRow row = GetParam();
    ASSERT_EQ(router->AddChildMessage(late.get(), child.Handle(), row.deliver), runtime::True);

    // The hooked window itself plays the other sender, since no child entry was added for its
    // handle.
    const win32::HWND sender = row.fromChild ? child.Handle() : w.Handle();
    // The header may live on the stack because SendMessage returns only after the message has been
    // handled; a posted message would outlast it.
    win32::NMHDR header { sender, 123, 456 };
    win32::LPARAM lParam = 0;
    if (!row.nullLParam)
        lParam = row.uMsg == win32::WM_NOTIFY ? reinterpret_cast<win32::LPARAM>(&header) : sender;
    (void)win32::SendMessage(w.Handle(), row.uMsg, 1, lParam);

    // The child's subscriber, tag 3, comes before A and B when it is called. Their calls and the
    // window's follow in all rows, as being a child's message takes nothing away from them.
    std::vector<Visit> expected;
    if (row.childCalled)
        expected.push_back({ 3, row.uMsg });
    expected.insert(expected.end(), { { 1, row.uMsg }, { 2, row.uMsg }, { kOwnProcedure, row.uMsg } });
    EXPECT_EQ(journal, expected);
}

// OtherMessage carries the child's handle in lParam just as a command does, yet expects no child
// call: the message number decides whether a sender is looked for.
INSTANTIATE_TEST_SUITE_P(
    Table, ChildNotification,
    testing::Values(ChildRow { "CommandFromTheChild", win32::WM_COMMAND, true, false, runtime::True, true },
                    ChildRow { "CommandToANonDeliveringEntry", win32::WM_COMMAND, true, false, runtime::False, false },
                    ChildRow { "CommandFromAnotherWindow", win32::WM_COMMAND, false, false, runtime::True, false },
                    ChildRow { "CommandFromAMenu", win32::WM_COMMAND, true, true, runtime::True, false },
                    ChildRow { "NotifyFromTheChild", win32::WM_NOTIFY, true, false, runtime::True, true },
                    ChildRow { "NotifyToANonDeliveringEntry", win32::WM_NOTIFY, true, false, runtime::False, false },
                    ChildRow { "NotifyFromAnotherWindow", win32::WM_NOTIFY, false, false, runtime::True, false },
                    ChildRow { "NotifyWithoutHeader", win32::WM_NOTIFY, true, true, runtime::True, false },
                    ChildRow { "OtherMessage", kProbe, true, false, runtime::True, false }),
    [](const testing::TestParamInfo<ChildRow>& row) { return std::string(row.param.name); });

TEST_F(Dispatch, ASubscriberThatLeavesMovesTheNextOneIntoItsPlace)
{
    ASSERT_EQ(router->AddMessage(late.get(), w.Handle(), runtime::True), runtime::True);
    a->action = [this](CallArguments) {
        (void)router->DeleteMessage(a.get(), w.Handle());
        return Variant {};
    };
    (void)win32::SendMessage(w.Handle(), kProbe, 0, 0);
    // B moved into A's place and was passed over; position 2 is now the late subscriber.
    EXPECT_EQ(journal, (std::vector<Visit> { { 1, kProbe }, { 3, kProbe }, { kOwnProcedure, kProbe } }));

    // The second message shows that B missed a single call and is still subscribed, now ahead of
    // the late subscriber.
    journal.clear();
    (void)win32::SendMessage(w.Handle(), kProbe, 0, 0);
    EXPECT_EQ(journal, (std::vector<Visit> { { 2, kProbe }, { 3, kProbe }, { kOwnProcedure, kProbe } }));
}

TEST_F(Dispatch, PositionsBeyondTheNewCountCallNobody)
{
    // B runs at position 2 and removes A, so the list shrinks from three to two: B, then the late
    // subscriber. The dispatch goes on to position 3, which is now empty, and the late subscriber
    // misses this message although it is still subscribed.
    b->action = [this](CallArguments) {
        (void)router->DeleteMessage(a.get(), w.Handle());
        return Variant {};
    };
    ASSERT_EQ(router->AddMessage(late.get(), w.Handle(), runtime::True), runtime::True);
    (void)win32::SendMessage(w.Handle(), kProbe, 0, 0);
    EXPECT_EQ(journal, (std::vector<Visit> { { 1, kProbe }, { 2, kProbe }, { kOwnProcedure, kProbe } }));
}

TEST_F(Dispatch, ASubscriberAddedDuringADispatchIsCalledFromTheNextMessage)
{
    // The test on the message number keeps A from adding the same subscriber again on kProbe + 1.
    // The new entry takes position 3 while the running dispatch still covers just the two it began
    // with.
    a->action = [this](CallArguments call) {
        if (call.uMsg() == kProbe)
            (void)router->AddMessage(late.get(), w.Handle(), runtime::True);
        return Variant {};
    };
    (void)win32::SendMessage(w.Handle(), kProbe, 0, 0);
    (void)win32::SendMessage(w.Handle(), kProbe + 1, 0, 0);
    EXPECT_EQ(late->Messages(), (std::vector<win32::UINT> { kProbe + 1 }));
}

TEST_F(Dispatch, AMessageSentDuringADispatchGoesStraightToTheWindow)
{
    win32::LRESULT nested = 0;
    // The nested message passes by A and B, so its window entry falls between their visits for the
    // outer one. This holds while a subscriber is being called; a message sent from the window's
    // own procedure does reach subscribers, as the Lifetime tests show.
    a->action = [&](CallArguments call) {
        if (call.uMsg() == kProbe)
            nested = win32::SendMessage(w.Handle(), kProbe + 1, 0, 0);
        return Variant {};
    };
    EXPECT_EQ(win32::SendMessage(w.Handle(), kProbe, 0, 0), OwnAnswer(kProbe));
    EXPECT_EQ(nested, OwnAnswer(kProbe + 1));
    EXPECT_EQ(journal, (std::vector<Visit> { { 1, kProbe }, { kOwnProcedure, kProbe + 1 }, { 2, kProbe },
                                             { kOwnProcedure, kProbe } }));

    // Normal delivery must resume once the outer dispatch is over; a bypass that stayed on would
    // leave A and B out here.
    journal.clear();
    (void)win32::SendMessage(w.Handle(), kProbe + 2, 0, 0);
    EXPECT_EQ(journal, (std::vector<Visit> { { 1, kProbe + 2 }, { 2, kProbe + 2 }, { kOwnProcedure, kProbe + 2 } }));
}

TEST_F(Dispatch, AWindowUnhookedDuringADispatchStillGetsThatMessage)
{
    // Removing both empties the list, so B is not called and the hook comes off in mid-dispatch.
    // The router must still be able to reach the window's procedure afterwards, or the message
    // would be lost.
    a->action = [this](CallArguments) {
        (void)router->DeleteMessage(a.get(), w.Handle());
        (void)router->DeleteMessage(b.get(), w.Handle());
        return Variant {};
    };
    EXPECT_EQ(win32::SendMessage(w.Handle(), kProbe, 0, 0), OwnAnswer(kProbe));
    EXPECT_EQ(journal, (std::vector<Visit> { { 1, kProbe }, { kOwnProcedure, kProbe } }));
    EXPECT_EQ(win32::GetWindowLongPtr(w.Handle(), win32::GWL_WNDPROC), TestWindow::Procedure());

    journal.clear();
    EXPECT_EQ(win32::SendMessage(w.Handle(), kProbe + 1, 0, 0), OwnAnswer(kProbe + 1));
    EXPECT_EQ(journal, (std::vector<Visit> { { kOwnProcedure, kProbe + 1 } }));
}

TEST(RouterWindowProc, AWindowWithoutARouterGetsTheDefaultProcedure)
{
    // The router's procedure is installed directly, without any subscription, so it finds no
    // router to hand the message to.
    const win32::HWND window = win32::CreateWindow(&mdlMessage::RouterWindowProc);
    ASSERT_NE(window, 0);
    EXPECT_EQ(win32::SendMessage(window, kProbe, 1, 2), 0);
    // The default procedure destroys a window that is asked to close.
    (void)win32::SendMessage(window, win32::WM_CLOSE, 0, 0);
    EXPECT_FALSE(win32::IsWindow(window));
}

TEST(ByName, TheRouterAnswersItsOperations)
{
    const auto router = runtime::MakeRef<clsMessage>();
    // 0x1FF is 1 * 256 + 255, so its high byte is 1.
    std::array hibyte { Variant::FromI4(0x1FF) };
    EXPECT_EQ(router->Invoke("HIBYTE", hibyte).ToI4(), 1);
    // 1 * 256 + 1 = 257.
    std::array makeword { Variant::FromI4(1), Variant::FromI4(1) };
    EXPECT_EQ(router->Invoke("MAKEWORD", makeword).ToI4(), 257);
    // A high word of 32768 would give 32768 * 65536 = 2^31, one more than a signed 32-bit result
    // can hold.
    std::array makelong { Variant::FromI4(0), Variant::FromI4(32768) };
    try {
        (void)router->Invoke("MAKELONG", makelong);
        ADD_FAILURE() << "MAKELONG of a high word out of range must overflow";
    } catch (const runtime::RuntimeError& error) {
        EXPECT_EQ(error.Number(), runtime::ErrorNumber::Overflow);
    }

    TestWindow w;
    const auto subscriber = runtime::MakeRef<Subscriber>();
    std::array add { Variant::FromObject(subscriber), Variant::FromI4(w.Handle()), Variant::FromBoolean(runtime::True) };
    EXPECT_EQ(router->Invoke("AddMessage", add).ToBoolean(), runtime::True);
    std::array<Variant, 0> none {};
    EXPECT_EQ(router->Invoke("MessageCount", none).ToI4(), 1);
    std::array find { Variant::FromI4(w.Handle()) };
    // For a hooked window the lookup gives the router itself; once the last subscriber has gone,
    // the same call gives an empty Variant.
    EXPECT_EQ(router->Invoke("MessageClass", find).AsObject(), router.get());
    std::array remove { Variant::FromObject(subscriber), Variant::FromI4(w.Handle()) };
    EXPECT_EQ(router->Invoke("DeleteMessage", remove).ToBoolean(), runtime::True);
    EXPECT_TRUE(router->Invoke("MessageClass", find).IsEmpty());
    // The local reference is the one left: the hook's went with the last subscriber, and those in
    // the returned Variants ended with their expressions.
    EXPECT_EQ(router->RefCount(), 1);

    try {
        (void)router->Invoke("CopyObject", none);
        // Reached when the call raises nothing, which would otherwise let the test pass unnoticed.
        ADD_FAILURE() << "CopyObject is not offered by name";
    } catch (const runtime::RuntimeError& error) {
        EXPECT_EQ(error.Number(), runtime::ErrorNumber::ObjectDoesNotSupportMethod);
    }
}

}

}  // namespace pondmark
