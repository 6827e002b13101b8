// What the router traps it reports: a subscriber's failure goes to the run time's error report
// service, once per failed call, naming the window and the message, while the other
// subscribers and the window's own procedure get the message as usual. A subscriber that does
// not answer CallBackWindow at all is passed over without a report.

#include "message_router/clsMessage.h"

#include "message_router/MessageSubscriber.h"
#include "platform/runtime/ErrorReport.h"
#include "platform/runtime/Object.h"
#include "platform/runtime/RuntimeError.h"
#include "platform/runtime/Variant.h"
#include "platform/win32/MessageQueue.h"
#include "platform/win32/Window.h"
#include "RouterTestSupport.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <cstdio>
#include <functional>
#include <memory>
#include <ostream>
#include <span>
#include <stdexcept>
#include <string>
#include <utility>
#include <vector>

namespace pondmark {

namespace {

using router_test::CallArguments;
using router_test::OwnAnswer;
using router_test::Subscriber;
using router_test::TestWindow;
using runtime::Variant;

constexpr win32::UINT kProbe = win32::WM_USER + 300;

// A subscriber that declares CallBackWindow, for the router's direct call.
class TypedSubscriber final : public runtime::Object, public MessageSubscriber {
public:
    std::function<void()> fail;
    int calls { 0 };

    std::int32_t CallBackWindow(win32::HWND&, win32::UINT&, win32::WPARAM&, win32::LPARAM&, runtime::Boolean&) override
    {
        ++calls;
        if (fail)
            fail();
        return 0;
    }

private:
    ~TypedSubscriber() override = default;
};

std::string Hex(win32::HWND window)
{
    char text[16];
    (void)std::snprintf(text, sizeof text, "0x%X", static_cast<unsigned>(window));
    return text;
}

std::string SubscriberPlace(win32::HWND window, win32::UINT message)
{
    return "CallBackWindow of a subscriber of window " + Hex(window) + ", message " + std::to_string(message);
}

// A hooked window with a first subscriber and a last one around the one under test, and the
// error report service replaced by a recorder.
class TrapReport : public testing::Test {
protected:
    void SetUp() override
    {
        m_previous = runtime::SetErrorReportService(reports);
        ASSERT_EQ(router->AddMessage(first.get(), w.Handle(), runtime::True), runtime::True);
    }
    void TearDown() override
    {
        if (middle)
            (void)router->DeleteMessage(middle.get(), w.Handle());
        (void)router->DeleteMessage(first.get(), w.Handle());
        (void)router->DeleteMessage(last.get(), w.Handle());
        (void)router->DeleteChildMessage(nullptr, child.Handle());
        (void)runtime::SetErrorReportService(m_previous);
    }
    // Subscribes `subscriber` as the middle one, then the last subscriber after it.
    void SubscribeBetween(runtime::Ref<runtime::Object> subscriber)
    {
        middle = std::move(subscriber);
        ASSERT_EQ(router->AddMessage(middle.get(), w.Handle(), runtime::True), runtime::True);
        ASSERT_EQ(router->AddMessage(last.get(), w.Handle(), runtime::True), runtime::True);
    }

    std::shared_ptr<runtime::RecordingErrorReport> reports = std::make_shared<runtime::RecordingErrorReport>();
    runtime::Ref<clsMessage> router = runtime::MakeRef<clsMessage>();
    TestWindow w;
    TestWindow child;
    runtime::Ref<Subscriber> first = runtime::MakeRef<Subscriber>();
    runtime::Ref<Subscriber> last = runtime::MakeRef<Subscriber>();
    // Outlives its subscription, which TearDown removes.
    runtime::Ref<runtime::Object> middle;

private:
    std::shared_ptr<runtime::ErrorReportService> m_previous;
};

// How the subscriber in the middle fails, and what its report says.
struct FailureRow {
    const char* name;
    // Exactly one of these makes the middle subscriber: by name, typed, or one that answers
    // no operation at all (both empty).
    Subscriber::Action byName;
    std::function<void()> typedFailure;
    bool reported;
    std::int32_t number;
    std::string description;
};

void PrintTo(const FailureRow& row, std::ostream* os)
{
    *os << row.name;
}

class SubscriberFailure : public TrapReport, public testing::WithParamInterface<FailureRow> { };

TEST_P(SubscriberFailure, IsReportedOnceAndTheMessageGoesOn)
{
    const FailureRow& row = GetParam();
    if (row.byName) {
        auto byName = runtime::MakeRef<Subscriber>();
        byName->action = row.byName;
        SubscribeBetween(byName);
    } else if (row.typedFailure) {
        auto typed = runtime::MakeRef<TypedSubscriber>();
        typed->fail = row.typedFailure;
        SubscribeBetween(typed);
    } else {
        SubscribeBetween(runtime::MakeRef<router_test::Mute>());
    }

    EXPECT_EQ(win32::SendMessage(w.Handle(), kProbe, 1, 2), OwnAnswer(kProbe));
    EXPECT_EQ(first->Messages(), std::vector<win32::UINT> { kProbe });
    EXPECT_EQ(last->Messages(), std::vector<win32::UINT> { kProbe }) << "the subscriber after it";
    EXPECT_EQ(w.Messages(), std::vector<win32::UINT> { kProbe }) << "the window's own procedure";

    const auto recorded = reports->Reports();
    ASSERT_EQ(recorded.size(), row.reported ? 1u : 0u);
    if (!row.reported)
        return;
    EXPECT_EQ(recorded[0].where, SubscriberPlace(w.Handle(), kProbe));
    EXPECT_EQ(recorded[0].number, row.number);
    EXPECT_EQ(recorded[0].description, row.description);
    EXPECT_TRUE(recorded[0].exception);
}

INSTANTIATE_TEST_SUITE_P(
    Table, SubscriberFailure,
    testing::Values(
        FailureRow { "RunTimeError",
                     [](CallArguments) -> Variant { runtime::Raise(runtime::ErrorNumber::InvalidProcedureCall); }, {},
                     true, 5, "Invalid procedure call or argument" },
        FailureRow { "StdException", [](CallArguments) -> Variant { throw std::runtime_error("boom"); }, {}, true, 0,
                     "boom" },
        FailureRow { "OtherException", [](CallArguments) -> Variant { throw 42; }, {}, true, 0,
                     "an exception that is no std::exception" },
        FailureRow { "ResultDoesNotConvert", [](CallArguments) { return Variant::FromText(u"seven"); }, {}, true, 13,
                     "Type mismatch" },
        FailureRow { "ArgumentDoesNotConvert",
                     [](CallArguments call) {
                         call.raw[3] = Variant::FromText(u"not a number");
                         return Variant {};
                     },
                     {}, true, 13, "Type mismatch" },
        FailureRow { "FailsAfterSpoilingAnArgument",
                     [](CallArguments call) -> Variant {
                         call.raw[1] = Variant::FromText(u"not a number");
                         runtime::Raise(runtime::ErrorNumber::Overflow);
                     },
                     {}, true, 6, "Overflow" },
        FailureRow { "AnOperationItCallsIsMissing",
                     [](CallArguments) -> Variant {
                         const runtime::Ref<runtime::Object> other = runtime::MakeRef<router_test::Mute>();
                         return runtime::CallByName(other.get(), "Other", {});
                     },
                     {}, true, 438, "Object doesn't support this property or method: Other" },
        FailureRow { "NoCallBackWindowAtAll", {}, {}, false, 0, "" },
        FailureRow { "TypedRunTimeError", {}, [] { runtime::Raise(runtime::ErrorNumber::Overflow); }, true, 6,
                     "Overflow" },
        FailureRow { "TypedStdException", {}, [] { throw std::logic_error("typed"); }, true, 0, "typed" }),
    [](const testing::TestParamInfo<FailureRow>& row) { return std::string(row.param.name); });

TEST_F(TrapReport, EachFailedMessageIsReportedSentOrPosted)
{
    const auto failing = runtime::MakeRef<Subscriber>();
    failing->action = [](CallArguments) -> Variant { throw std::runtime_error("every time"); };
    SubscribeBetween(failing);

    (void)win32::SendMessage(w.Handle(), kProbe, 0, 0);
    ASSERT_EQ(win32::PostMessage(w.Handle(), kProbe + 1, 0, 0), win32::TRUE);
    EXPECT_EQ(router_test::PumpWaiting(), 1);

    const auto recorded = reports->Reports();
    ASSERT_EQ(recorded.size(), 2u);
    EXPECT_EQ(recorded[0].where, SubscriberPlace(w.Handle(), kProbe));
    EXPECT_EQ(recorded[1].where, SubscriberPlace(w.Handle(), kProbe + 1));
    EXPECT_EQ(last->Messages(), (std::vector<win32::UINT> { kProbe, kProbe + 1 }));
    EXPECT_EQ(w.Messages(), (std::vector<win32::UINT> { kProbe, kProbe + 1 }));
}

TEST_F(TrapReport, AChildSubscribersFailureIsReportedAndTheListStillGetsTheCommand)
{
    const auto failing = runtime::MakeRef<Subscriber>();
    failing->action = [](CallArguments) -> Variant { runtime::Raise(runtime::ErrorNumber::SubscriptOutOfRange); };
    middle = failing;
    ASSERT_EQ(router->AddChildMessage(failing.get(), child.Handle(), runtime::True), runtime::True);

    (void)win32::SendMessage(w.Handle(), win32::WM_COMMAND, 1, child.Handle());

    const auto recorded = reports->Reports();
    ASSERT_EQ(recorded.size(), 1u);
    EXPECT_EQ(recorded[0].where, SubscriberPlace(w.Handle(), win32::WM_COMMAND));
    EXPECT_EQ(recorded[0].number, 9);
    EXPECT_EQ(first->Messages(), std::vector<win32::UINT> { win32::WM_COMMAND });
    EXPECT_EQ(w.Messages(), std::vector<win32::UINT> { win32::WM_COMMAND });
}

TEST_F(TrapReport, TheReplacedProceduresFailureIsReportedAndGoesNoFurther)
{
    // The window outlives the test's body (it is destroyed after TearDown): the lambda holds
    // all it uses.
    w.onMessage = [failOnce = true](const router_test::Seen&) mutable {
        if (std::exchange(failOnce, false))
            throw std::runtime_error("the window's own failure");
    };

    EXPECT_EQ(win32::SendMessage(w.Handle(), kProbe, 0, 0), 0);
    EXPECT_EQ(win32::SendMessage(w.Handle(), kProbe + 1, 0, 0), OwnAnswer(kProbe + 1)) << "the next message";

    const auto recorded = reports->Reports();
    ASSERT_EQ(recorded.size(), 1u);
    EXPECT_EQ(recorded[0].where,
              "the window procedure of window " + Hex(w.Handle()) + " that its router replaced, message " +
                  std::to_string(kProbe));
    EXPECT_EQ(recorded[0].description, "the window's own failure");
    EXPECT_EQ(first->Messages(), (std::vector<win32::UINT> { kProbe, kProbe + 1 }));
}

}

}  // namespace pondmark
