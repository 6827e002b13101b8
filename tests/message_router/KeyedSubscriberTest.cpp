#include "message_router/clsMessage.h"

#include "message_router/MessageSubscriber.h"
#include "platform/runtime/Object.h"
#include "platform/runtime/Variant.h"
#include "platform/win32/Window.h"
#include "RouterTestSupport.h"

#include <gtest/gtest.h>

#include <array>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <optional>
#include <span>
#include <vector>

// Subscribers keyed on a message: the router calls each only for the wParam it has named, among
// thousands on one window, and everything else a subscriber observes stays as it is without
// keys: the order of those called, the results, and what removals during a dispatch do.

namespace pondmark {

namespace {

using router_test::kOwnProcedure;
using router_test::OwnAnswer;
using router_test::Subscriber;
using router_test::TestWindow;
using router_test::Visit;
using runtime::Variant;

constexpr win32::UINT kKeyed = win32::WM_USER + 300;
constexpr win32::UINT kOther = win32::WM_USER + 301;

// A typed subscriber that acts on kKeyed only, keyed, and records its calls in a shared journal
// under its tag.
class Keyed final : public runtime::Object, public MessageSubscriber {
public:
    Keyed(std::vector<Visit>& journal, int tag) : m_journal(journal), m_tag(tag) { }

    int calls { 0 };
    std::function<std::int32_t(runtime::Boolean& booReturn)> action;

    [[nodiscard]] std::span<const win32::UINT> MessagesActedOn() const noexcept override { return kActedOn; }
    [[nodiscard]] std::span<const win32::UINT> MessagesKeyed() const noexcept override { return kActedOn; }

    std::int32_t CallBackWindow(win32::HWND&, win32::UINT& uMsg, win32::WPARAM&, win32::LPARAM&,
                                runtime::Boolean& booReturn) override
    {
        ++calls;
        m_journal.push_back(Visit { m_tag, uMsg });
        return action ? action(booReturn) : 0;
    }

private:
    static constexpr std::array<win32::UINT, 1> kActedOn { kKeyed };
    ~Keyed() override = default;
    std::vector<Visit>& m_journal;
    int m_tag;
};

class KeyedDispatch : public testing::Test {
protected:
    void TearDown() override
    {
        for (const auto& subscriber : keyed)
            (void)router->DeleteMessage(subscriber.get(), w.Handle());
        for (const auto& subscriber : plain)
            (void)router->DeleteMessage(subscriber.get(), w.Handle());
    }

    // `count` keyed subscribers with the keys 1000 + their index, tagged by their index.
    void AddKeyed(std::size_t count)
    {
        for (std::size_t index = 0; index < count; ++index) {
            const auto tag = static_cast<int>(keyed.size());
            auto subscriber = runtime::MakeRef<Keyed>(journal, tag);
            ASSERT_EQ(router->AddMessage(subscriber.get(), w.Handle(), runtime::True), runtime::True);
            router->SetKey(subscriber.get(), kKeyed, KeyOf(tag));
            keyed.push_back(std::move(subscriber));
        }
    }
    // A subscriber that acts on every message, tagged -2 - its index.
    void AddPlain()
    {
        auto subscriber = runtime::MakeRef<Subscriber>(&journal, -2 - static_cast<int>(plain.size()));
        ASSERT_EQ(router->AddMessage(subscriber.get(), w.Handle(), runtime::True), runtime::True);
        plain.push_back(std::move(subscriber));
    }
    [[nodiscard]] static win32::WPARAM KeyOf(int tag) noexcept { return 1000 + static_cast<win32::WPARAM>(tag); }
    [[nodiscard]] int TotalKeyedCalls() const
    {
        int total = 0;
        for (const auto& subscriber : keyed)
            total += subscriber->calls;
        return total;
    }

    std::vector<Visit> journal;
    runtime::Ref<clsMessage> router = runtime::MakeRef<clsMessage>();
    TestWindow w;
    std::vector<runtime::Ref<Keyed>> keyed;
    std::vector<runtime::Ref<Subscriber>> plain;
};

TEST_F(KeyedDispatch, AmongThousandsOnlyTheOneWithTheKeyIsCalledInItsPlace)
{
    AddPlain();
    AddKeyed(1500);
    AddPlain();
    AddKeyed(1500);
    w.journal = &journal;

    for (const int tag : { 0, 1499, 1500, 2999 }) {
        journal.clear();
        EXPECT_EQ(win32::SendMessage(w.Handle(), kKeyed, KeyOf(tag), 0), OwnAnswer(kKeyed));
        const std::vector<Visit> expected = tag < 1500
            ? std::vector<Visit> { { -2, kKeyed }, { tag, kKeyed }, { -3, kKeyed }, { kOwnProcedure, kKeyed } }
            : std::vector<Visit> { { -2, kKeyed }, { -3, kKeyed }, { tag, kKeyed }, { kOwnProcedure, kKeyed } };
        EXPECT_EQ(journal, expected) << "key of " << tag;
    }
    EXPECT_EQ(TotalKeyedCalls(), 4);

    // A message it is not keyed on, and does not act on, reaches none of them.
    journal.clear();
    EXPECT_EQ(win32::SendMessage(w.Handle(), kOther, KeyOf(7), 0), OwnAnswer(kOther));
    EXPECT_EQ(journal, (std::vector<Visit> { { -2, kOther }, { -3, kOther }, { kOwnProcedure, kOther } }));
}

TEST_F(KeyedDispatch, ANewKeyTakesOverAndNoKeyTakesNothing)
{
    AddKeyed(3);
    router->SetKey(keyed[1].get(), kKeyed, 42);
    router->SetKey(keyed[2].get(), kKeyed, std::nullopt);

    (void)win32::SendMessage(w.Handle(), kKeyed, 42, 0);
    (void)win32::SendMessage(w.Handle(), kKeyed, KeyOf(0), 0);
    EXPECT_EQ(keyed[0]->calls, 1);
    EXPECT_EQ(keyed[1]->calls, 1);
    EXPECT_EQ(keyed[2]->calls, 0);
}

// A key set where the router did not see it (on another thread) leaves the router with a
// wParam that no key names: every keyed subscriber is then called, in order, so the one whose
// key it is still gets its message.
TEST_F(KeyedDispatch, AWParamThatNoKeyNamesReachesEveryKeyedSubscriber)
{
    AddPlain();
    AddKeyed(3);
    (void)win32::SendMessage(w.Handle(), kKeyed, 5, 0);
    EXPECT_EQ(journal, (std::vector<Visit> { { -2, kKeyed }, { 0, kKeyed }, { 1, kKeyed }, { 2, kKeyed } }));
}

// The result is the last subscriber's, as without keys: a subscriber after the one called that
// does not act on the message answers 0 in its turn.
TEST_F(KeyedDispatch, TheResultIsAsIfEverySubscriberHadBeenCalled)
{
    AddKeyed(3);
    for (const auto& subscriber : keyed) {
        subscriber->action = [](runtime::Boolean& booReturn) {
            booReturn = runtime::True;
            return 9;
        };
    }
    EXPECT_EQ(win32::SendMessage(w.Handle(), kKeyed, KeyOf(2), 0), 9);
    // The last of them would have answered 0.
    EXPECT_EQ(win32::SendMessage(w.Handle(), kKeyed, KeyOf(0), 0), 0);
    EXPECT_TRUE(w.seen.empty());
}

// A subscriber that removes an entry before the one being called, or itself, moves those after
// it down a position: the next one is passed over for this message, keyed or not, exactly as
// in a list walked by position.
struct RemovalRow {
    const char* name;
    int removes;                    // the plain subscriber (index) that the first one removes
    std::vector<Visit> expected;    // who is called for the message
};

class KeyedRemoval : public KeyedDispatch, public testing::WithParamInterface<RemovalRow> { };

TEST_P(KeyedRemoval, PassesOverAsAWalkByPositionWould)
{
    // plain 0 (tag -2), keyed 0, plain 1 (tag -3), plain 2 (tag -4)
    AddPlain();
    AddKeyed(1);
    AddPlain();
    AddPlain();
    const int removes = GetParam().removes;
    plain[0]->action = [&](router_test::CallArguments) {
        (void)router->DeleteMessage(plain[static_cast<std::size_t>(removes)].get(), w.Handle());
        return Variant {};
    };
    (void)win32::SendMessage(w.Handle(), kKeyed, KeyOf(0), 0);
    EXPECT_EQ(journal, GetParam().expected);
}

INSTANTIATE_TEST_SUITE_P(
    Rows, KeyedRemoval,
    testing::Values(
        // Itself: the keyed subscriber that followed it moves into its place and is passed over.
        RemovalRow { "Itself", 0, { { -2, kKeyed }, { -3, kKeyed }, { -4, kKeyed } } },
        // One after the keyed one: it is not called, the others are.
        RemovalRow { "OneAhead", 1, { { -2, kKeyed }, { 0, kKeyed }, { -4, kKeyed } } }),
    [](const testing::TestParamInfo<RemovalRow>& row) { return std::string(row.param.name); });

// Many subscribers come and go while messages flow: each message reaches the subscriber of its
// key as long as it is subscribed, and no other.
TEST_F(KeyedDispatch, KeysFollowSubscribersThatComeAndGo)
{
    AddKeyed(2000);
    for (std::size_t index = 0; index < keyed.size(); index += 2)
        (void)router->DeleteMessage(keyed[index].get(), w.Handle());
    AddKeyed(500);
    const auto subscribed = [](std::size_t index) { return index >= 2000 || index % 2 == 1; };
    for (std::size_t index = 0; index < keyed.size(); ++index)
        if (subscribed(index))
            (void)win32::SendMessage(w.Handle(), kKeyed, KeyOf(static_cast<int>(index)), 0);
    for (std::size_t index = 0; index < keyed.size(); ++index)
        EXPECT_EQ(keyed[index]->calls, subscribed(index) ? 1 : 0) << "subscriber " << index;
    EXPECT_EQ(router->MessageCount(), 1500);
}

}

}  // namespace pondmark
