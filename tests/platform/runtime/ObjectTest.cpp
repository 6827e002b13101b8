/*
 * Checks counted references to objects, calls by name, and how run-time errors travel. The tests
 * count destructions through a variable outside the object and compare them with RefCount, which
 * shows when the last reference went. CallByName is tested with a small object that overrides
 * Invoke and hands unknown names on to Object::Invoke, which raises an error. ErrorOf turns such
 * an error into its number so that it can be compared.
 */
#include "platform/runtime/Object.h"

#include "platform/runtime/AppTitle.h"
#include "platform/runtime/RuntimeError.h"
#include "platform/runtime/Variant.h"

#include <gtest/gtest.h>

#include <array>
#include <string>
#include <thread>
#include <vector>

namespace pondmark {

namespace {

using runtime::ErrorNumber;
using runtime::MakeRef;
using runtime::Object;
using runtime::Ref;
using runtime::RuntimeError;
using runtime::Variant;

// Counts its own destruction, so a test can see exactly when the last reference went.
class Tracked : public Object {
public:
    // The counter belongs to the test and must outlive the object, whose destructor still writes
    // to it.
    explicit Tracked(int& destroyed) : m_destroyed(destroyed) { }
    ~Tracked() override { ++m_destroyed; }

private:
    int& m_destroyed;
};

class Derived final : public Tracked {
public:
    using Tracked::Tracked;
};

// A new object starts with a count of 1, held by the reference MakeRef returns. Copying adds 1,
// while moving hands over the existing count and leaves the source empty, so the count stays at 2
// after the move. The end of the block gives back one reference, and clearing the last one
// destroys the object.
TEST(CountedObject, LastReleaseDeletesAndNotBefore)
{
    int destroyed = 0;
    Ref<Tracked> first = MakeRef<Tracked>(destroyed);
    EXPECT_EQ(first->RefCount(), 1);
    {
        Ref<Tracked> second = first;
        EXPECT_EQ(first->RefCount(), 2);
        Ref<Tracked> moved = std::move(second);
        EXPECT_FALSE(second);
        EXPECT_EQ(first->RefCount(), 2);
    }
    EXPECT_EQ(first->RefCount(), 1);
    EXPECT_EQ(destroyed, 0);
    first = nullptr;
    EXPECT_EQ(destroyed, 1);
}

TEST(CountedObject, AssignmentReleasesTheOldObjectAndSurvivesSelfAssignment)
{
    int destroyedA = 0;
    int destroyedB = 0;
    Ref<Tracked> a = MakeRef<Tracked>(destroyedA);
    Ref<Tracked> b = MakeRef<Tracked>(destroyedB);
    auto& alias = a;
    // Assigning through the alias is a self-assignment. Letting go of the old object before taking
    // the new one would drop the count from 1 to 0 and delete the object still in use.
    a = alias;
    EXPECT_EQ(a->RefCount(), 1);
    // Drops the only reference to the first object, which is destroyed at once, and shares the
    // second, whose count becomes 2.
    a = b;
    EXPECT_EQ(destroyedA, 1);
    EXPECT_EQ(b->RefCount(), 2);
    // Both sides already refer to the same object. One of its two references goes, so the count
    // falls to 1 and the object lives on.
    a = std::move(b);
    EXPECT_EQ(a->RefCount(), 1);
    EXPECT_EQ(destroyedB, 0);
}

// The base reference shares the count of the derived one. The last release here goes through the
// base type and must still run the derived object's destructor.
TEST(CountedObject, ConvertsToABaseReferenceThatCounts)
{
    int destroyed = 0;
    Ref<Derived> derived = MakeRef<Derived>(destroyed);
    Ref<Object> base = derived;
    EXPECT_EQ(derived->RefCount(), 2);
    derived = nullptr;
    EXPECT_EQ(destroyed, 0);
    base = nullptr;
    EXPECT_EQ(destroyed, 1);
}

// A plain pointer and the number from ObjPtr, which is the object's address, keep nothing alive.
// Taking or dropping them leaves the count at 1.
TEST(UncountedReference, APlainPointerAndTheIdentityLeaveTheCountAlone)
{
    int destroyed = 0;
    Ref<Tracked> owner = MakeRef<Tracked>(destroyed);
    Tracked* uncounted = owner.get();
    const std::intptr_t identity = runtime::ObjPtr(uncounted);
    EXPECT_EQ(identity, reinterpret_cast<std::intptr_t>(owner.get()));
    EXPECT_EQ(owner->RefCount(), 1);
    uncounted = nullptr;
    EXPECT_EQ(owner->RefCount(), 1);
    EXPECT_EQ(destroyed, 0);
}

// Four threads each take and drop a reference 10000 times. If the count were not changed
// atomically, updates could get lost, and the object would be deleted too early or not at all.
TEST(CountedObject, CountsFromManyThreadsAndDeletesOnce)
{
    int destroyed = 0;
    Ref<Tracked> owner = MakeRef<Tracked>(destroyed);
    std::vector<std::thread> threads;
    for (int t = 0; t < 4; ++t) {
        // The capture copies the reference, so each thread owns one and need not touch the owner
        // variable.
        threads.emplace_back([copy = owner] {
            for (int i = 0; i < 10000; ++i) {
                Ref<Tracked> again = copy;
                (void)again;
            }
        });
    }
    for (auto& thread : threads)
        thread.join();
    EXPECT_EQ(owner->RefCount(), 1);
    owner = nullptr;
    EXPECT_EQ(destroyed, 1);
}

// Tries to take a reference to itself while its release runs, as a holder of an uncounted
// reference on another thread would.
class TriesWhileReleased final : public Object {
public:
    explicit TriesWhileReleased(bool& tookOne) : m_tookOne(tookOne) { }
    // Runs when the count has already reached zero, so a reference taken here would point to an
    // object that is about to be gone.
    ~TriesWhileReleased() override { m_tookOne = TryAddRef(); }

private:
    bool& m_tookOne;
};

// A successful TryAddRef raises the count to 2 without giving back a Ref. Adopt takes charge of
// that reference without adding another, so the count stays at 2, and clearing the adopted Ref
// returns it to 1.
TEST(CountedObject, TryAddRefTakesOneWhileCountedAndNeverFromZero)
{
    // Starts as true so that the final false shows both that the destructor ran and that the
    // attempt was refused.
    bool tookOneWhileReleased = true;
    Ref<TriesWhileReleased> owner = MakeRef<TriesWhileReleased>(tookOneWhileReleased);
    ASSERT_TRUE(owner->TryAddRef());
    EXPECT_EQ(owner->RefCount(), 2);
    Ref<TriesWhileReleased> adopted = Ref<TriesWhileReleased>::Adopt(owner.get());
    EXPECT_EQ(owner->RefCount(), 2);
    adopted = nullptr;
    EXPECT_EQ(owner->RefCount(), 1);
    owner = nullptr;
    EXPECT_FALSE(tookOneWhileReleased);
}

// Answers "Double" (doubles its by-reference argument in place and returns the old value)
// and "Fail" (raises Overflow); anything else goes to the default.
class Calculator final : public Object {
public:
    // Double needs at least one argument. The span refers to the caller's own array, so writing to
    // an element changes the caller's value.
    Variant Invoke(std::string_view name, std::span<Variant> arguments) override
    {
        if (name == "Double") {
            const auto old = arguments[0].ToI4();
            arguments[0] = Variant::FromI4(old * 2);
            return Variant::FromI4(old);
        }
        if (name == "Fail")
            runtime::Raise(ErrorNumber::Overflow);
        return Object::Invoke(name, arguments);
    }
};

// With 21 as argument, the old value 21 comes back and the caller's element becomes 42. The count
// is still 1 afterwards, so the call kept no reference.
TEST(CallByName, AnsweredOperationSeesAndChangesTheCallersArguments)
{
    Ref<Calculator> calculator = MakeRef<Calculator>();
    std::array<Variant, 1> arguments { Variant::FromI4(21) };
    const Variant result = runtime::CallByName(calculator.get(), "Double", arguments);
    EXPECT_EQ(result.ToI4(), 21);
    EXPECT_EQ(arguments[0].ToI4(), 42);
    EXPECT_EQ(calculator->RefCount(), 1);
}

// The null pointer is passed on as it is, since one test asks for the error it causes.
ErrorNumber ErrorOf(Object* object, std::string_view name)
{
    std::array<Variant, 1> arguments { Variant::FromI4(1) };
    try {
        (void)runtime::CallByName(object, name, arguments);
    } catch (const RuntimeError& error) {
        return error.Number();
    }
    // FAIL() returns without a value and so cannot be used in a function that returns one. This
    // records the failure and goes on.
    ADD_FAILURE() << "no run-time error for " << name;
    return ErrorNumber {};
}

// Three ways to fail, each with its own number: a name Calculator leaves to the default gives 438,
// an error inside the operation keeps its own number, and a null object gives 91.
TEST(CallByName, UnansweredNameNullObjectAndFailureAreRunTimeErrors)
{
    Ref<Calculator> calculator = MakeRef<Calculator>();
    EXPECT_EQ(ErrorOf(calculator.get(), "CallBackWindow"), ErrorNumber::ObjectDoesNotSupportMethod);
    EXPECT_EQ(static_cast<int>(ErrorNumber::ObjectDoesNotSupportMethod), 438);
    // The failure of the operation itself passes through to the caller unchanged.
    EXPECT_EQ(ErrorOf(calculator.get(), "Fail"), ErrorNumber::Overflow);
    EXPECT_EQ(ErrorOf(nullptr, "Double"), ErrorNumber::ObjectVariableNotSet);
    EXPECT_EQ(static_cast<int>(ErrorNumber::ObjectVariableNotSet), 91);
}

class Plain final : public Object { };

// Plain does not override Invoke, so each name goes straight to the default, even one that
// Calculator would answer.
TEST(CallByName, AnObjectThatAnswersNothingRaisesForEveryName)
{
    Ref<Plain> plain = MakeRef<Plain>();
    EXPECT_EQ(ErrorOf(plain.get(), ""), ErrorNumber::ObjectDoesNotSupportMethod);
    EXPECT_EQ(ErrorOf(plain.get(), "Double"), ErrorNumber::ObjectDoesNotSupportMethod);
}

// An error raised deep down reaches the first caller that traps it, through callers that
// do not.
int Inner() { runtime::Raise(ErrorNumber::Overflow); }
// The addition is not reached, because the error passes through here without being trapped.
int Middle() { return Inner() + 1; }

TEST(RuntimeErrors, PassFromCalleeToTheCallerThatTrapsThem)
{
    try {
        (void)Middle();
        FAIL() << "the error did not pass";
    } catch (const RuntimeError& error) {
        EXPECT_EQ(error.Number(), ErrorNumber::Overflow);
        EXPECT_EQ(static_cast<int>(error.Number()), 6);
        // Searches for the text instead of comparing it whole, so what() may say more than the
        // name.
        EXPECT_NE(std::string(error.what()).find("Overflow"), std::string::npos);
    }
}

TEST(ApplicationTitle, IsTheProgramsName)
{
    EXPECT_EQ(runtime::AppTitle(), u"Pondmark");
}

}

}  // namespace pondmark
