#include "platform/runtime/Variant.h"

#include "platform/runtime/RuntimeError.h"

#include <charconv>
#include <cmath>
#include <limits>
#include <string_view>
#include <type_traits>
#include <utility>

namespace pondmark {

namespace runtime {

namespace {

// A number as the conversions see it: integers stay exact, everything else is a double.
struct Number {
    bool integral { true };
    std::int64_t integer { 0 };
    double real { 0.0 };
};

// The run-time rounds to the nearest integer and a tie to the even one (banker's rounding),
// whatever the floating-point environment's rounding mode happens to be.
double RoundHalfToEven(double value)
{
    const double floor = std::floor(value);
    const double fraction = value - floor;
    if (fraction < 0.5)
        return floor;
    if (fraction > 0.5)
        return floor + 1.0;
    return std::fmod(floor, 2.0) == 0.0 ? floor : floor + 1.0;
}

bool IsSpace(char c)
{
    return c == ' ' || c == '\t';
}

// A text that spells a plain decimal number (surrounding blanks allowed) converts like the
// number; anything else is a type mismatch.
Number ParseNumber(const std::u16string& text)
{
    std::string ascii;
    ascii.reserve(text.size());
    for (const char16_t unit : text) {
        if (unit >= 0x80)
            Raise(ErrorNumber::TypeMismatch);
        ascii.push_back(static_cast<char>(unit));
    }
    std::string_view view(ascii);
    while (!view.empty() && IsSpace(view.front()))
        view.remove_prefix(1);
    while (!view.empty() && IsSpace(view.back()))
        view.remove_suffix(1);
    if (!view.empty() && view.front() == '+')
        view.remove_prefix(1);
    if (view.empty())
        Raise(ErrorNumber::TypeMismatch);

    const char* const first = view.data();
    const char* const last = view.data() + view.size();
    Number number;
    if (auto [end, error] = std::from_chars(first, last, number.integer); error == std::errc() && end == last)
        return number;
    number.integral = false;
    auto [end, error] = std::from_chars(first, last, number.real, std::chars_format::general);
    if (error == std::errc::result_out_of_range)
        Raise(ErrorNumber::Overflow);
    if (error != std::errc() || end != last)
        Raise(ErrorNumber::TypeMismatch);
    return number;
}

template<typename Integer>
Integer ToInteger(const Number& number)
{
    using Limits = std::numeric_limits<Integer>;
    if (number.integral) {
        if (number.integer < Limits::min() || number.integer > Limits::max())
            Raise(ErrorNumber::Overflow);
        return static_cast<Integer>(number.integer);
    }
    if (!std::isfinite(number.real))
        Raise(ErrorNumber::Overflow);
    const double rounded = RoundHalfToEven(number.real);
    // The bounds are exact powers of two as doubles: [-2^(n-1), 2^(n-1)).
    const double lowest = static_cast<double>(Limits::min());
    const double beyond = -lowest;
    if (rounded < lowest || rounded >= beyond)
        Raise(ErrorNumber::Overflow);
    return static_cast<Integer>(rounded);
}

}

// Each factory builds its value in place: no variant is moved, which costs nothing and keeps
// GCC's flow analysis from seeing uninitialised alternatives in the move.
template<typename Alternative, typename Argument>
Variant Variant::Make(Argument&& argument)
{
    Variant made;
    made.m_value.emplace<Alternative>(std::forward<Argument>(argument));
    return made;
}

Variant Variant::FromI2(std::int16_t value) { return Make<I2>(I2 { value }); }
Variant Variant::FromI4(std::int32_t value) { return Make<I4>(I4 { value }); }
Variant Variant::FromI8(std::int64_t value) { return Make<I8>(I8 { value }); }
Variant Variant::FromDouble(double value) { return Make<double>(value); }
Variant Variant::FromDate(Date value) { return Make<Date>(value); }
Variant Variant::FromBoolean(Boolean value) { return Make<Bool>(Bool { value }); }
Variant Variant::FromText(std::u16string value) { return Make<std::u16string>(std::move(value)); }
Variant Variant::FromBytes(std::vector<std::uint8_t> value) { return Make<std::vector<std::uint8_t>>(std::move(value)); }
Variant Variant::FromObject(Ref<Object> value) { return Make<Ref<Object>>(std::move(value)); }

VarType Variant::Type() const noexcept
{
    return std::visit(
        [](const auto& value) -> VarType {
            using T = std::decay_t<decltype(value)>;
            if constexpr (std::is_same_v<T, std::monostate>)
                return VT_EMPTY;
            else if constexpr (std::is_same_v<T, I2>)
                return VT_I2;
            else if constexpr (std::is_same_v<T, I4>)
                return VT_I4;
            else if constexpr (std::is_same_v<T, I8>)
                return VT_I8;
            else if constexpr (std::is_same_v<T, double>)
                return VT_R8;
            else if constexpr (std::is_same_v<T, Date>)
                return VT_DATE;
            else if constexpr (std::is_same_v<T, Bool>)
                return VT_BOOL;
            else if constexpr (std::is_same_v<T, std::u16string>)
                return VT_BSTR;
            else if constexpr (std::is_same_v<T, std::vector<std::uint8_t>>)
                return VT_BYTE_ARRAY;
            else
                return VT_DISPATCH;
        },
        m_value);
}

const std::u16string* Variant::Text() const noexcept
{
    return std::get_if<std::u16string>(&m_value);
}

const std::vector<std::uint8_t>* Variant::Bytes() const noexcept
{
    return std::get_if<std::vector<std::uint8_t>>(&m_value);
}

std::vector<std::uint8_t>* Variant::Bytes() noexcept
{
    return std::get_if<std::vector<std::uint8_t>>(&m_value);
}

Object* Variant::AsObject() const noexcept
{
    const auto* object = std::get_if<Ref<Object>>(&m_value);
    return object ? object->get() : nullptr;
}

namespace {

// Empty counts as 0 and a Boolean as its 16-bit value (True is -1), as the run-time does.
template<typename Value>
Number NumberOf(const Value& value)
{
    return std::visit(
        [](const auto& held) -> Number {
            using T = std::decay_t<decltype(held)>;
            if constexpr (std::is_same_v<T, std::monostate>)
                return Number {};
            else if constexpr (std::is_same_v<T, double>)
                return Number { false, 0, held };
            else if constexpr (std::is_same_v<T, Date>)
                return Number { false, 0, held.value };
            else if constexpr (std::is_same_v<T, std::u16string>)
                return ParseNumber(held);
            else if constexpr (requires { held.v; })
                return Number { true, held.v, 0.0 };
            else
                Raise(ErrorNumber::TypeMismatch);
        },
        value);
}

bool EqualsIgnoringCase(const std::u16string& text, std::u16string_view word)
{
    if (text.size() != word.size())
        return false;
    for (std::size_t i = 0; i < text.size(); ++i) {
        char16_t unit = text[i];
        if (unit >= u'A' && unit <= u'Z')
            unit = static_cast<char16_t>(unit - u'A' + u'a');
        if (unit != word[i])
            return false;
    }
    return true;
}

}

std::int16_t Variant::ToI2() const { return ToInteger<std::int16_t>(NumberOf(m_value)); }

// The exact types first: the router reads every subscriber's arguments back through these, once
// per message, and the general conversion costs more than the call it serves.
std::int32_t Variant::ToI4() const
{
    if (const auto* held = std::get_if<I4>(&m_value))
        return held->v;
    return ToInteger<std::int32_t>(NumberOf(m_value));
}

std::int64_t Variant::ToI8() const
{
    if (const auto* held = std::get_if<I8>(&m_value))
        return held->v;
    if (const auto* held = std::get_if<I4>(&m_value))
        return held->v;
    return ToInteger<std::int64_t>(NumberOf(m_value));
}

double Variant::ToDouble() const
{
    const Number number = NumberOf(m_value);
    return number.integral ? static_cast<double>(number.integer) : number.real;
}

Boolean Variant::ToBoolean() const
{
    // Any set value reads as True, so a held Boolean of 1 comes back as -1.
    if (const auto* held = std::get_if<Bool>(&m_value))
        return held->v != 0 ? True : False;
    if (const auto* text = Text()) {
        if (EqualsIgnoringCase(*text, u"true"))
            return True;
        if (EqualsIgnoringCase(*text, u"false"))
            return False;
    }
    const Number number = NumberOf(m_value);
    const bool set = number.integral ? number.integer != 0 : number.real != 0.0;
    return set ? True : False;
}

}

}  // namespace pondmark
