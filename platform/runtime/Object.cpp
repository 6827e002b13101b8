#include "platform/runtime/Object.h"

#include "platform/runtime/RuntimeError.h"
#include "platform/runtime/Variant.h"

#include <string>

namespace pondmark {

namespace runtime {

void Object::AddRef() const noexcept
{
    // Taking a reference needs no ordering: whoever hands the object over already holds one.
    m_refCount.fetch_add(1, std::memory_order_relaxed);
}

bool Object::TryAddRef() const noexcept
{
    std::int32_t count = m_refCount.load(std::memory_order_relaxed);
    while (count > 0) {
        // acquire: what the other holders wrote is visible to this one too.
        if (m_refCount.compare_exchange_weak(count, count + 1, std::memory_order_acquire, std::memory_order_relaxed))
            return true;
    }
    return false;
}

void Object::Release() const noexcept
{
    // acq_rel: every write made through other references happens before the delete.
    if (m_refCount.fetch_sub(1, std::memory_order_acq_rel) == 1)
        delete this;
}

std::int32_t Object::RefCount() const noexcept
{
    return m_refCount.load(std::memory_order_acquire);
}

Variant Object::Invoke(std::string_view name, std::span<Variant> /*arguments*/)
{
    throw RuntimeError(ErrorNumber::ObjectDoesNotSupportMethod, std::string(name));
}

Variant CallByName(Object* object, std::string_view name, std::span<Variant> arguments)
{
    if (!object)
        Raise(ErrorNumber::ObjectVariableNotSet);
    return object->Invoke(name, arguments);
}

}

}  // namespace pondmark
