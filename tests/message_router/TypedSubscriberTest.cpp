#include "message_router/clsMessage.h"

#include "message_router/MessageSubscriber.h"
#include "platform/runtime/Object.h"
#include "platform/runtime/RuntimeError.h"
#include "platform/runtime/Variant.h"
#include "platform/win32/Window.h"
#include "RouterTestSupport.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <functional>
#include <span>
#include <stdexcept>
#include <string>
#include <string_view>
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

constexpr win32::UINT kProbe = win32::WM_USER + 200;

// A subscriber that declares CallBackWindow statically and also answers it by name, counting
// each way it is reached, so a test can tell which one the router took.
class TypedSubscriber final : public runtime::Object, public MessageSubscriber {
public:
    using Action = std::function<std::int32_t(win32::HWND&, win32::UINT&, win32::WPARAM&, win32::LPARAM&,
                                              runtime::Boolean&)>;

    explicit TypedSubscriber(std::vector<Visit>& journal) : m_journal(journal) { }

    // Gets the very references that CallBackWindow received, so what it writes to them is what
    // later subscribers see. Left empty, the call answers 0 and changes nothing.
    Action action;
    int directCalls { 0 };
    int callsByName { 0 };
    // What MessagesActedOn answers; read when the subscriber is first subscribed.
    std::vector<win32::UINT> actedOn;

    // The span views the vector's own storage, so actedOn must not be resized while a span from
    // here is still in use.
    [[nodiscard]] std::span<const win32::UINT> MessagesActedOn() const noexcept override { return actedOn; }

    std::int32_t CallBackWindow(win32::HWND& hWnd, win32::UINT& uMsg, win32::WPARAM& wParam, win32::LPARAM& lParam,
                                runtime::Boolean& booReturn) override
    {
        ++directCalls;
        // Recorded before action runs, so the journal holds the message as it arrived, not as
        // action rewrites it.
        m_journal.push_back(Visit { kTag, uMsg });
        return action ? action(hWnd, uMsg, wParam, lParam, booReturn) : 0;
    }

    runtime::Variant Invoke(std::string_view name, std::span<runtime::Variant> arguments) override
    {
        // Other names go to the base class and leave the counter and the journal untouched.
        if (name != "CallBackWindow")
            return runtime::Object::Invoke(name, arguments);
        ++callsByName;
        // The arguments by name keep the parameter order of CallBackWindow: index 1 is uMsg and
        // index 4 is booReturn.
        m_journal.push_back(Visit { kTag, static_cast<win32::UINT>(arguments[1].ToI8()) });
        return Variant {};
    }

    // Differs from the tags 1 and 2 given to the by-name subscribers. Two typed subscribers in one
    // test share it and are told apart by their counters.
    static constexpr int kTag = 7;

private:
    // Private, so code outside cannot put one on the stack or delete it through this type; its
    // lifetime is left to the reference count.
    ~TypedSubscriber() override = default;
    std::vector<Visit>& m_journal;
};

// A hooked window whose first subscriber is typed and whose second, B (tag 2), is called by name.
class TypedDispatch : public testing::Test {
protected:
    void SetUp() override
    {
        // The window's own procedure writes to the same journal, which lets one comparison cover
        // the whole path of a message.
        w.journal = &journal;
        ASSERT_EQ(router->AddMessage(typed.get(), w.Handle(), runtime::True), runtime::True);
        ASSERT_EQ(router->AddMessage(b.get(), w.Handle(), runtime::True), runtime::True);
    }
    // The results are dropped because a test may already have removed an entry, as the one in
    // which typed deletes itself does.
    void TearDown() override
    {
        (void)router->DeleteMessage(typed.get(), w.Handle());
        (void)router->DeleteMessage(b.get(), w.Handle());
        (void)router->DeleteChildMessage(nullptr, child.Handle());
    }

    // Declared first, so it is destroyed last: the window and both subscribers below keep a
    // pointer or reference to it.
    std::vector<Visit> journal;
    runtime::Ref<clsMessage> router = runtime::MakeRef<clsMessage>();
    TestWindow w;
    TestWindow child;
    runtime::Ref<TypedSubscriber> typed = runtime::MakeRef<TypedSubscriber>(journal);
    runtime::Ref<Subscriber> b = runtime::MakeRef<Subscriber>(&journal, 2);
};

TEST_F(TypedDispatch, IsCalledDirectlyInItsPlaceAndItsChangesReachTheRest)
{
    // Leaves the flag alone, so the message travels on and the returned 3 gives way to the answer
    // of the window's procedure.
    typed->action = [](win32::HWND&, win32::UINT& uMsg, win32::WPARAM& wParam, win32::LPARAM& lParam,
                       runtime::Boolean&) {
        uMsg += 1;
        // All bits set here, and a negative lParam below, would expose a value that is narrowed or
        // loses its sign on its way into the arguments by name.
        wParam = ~win32::WPARAM { 0 };
        lParam = -77;
        return 3;
    };
    EXPECT_EQ(win32::SendMessage(w.Handle(), kProbe, 1, 2), OwnAnswer(kProbe + 1));

    EXPECT_EQ(typed->directCalls, 1);
    EXPECT_EQ(typed->callsByName, 0);
    EXPECT_EQ(journal, (std::vector<Visit> { { TypedSubscriber::kTag, kProbe }, { 2, kProbe + 1 },
                                             { kOwnProcedure, kProbe + 1 } }));
    ASSERT_EQ(b->seen.size(), 1U);
    EXPECT_EQ(b->seen[0].wParam, ~win32::WPARAM { 0 });
    EXPECT_EQ(b->seen[0].lParam, -77);
    ASSERT_EQ(w.seen.size(), 1U);
    EXPECT_EQ(w.seen[0].lParam, -77);
}

TEST_F(TypedDispatch, ItsResultAndFlagDecideAsByName)
{
    typed->action = [](win32::HWND&, win32::UINT&, win32::WPARAM&, win32::LPARAM&, runtime::Boolean& booReturn) {
        booReturn = runtime::True;
        return 5;
    };
    // Typed answers 5, then B completes with Empty, which counts as 0 and replaces the 5. The flag
    // that typed set reaches B and still keeps the message from the window.
    EXPECT_EQ(win32::SendMessage(w.Handle(), kProbe, 0, 0), 0) << "B's Empty is the latest completed result";
    ASSERT_EQ(b->seen.size(), 1U);
    EXPECT_EQ(b->seen[0].booReturn, runtime::True);
    EXPECT_TRUE(w.seen.empty());

    b->action = [](CallArguments) -> Variant { runtime::Raise(runtime::ErrorNumber::InvalidProcedureCall); };
    // B now raises and so completes no result, which leaves the 5 from typed as the latest one.
    EXPECT_EQ(win32::SendMessage(w.Handle(), kProbe, 0, 0), 5);
}

// A typed call that fails after changing its arguments: the changes count, the result does not.
struct FailureRow {
    const char* name;
    std::function<void()> fail;
};

class TypedFailure : public TypedDispatch, public testing::WithParamInterface<FailureRow> { };

TEST_P(TypedFailure, IsTrappedAndWhatItWroteStillCounts)
{
    (void)router->DeleteMessage(b.get(), w.Handle());
    // The fixture has already added typed and b, so both are taken out and added again to put this
    // one ahead. The order becomes first, typed, b.
    const runtime::Ref<Subscriber> first = runtime::MakeRef<Subscriber>(&journal, 1);
    first->action = [](CallArguments call) {
        call.raw[4] = Variant::FromBoolean(runtime::True);
        return Variant::FromI4(11);
    };
    (void)router->DeleteMessage(typed.get(), w.Handle());
    ASSERT_EQ(router->AddMessage(first.get(), w.Handle(), runtime::True), runtime::True);
    ASSERT_EQ(router->AddMessage(typed.get(), w.Handle(), runtime::True), runtime::True);
    ASSERT_EQ(router->AddMessage(b.get(), w.Handle(), runtime::True), runtime::True);
    typed->action = [fail = GetParam().fail](win32::HWND&, win32::UINT& uMsg, win32::WPARAM&, win32::LPARAM&,
                                             runtime::Boolean&) -> std::int32_t {
        uMsg = kProbe + 9;
        fail();
        // Reached only if fail returns. The 99 would then replace the 11 in the second send below,
        // where B gives no result either.
        return 99;
    };

    EXPECT_EQ(win32::SendMessage(w.Handle(), kProbe, 0, 0), 0) << "B's Empty is the latest completed result";
    ASSERT_EQ(b->seen.size(), 1U);
    EXPECT_EQ(b->seen[0].uMsg, kProbe + 9);

    b->action = [](CallArguments) -> Variant { throw std::runtime_error("B fails too"); };
    // Typed and B both fail, so the last completed result is the 11 of the first subscriber.
    EXPECT_EQ(win32::SendMessage(w.Handle(), kProbe, 0, 0), 11);
    (void)router->DeleteMessage(first.get(), w.Handle());
}

// One row raises the runtime's own error and the other a plain standard exception, since the
// router has to trap both kinds.
INSTANTIATE_TEST_SUITE_P(
    Table, TypedFailure,
    testing::Values(FailureRow { "RunTimeError", [] { runtime::Raise(runtime::ErrorNumber::Overflow); } },
                    FailureRow { "OtherException", [] { throw std::logic_error("not a run-time error"); } }),
    [](const testing::TestParamInfo<FailureRow>& row) { return std::string(row.param.name); });

TEST_F(TypedDispatch, AsAChildSubscriberItIsCalledDirectlyFirst)
{
    const runtime::Ref<TypedSubscriber> childSubscriber = runtime::MakeRef<TypedSubscriber>(journal);
    ASSERT_EQ(router->AddChildMessage(childSubscriber.get(), child.Handle(), runtime::True), runtime::True);
    (void)win32::SendMessage(w.Handle(), win32::WM_COMMAND, 1, child.Handle());

    EXPECT_EQ(childSubscriber->directCalls, 1);
    EXPECT_EQ(childSubscriber->callsByName, 0);
    // Two visits carry tag 7, one for each typed subscriber; b and the window's own procedure
    // follow.
    EXPECT_EQ(journal, (std::vector<Visit> { { TypedSubscriber::kTag, win32::WM_COMMAND },
                                             { TypedSubscriber::kTag, win32::WM_COMMAND },
                                             { 2, win32::WM_COMMAND },
                                             { kOwnProcedure, win32::WM_COMMAND } }));
}

// A typed subscriber that declares the messages it acts on, after a first subscriber (by name)
// that keeps the message with the result 11: for a message it does not act on it is not called,
// and the dispatch goes on as its call would have, with 0 as the latest result.
struct ActedOnRow {
    const char* name;
    std::vector<win32::UINT> actedOn;
    win32::UINT sent;
    // What the first subscriber turns the message into (0: it leaves it).
    win32::UINT firstChangesTo;
    // The first subscriber withdraws the typed one, which is then passed over.
    bool firstWithdrawsIt;
    // Needed beside result, because a call that is made and a call that is skipped by declaration
    // both give 0.
    bool called;
    win32::LRESULT result;
};

class TypedActedOn : public testing::TestWithParam<ActedOnRow> { };

TEST_P(TypedActedOn, AMessageItDoesNotActOnIsAnsweredWithoutTheCall)
{
    const ActedOnRow& row = GetParam();
    std::vector<Visit> journal;
    TestWindow w;
    const auto router = runtime::MakeRef<clsMessage>();
    const auto first = runtime::MakeRef<Subscriber>(&journal, 1);
    const auto typed = runtime::MakeRef<TypedSubscriber>(journal);
    // Has to be set before AddMessage, since the declaration is read when the subscriber is first
    // subscribed.
    typed->actedOn = row.actedOn;
    first->action = [&row, &typed](CallArguments call) {
        if (row.firstChangesTo != 0)
            call.raw[1] = Variant::FromI8(row.firstChangesTo);
        if (row.firstWithdrawsIt)
            clsMessage::Withdraw(typed.get());
        // Keeps the message from the window, so the answer comes from the subscribers alone.
        call.raw[4] = Variant::FromBoolean(runtime::True);
        return Variant::FromI4(11);
    };
    ASSERT_EQ(router->AddMessage(first.get(), w.Handle(), runtime::True), runtime::True);
    ASSERT_EQ(router->AddMessage(typed.get(), w.Handle(), runtime::True), runtime::True);

    EXPECT_EQ(win32::SendMessage(w.Handle(), row.sent, 0, 0), row.result);
    EXPECT_EQ(typed->directCalls, row.called ? 1 : 0);
    EXPECT_EQ(typed->callsByName, 0);
    EXPECT_TRUE(w.seen.empty()) << "the first subscriber kept the message";
    (void)router->DeleteMessage(first.get(), w.Handle());
    (void)router->DeleteMessage(typed.get(), w.Handle());
}

// Five declared numbers without kProbe + 1 among them still lead to a call, just as an empty
// declaration does. The declaration is held against the number as the first subscriber left it:
// kProbe is sent, but kProbe + 9 is matched. A withdrawn subscriber adds no result, not even the 0
// of a skipped call, so the 11 stands.
const std::vector<ActedOnRow> kActedOnRows {
    { "ActsOnIt", { kProbe }, kProbe, 0, false, true, 0 },
    { "DoesNotActOnIt", { kProbe }, kProbe + 1, 0, false, false, 0 },
    { "DeclaresNothing", {}, kProbe + 1, 0, false, true, 0 },
    { "DeclaresMoreThanTheMost", { 1, 2, 3, 4, 5 }, kProbe + 1, 0, false, true, 0 },
    { "ActsOnWhatTheFirstTurnedItInto", { kProbe + 9 }, kProbe, kProbe + 9, false, true, 0 },
    { "WithdrawnItIsPassedOver", { kProbe }, kProbe + 1, 0, true, false, 11 },
};

INSTANTIATE_TEST_SUITE_P(Table, TypedActedOn, testing::ValuesIn(kActedOnRows),
                         [](const testing::TestParamInfo<ActedOnRow>& row) { return std::string(row.param.name); });

TEST_F(TypedDispatch, LeavingDuringItsCallMovesTheNextOneIntoItsPlace)
{
    // Deleting its own entry moves b into the place just handled, and the dispatch goes on with
    // the place after it. So b misses this message and gets the next one, while typed stays at one
    // call.
    typed->action = [this](win32::HWND&, win32::UINT&, win32::WPARAM&, win32::LPARAM&, runtime::Boolean&) {
        (void)router->DeleteMessage(typed.get(), w.Handle());
        return 0;
    };
    (void)win32::SendMessage(w.Handle(), kProbe, 0, 0);
    EXPECT_TRUE(b->seen.empty());
    (void)win32::SendMessage(w.Handle(), kProbe, 0, 0);
    EXPECT_EQ(b->seen.size(), 1U);
    EXPECT_EQ(typed->directCalls, 1);
}

}

}  // namespace pondmark
