#include "platform/runtime/RuntimeError.h"

#include <string_view>

namespace pondmark {

namespace runtime {

namespace {

// The run-time's own descriptions, so that a trapped error can still say what went wrong.
const char* DescriptionOf(ErrorNumber number) noexcept
{
    switch (number) {
    case ErrorNumber::InvalidProcedureCall:
        return "Invalid procedure call or argument";
    case ErrorNumber::Overflow:
        return "Overflow";
    case ErrorNumber::OutOfMemory:
        return "Out of memory";
    case ErrorNumber::SubscriptOutOfRange:
        return "Subscript out of range";
    case ErrorNumber::TypeMismatch:
        return "Type mismatch";
    case ErrorNumber::ObjectVariableNotSet:
        return "Object variable or With block variable not set";
    case ErrorNumber::ObjectDoesNotSupportMethod:
        return "Object doesn't support this property or method";
    }
    // Reached by a value outside the enumerators, such as one cast from 1000.
    return "Application-defined or object-defined error";
}

}

RuntimeError::RuntimeError(ErrorNumber number)
    : std::runtime_error(DescriptionOf(number))
    , m_number(number)
{
}

// With detail "Foo", TypeMismatch reads "Type mismatch: Foo".
RuntimeError::RuntimeError(ErrorNumber number, const std::string& detail)
    : std::runtime_error(std::string(DescriptionOf(number)) + ": " + detail)
    , m_number(number)
{
}

// Must never return: value-returning callers such as NumberOf end a branch with it.
void Raise(ErrorNumber number)
{
    throw RuntimeError(number);
}

bool IsMissingOperation(const RuntimeError& error, std::string_view name) noexcept
{
    // The text that the detail constructor above makes for `name`, compared piece by piece so
    // that nothing is allocated.
    if (error.Number() != ErrorNumber::ObjectDoesNotSupportMethod)
        return false;
    std::string_view text = error.what();
    const std::string_view description = DescriptionOf(ErrorNumber::ObjectDoesNotSupportMethod);
    constexpr std::string_view separator = ": ";
    if (!text.starts_with(description))
        return false;
    text.remove_prefix(description.size());
    if (!text.starts_with(separator))
        return false;
    text.remove_prefix(separator.size());
    return text == name;
}

}

}  // namespace pondmark
