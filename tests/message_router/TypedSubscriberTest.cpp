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
#include <string_view>
#include <vector>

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

    Action action;
    int directCalls { 0 };
    int callsByName { 0 };

    std::int32_t CallBackWindow(win32::HWND& hWnd, win32::UINT& uMsg, win32::WPARAM& wParam, win32::LPARAM& lParam,
                                runtime::Boolean& booReturn) override
    {
        ++directCalls;
        m_journal.push_back(Visit { kTag, uMsg });
        return action ? action(hWnd, uMsg, wParam, lParam, booReturn) : 0;
    }

    runtime::Variant Invoke(std::string_view name, std::span<runtime::Variant> arguments) override
    {
        if (name != "CallBackWindow")
            return runtime::Object::Invoke(name, arguments);
        ++callsByName;
        m_journal.push_back(Visit { kTag, static_cast<win32::UINT>(arguments[1].ToI8()) });
        return Variant {};
    }

    static constexpr int kTag = 7;

private:
    ~TypedSubscriber() override = default;
    std::vector<Visit>& m_journal;
};

// A hooked window whose first subscriber is typed and whose second, B (tag 2), is called by name.
class TypedDispatch : public testing::Test {
protected:
    void SetUp() override
    {
        w.journal = &journal;
        ASSERT_EQ(router->AddMessage(typed.get(), w.Handle(), runtime::True), runtime::True);
        ASSERT_EQ(router->AddMessage(b.get(), w.Handle(), runtime::True), runtime::True);
    }
    void TearDown() override
    {
        (void)router->DeleteMessage(typed.get(), w.Handle());
        (void)router->DeleteMessage(b.get(), w.Handle());
        (void)router->DeleteChildMessage(nullptr, child.Handle());
    }

    std::vector<Visit> journal;
    runtime::Ref<clsMessage> router = runtime::MakeRef<clsMessage>();
    TestWindow w;
    TestWindow child;
    runtime::Ref<TypedSubscriber> typed = runtime::MakeRef<TypedSubscriber>(journal);
    runtime::Ref<Subscriber> b = runtime::MakeRef<Subscriber>(&journal, 2);
};

TEST_F(TypedDispatch, IsCalledDirectlyInItsPlaceAndItsChangesReachTheRest)
{
    typed->action = [](win32::HWND&, win32::UINT& uMsg, win32::WPARAM& wParam, win32::LPARAM& lParam,
                       runtime::Boolean&) {
        uMsg += 1;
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
    EXPECT_EQ(win32::SendMessage(w.Handle(), kProbe, 0, 0), 0) << "B's Empty is the latest completed result";
    ASSERT_EQ(b->seen.size(), 1U);
    EXPECT_EQ(b->seen[0].booReturn, runtime::True);
    EXPECT_TRUE(w.seen.empty());

    b->action = [](CallArguments) -> Variant { runtime::Raise(runtime::ErrorNumber::InvalidProcedureCall); };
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
        return 99;
    };

    EXPECT_EQ(win32::SendMessage(w.Handle(), kProbe, 0, 0), 0) << "B's Empty is the latest completed result";
    ASSERT_EQ(b->seen.size(), 1U);
    EXPECT_EQ(b->seen[0].uMsg, kProbe + 9);

    b->action = [](CallArguments) -> Variant { throw std::runtime_error("B fails too"); };
    EXPECT_EQ(win32::SendMessage(w.Handle(), kProbe, 0, 0), 11);
    (void)router->DeleteMessage(first.get(), w.Handle());
}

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
    EXPECT_EQ(journal, (std::vector<Visit> { { TypedSubscriber::kTag, win32::WM_COMMAND },
                                             { TypedSubscriber::kTag, win32::WM_COMMAND },
                                             { 2, win32::WM_COMMAND },
                                             { kOwnProcedure, win32::WM_COMMAND } }));
}

TEST_F(TypedDispatch, LeavingDuringItsCallMovesTheNextOneIntoItsPlace)
{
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
