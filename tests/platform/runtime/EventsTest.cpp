/*
 * Checks the rules by which an event source calls its listeners, within one thread and across
 * several. RaiseProgress passes one variable by reference to each listener in turn, and the
 * listeners write their names to a shared log, so the log shows who was called and in what order.
 * Actions run inside a listener's call attach, detach, raise again or throw, which tests changes
 * to the list while it is being walked. The threaded tests at the end check that no call is lost
 * and that Detach waits for a call still running elsewhere.
 */
#include "platform/runtime/Events.h"

#include "platform/runtime/RuntimeError.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <functional>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

namespace pondmark {

namespace {

struct Listener {
    virtual ~Listener() = default;
    virtual void Progress(std::int32_t& value) = 0;
};

// Records the listener's name in a shared log, and runs an optional action inside its call.
class Named final : public Listener {
public:
    // Keeps a reference to the log and not a copy, so several listeners write into one sequence.
    // The log must outlive them.
    Named(std::string name, std::vector<std::string>& log) : m_name(std::move(name)), m_log(log) { }
    void Progress(std::int32_t& value) override
    {
        // Logged before the action runs. A nested raise therefore writes its names after this one,
        // and the name is there even if the action throws.
        m_log.push_back(m_name);
        ++value;
        // An empty std::function throws when called, so a listener without an action must skip it.
        if (action)
            action();
    }
    std::function<void()> action;

private:
    std::string m_name;
    std::vector<std::string>& m_log;
};

using Source = runtime::EventSource<Listener>;

// The lambda hands the same variable to each listener, so a later listener sees what an earlier
// one wrote.
void RaiseProgress(Source& source, std::int32_t& value)
{
    source.Raise([&](Listener& listener) { listener.Progress(value); });
}

// Each of the two listeners adds 1 to the raiser's own variable, so 10 becomes 12 by the time
// Raise returns. The log gives the order of attaching.
TEST(EventSource, ListenersRunInTurnBeforeRaiseReturnsAndChangeTheRaisersVariable)
{
    Source source;
    std::vector<std::string> log;
    Named a("a", log), b("b", log);
    source.Attach(&a);
    source.Attach(&b);
    std::int32_t value = 10;
    RaiseProgress(source, value);
    EXPECT_EQ(log, (std::vector<std::string> { "a", "b" }));
    EXPECT_EQ(value, 12);
}

TEST(EventSource, WithNoListenerNothingChanges)
{
    Source source;
    EXPECT_FALSE(source.HasListeners());
    std::int32_t value = 10;
    RaiseProgress(source, value);
    EXPECT_EQ(value, 10);
}

// Starts each test with a, b and c attached in that order; late exists but is not attached.
class EventSourceDuringARaise : public ::testing::Test {
protected:
    EventSourceDuringARaise()
    {
        source.Attach(&a);
        source.Attach(&b);
        source.Attach(&c);
    }
    // Clears the log first, so that each result holds the calls of one raise only, then returns a
    // copy that a later raise cannot change.
    std::vector<std::string> Raise()
    {
        log.clear();
        std::int32_t value = 0;
        RaiseProgress(source, value);
        return log;
    }

    Source source;
    // Declared before the listeners that refer to it, and so destroyed after them.
    std::vector<std::string> log;
    Named a { "a", log }, b { "b", log }, c { "c", log }, late { "late", log };
};

// While a runs, b is still waiting for its turn, and detaching must take that turn away at once.
// The second raise detaches b again, which must do no harm.
TEST_F(EventSourceDuringARaise, ADetachedListenerIsNotCalledAfterwards)
{
    a.action = [&] { source.Detach(&b); };
    EXPECT_EQ(Raise(), (std::vector<std::string> { "a", "c" }));
    EXPECT_EQ(Raise(), (std::vector<std::string> { "a", "c" }));
}

// Removing a shifts b and c forward in a plain list, and a walk by index would then step over c.
// The first raise must still reach c.
TEST_F(EventSourceDuringARaise, DetachingAListenerAlreadyCalledSkipsNobody)
{
    b.action = [&] { source.Detach(&a); };
    EXPECT_EQ(Raise(), (std::vector<std::string> { "a", "b", "c" }));
    EXPECT_EQ(Raise(), (std::vector<std::string> { "b", "c" }));
}

TEST_F(EventSourceDuringARaise, AListenerMayDetachItself)
{
    b.action = [&] { source.Detach(&b); };
    EXPECT_EQ(Raise(), (std::vector<std::string> { "a", "b", "c" }));
    EXPECT_EQ(Raise(), (std::vector<std::string> { "a", "c" }));
}

// late joins while a is being called, but the raise under way keeps to the listeners it started
// with.
TEST_F(EventSourceDuringARaise, AnAttachedListenerIsFirstCalledByTheNextRaise)
{
    a.action = [&] {
        source.Attach(&late);
        // Clears itself as its last step, so that the second raise does not attach late again.
        a.action = nullptr;
    };
    EXPECT_EQ(Raise(), (std::vector<std::string> { "a", "b", "c" }));
    EXPECT_EQ(Raise(), (std::vector<std::string> { "a", "b", "c", "late" }));
}

// Attaching again makes a new registration at the end of the list. The raise under way has lost
// the old one and does not take up the new one, so b is left out once and comes after c from then
// on.
TEST_F(EventSourceDuringARaise, DetachAndReattachMovesTheListenerToTheEnd)
{
    a.action = [&] {
        source.Detach(&b);
        source.Attach(&b);
        a.action = nullptr;
    };
    EXPECT_EQ(Raise(), (std::vector<std::string> { "a", "c" }));
    EXPECT_EQ(Raise(), (std::vector<std::string> { "a", "c", "b" }));
}

// The outer raise calls a, whose action detaches c and raises again. The inner raise calls a and
// b, and then the outer one goes on with b and skips c, which gives a, a, b, b.
TEST_F(EventSourceDuringARaise, ANestedRaiseSeesTheSameRules)
{
    a.action = [&] {
        a.action = nullptr;
        source.Detach(&c);
        std::int32_t inner = 0;
        RaiseProgress(source, inner);
    };
    EXPECT_EQ(Raise(), (std::vector<std::string> { "a", "a", "b", "b" }));
    EXPECT_EQ(Raise(), (std::vector<std::string> { "a", "b" }));
}

// The error thrown in a ends the raise before b and c are called, and it reaches the raiser. The
// log is read directly here because the fixture's Raise returned nothing.
TEST_F(EventSourceDuringARaise, ARunTimeErrorLeavesRaiseAndTheSourceStaysUsable)
{
    a.action = [&] { runtime::Raise(runtime::ErrorNumber::Overflow); };
    EXPECT_THROW(Raise(), runtime::RuntimeError);
    EXPECT_EQ(log, (std::vector<std::string> { "a" }));
    a.action = nullptr;
    // The raise that failed is over, so a detached listener's slot is compacted away again.
    source.Detach(&b);
    EXPECT_EQ(Raise(), (std::vector<std::string> { "a", "c" }));
}

// Counts calls from any thread.
class Counting final : public Listener {
public:
    // Relaxed order is enough: the total is read only after the raising threads have been joined,
    // and the join makes their additions visible.
    void Progress(std::int32_t&) override { calls.fetch_add(1, std::memory_order_relaxed); }
    std::atomic<int> calls { 0 };
};

// The steady listener must get every one of the 2 * 2000 calls while the list keeps changing
// around it. How often the churning one is called depends on timing, so that is not checked.
TEST(EventSourceAcrossThreads, TwoThreadsRaiseWhileAThirdAttachesAndDetaches)
{
    Source source;
    Counting steady, churning;
    source.Attach(&steady);
    constexpr int Raises = 2000;
    std::atomic<bool> done { false };
    std::thread churner([&] {
        while (!done.load()) {
            source.Attach(&churning);
            source.Detach(&churning);
        }
    });
    std::vector<std::thread> raisers;
    for (int t = 0; t < 2; ++t) {
        raisers.emplace_back([&] {
            for (int i = 0; i < Raises; ++i) {
                std::int32_t value = 0;
                RaiseProgress(source, value);
            }
        });
    }
    for (auto& raiser : raisers)
        raiser.join();
    // Set only after the raisers are done, so that the list keeps changing for as long as they
    // run. Each pass of the churner ends with Detach, which leaves steady as the one listener.
    done = true;
    churner.join();
    EXPECT_EQ(steady.calls.load(), 2 * Raises);
    EXPECT_TRUE(source.HasListeners());
}

// A listener whose call on a worker can be held open until the test lets it go.
class Gate final : public Listener {
public:
    void Progress(std::int32_t&) override
    {
        std::unique_lock lock(mutex);
        entered = true;
        changed.notify_all();
        // Waiting gives up the mutex, so the test can see entered and set released. The predicate
        // covers both a release that came earlier and a wakeup without cause.
        changed.wait(lock, [&] { return released; });
        finished = true;
    }
    std::mutex mutex;
    std::condition_variable changed;
    bool entered { false };
    bool released { false };
    bool finished { false };
};

// Once Detach returns, the listener may be destroyed: so Detach on one thread must not return
// while another thread is still inside a call of that listener.
TEST(EventSourceAcrossThreads, DetachWaitsForACallUnderWayOnAnotherThread)
{
    Source source;
    Gate gate;
    source.Attach(&gate);
    std::thread raiser([&] {
        std::int32_t value = 0;
        RaiseProgress(source, value);
    });
    {
        // Makes sure that the call is really under way before anyone tries to detach.
        std::unique_lock lock(gate.mutex);
        ASSERT_TRUE(gate.changed.wait_for(lock, std::chrono::seconds(30), [&] { return gate.entered; }));
    }
    std::atomic<bool> detached { false };
    bool detaching = false;
    std::thread detacher([&] {
        {
            std::lock_guard lock(gate.mutex);
            detaching = true;
        }
        gate.changed.notify_all();
        // Called without holding the mutex. The gate's call needs it to wake up and finish, so
        // holding it here while Detach waits for that call would block both threads for good.
        source.Detach(&gate);
        detached = true;
        // finished is a plain bool written under this mutex, so it is read under it too.
        std::lock_guard lock(gate.mutex);
        // The call must have finished before Detach returned.
        EXPECT_TRUE(gate.finished);
    });
    {
        // Let the call go only once Detach is on its way, so that a Detach that did not wait
        // would find the call still open.
        std::unique_lock lock(gate.mutex);
        ASSERT_TRUE(gate.changed.wait_for(lock, std::chrono::seconds(30), [&] { return detaching; }));
        gate.released = true;
    }
    gate.changed.notify_all();
    raiser.join();
    detacher.join();
    EXPECT_TRUE(detached.load());
    EXPECT_FALSE(source.HasListeners());
}

}

}  // namespace pondmark
