#pragma once

// Run-time errors: raised as a C++ exception that passes from callee to caller until an
// operation traps it (try/catch). No run-time error may leave a window procedure, a timer
// procedure or a thread procedure.

#include "platform/Export.h"

#include <cstdint>
#include <stdexcept>
#include <string>
#include <string_view>

namespace pondmark {

namespace runtime {

// The run-time's error numbers.
enum class ErrorNumber : std::int32_t {
    InvalidProcedureCall = 5,   // an invalid argument
    Overflow = 6,
    OutOfMemory = 7,
    SubscriptOutOfRange = 9,
    TypeMismatch = 13,
    ObjectVariableNotSet = 91,
    ObjectDoesNotSupportMethod = 438,  // call by name of an operation the object does not answer
};

class PONDMARK_EXPORT RuntimeError : public std::runtime_error {
public:
    explicit RuntimeError(ErrorNumber number);
    RuntimeError(ErrorNumber number, const std::string& detail);

    [[nodiscard]] ErrorNumber Number() const noexcept { return m_number; }

private:
    ErrorNumber m_number;
};

// Raises the run-time error `number`.
[[noreturn]] PONDMARK_EXPORT void Raise(ErrorNumber number);

// True when `error` is what a call by name of `name` raises on an object that does not answer
// that name at all (Object::Invoke's answer, ObjectDoesNotSupportMethod naming the operation),
// as against an error that the operation itself raised.
[[nodiscard]] PONDMARK_EXPORT bool IsMissingOperation(const RuntimeError& error, std::string_view name) noexcept;

}

}  // namespace pondmark
