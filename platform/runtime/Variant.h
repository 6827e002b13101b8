#pragma once

// The run-time's tagged value with OLE VARTYPE codes. It holds nothing (VT_EMPTY), a number
// (16-, 32- or 64-bit integer, double), a date, a 16-bit Boolean, a text (VT_BSTR), an object
// (VT_DISPATCH, counted) or a byte array (VT_ARRAY | VT_UI1).

#include "platform/Export.h"
#include "platform/runtime/Object.h"

#include <cstdint>
#include <string>
#include <variant>
#include <vector>

namespace pondmark {

namespace runtime {

using VarType = std::uint16_t;
inline constexpr VarType VT_EMPTY = 0;
inline constexpr VarType VT_I2 = 2;
inline constexpr VarType VT_I4 = 3;
inline constexpr VarType VT_R8 = 5;
inline constexpr VarType VT_DATE = 7;
inline constexpr VarType VT_BSTR = 8;
inline constexpr VarType VT_DISPATCH = 9;
inline constexpr VarType VT_BOOL = 11;
inline constexpr VarType VT_UI1 = 17;
inline constexpr VarType VT_I8 = 20;
inline constexpr VarType VT_ARRAY = 0x2000;
inline constexpr VarType VT_BYTE_ARRAY = VT_ARRAY | VT_UI1;  // 8209

// A 16-bit Boolean as it crosses interfaces: True is -1, False 0, any non-zero value is set.
using Boolean = std::int16_t;
inline constexpr Boolean True = -1;
inline constexpr Boolean False = 0;

// A date as the run-time keeps it: days since 30 December 1899, the fraction the time of day.
struct Date {
    double value { 0.0 };
    friend bool operator==(const Date&, const Date&) = default;
};

class PONDMARK_EXPORT Variant {
public:
    Variant() noexcept = default;
    static Variant FromI2(std::int16_t value);
    static Variant FromI4(std::int32_t value);
    static Variant FromI8(std::int64_t value);
    static Variant FromDouble(double value);
    static Variant FromDate(Date value);
    static Variant FromBoolean(Boolean value);
    static Variant FromText(std::u16string value);
    static Variant FromBytes(std::vector<std::uint8_t> value);
    static Variant FromObject(Ref<Object> value);

    [[nodiscard]] VarType Type() const noexcept;
    [[nodiscard]] bool IsEmpty() const noexcept { return Type() == VT_EMPTY; }

    // Exact accessors: null when the variant holds another type.
    [[nodiscard]] const std::u16string* Text() const noexcept;
    [[nodiscard]] const std::vector<std::uint8_t>* Bytes() const noexcept;
    [[nodiscard]] std::vector<std::uint8_t>* Bytes() noexcept;
    [[nodiscard]] Object* AsObject() const noexcept;

    // Converting accessors with the run-time's rules: numbers, dates and Booleans (True is -1)
    // convert between each other, rounding half to even; Empty counts as 0; a text that spells
    // a decimal number converts like the number (and "True"/"False" to a Boolean); a value
    // that does not fit raises Overflow; anything else raises TypeMismatch.
    [[nodiscard]] std::int16_t ToI2() const;
    [[nodiscard]] std::int32_t ToI4() const;
    [[nodiscard]] std::int64_t ToI8() const;
    [[nodiscard]] double ToDouble() const;
    [[nodiscard]] Boolean ToBoolean() const;

    friend bool operator==(const Variant&, const Variant&) = default;

private:
    struct I2 { std::int16_t v; friend bool operator==(const I2&, const I2&) = default; };
    struct I4 { std::int32_t v; friend bool operator==(const I4&, const I4&) = default; };
    struct I8 { std::int64_t v; friend bool operator==(const I8&, const I8&) = default; };
    struct Bool { Boolean v; friend bool operator==(const Bool&, const Bool&) = default; };
    using Value = std::variant<std::monostate, I2, I4, I8, double, Date, Bool, std::u16string,
                               std::vector<std::uint8_t>, Ref<Object>>;
    template<typename Alternative, typename Argument>
    static Variant Make(Argument&& argument);
    Value m_value;
};

}

}  // namespace pondmark
