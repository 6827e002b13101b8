#pragma once

// Counted objects, counted references (Ref<T>) and uncounted references (plain T*), and
// call by name.
//
// An object is created with a count of 0 and lives while counted references hold it; the last
// Release deletes it. An uncounted reference is a plain pointer: it neither keeps the object
// alive nor releases it, and whoever holds one must stop using it before the object goes.
// Counting is atomic, so counted references may be taken on any thread.

#include "platform/Export.h"

#include <atomic>
#include <cstdint>
#include <span>
#include <string_view>
#include <utility>

namespace pondmark {

namespace runtime {

class Variant;

class PONDMARK_EXPORT Object {
public:
    Object(const Object&) = delete;
    Object& operator=(const Object&) = delete;

    void AddRef() const noexcept;
    // Takes a counted reference unless the count is already 0, that is unless the object is
    // being released (or was never counted). For a holder of an uncounted reference that
    // another thread may release: a reference is never taken from 0. True when it took one.
    [[nodiscard]] bool TryAddRef() const noexcept;
    // Deletes the object when this was the last counted reference.
    void Release() const noexcept;
    // For tests: the number of counted references.
    [[nodiscard]] std::int32_t RefCount() const noexcept;

    // Call by name: the one entry point through which an object answers operations named by a
    // text. `arguments` are by reference: the callee may change them and the caller sees the
    // change. An object raises ErrorNumber::ObjectDoesNotSupportMethod for a name it does not
    // answer (the default does so for every name), and any run-time error of the operation
    // passes to the caller.
    virtual Variant Invoke(std::string_view name, std::span<Variant> arguments);

protected:
    Object() = default;
    virtual ~Object() = default;

private:
    mutable std::atomic<std::int32_t> m_refCount { 0 };
};

// Calls `name` on `object` by name; raises ObjectVariableNotSet for a null object.
PONDMARK_EXPORT Variant CallByName(Object* object, std::string_view name, std::span<Variant> arguments);

// A counted reference.
template<typename T>
class Ref {
public:
    Ref() noexcept = default;
    Ref(std::nullptr_t) noexcept { }
    explicit Ref(T* object) noexcept : m_object(object) { retain(); }
    Ref(const Ref& other) noexcept : m_object(other.m_object) { retain(); }
    Ref(Ref&& other) noexcept : m_object(std::exchange(other.m_object, nullptr)) { }
    template<typename U>
    Ref(const Ref<U>& other) noexcept : m_object(other.get()) { retain(); }
    ~Ref() { release(); }

    // Takes over a count that the caller took already (with TryAddRef).
    [[nodiscard]] static Ref Adopt(T* object) noexcept
    {
        Ref adopted;
        adopted.m_object = object;
        return adopted;
    }

    Ref& operator=(const Ref& other) noexcept
    {
        Ref copy(other);
        swap(copy);
        return *this;
    }
    Ref& operator=(Ref&& other) noexcept
    {
        Ref moved(std::move(other));
        swap(moved);
        return *this;
    }
    Ref& operator=(std::nullptr_t) noexcept
    {
        Ref empty;
        swap(empty);
        return *this;
    }

    void swap(Ref& other) noexcept { std::swap(m_object, other.m_object); }

    [[nodiscard]] T* get() const noexcept { return m_object; }
    T* operator->() const noexcept { return m_object; }
    T& operator*() const noexcept { return *m_object; }
    explicit operator bool() const noexcept { return m_object != nullptr; }
    friend bool operator==(const Ref& a, const Ref& b) noexcept { return a.m_object == b.m_object; }

private:
    void retain() const noexcept
    {
        if (m_object)
            m_object->AddRef();
    }
    void release() noexcept
    {
        if (auto* object = std::exchange(m_object, nullptr))
            object->Release();
    }

    T* m_object { nullptr };
};

// Creates a counted object and hands out its first counted reference.
template<typename T, typename... Args>
[[nodiscard]] Ref<T> MakeRef(Args&&... args)
{
    return Ref<T>(new T(std::forward<Args>(args)...));
}

// An object's identity: its address as a pointer-wide number. It does not touch the count;
// turning an identity back into an uncounted reference is the holder's affair, and it must
// know that the object is still alive when it does so.
[[nodiscard]] inline std::intptr_t ObjPtr(const Object* object) noexcept
{
    return reinterpret_cast<std::intptr_t>(object);
}

}

}  // namespace pondmark
