#include "message_router/clsMessage.h"

#include "platform/runtime/RuntimeError.h"

#include <cstdint>

namespace pondmark {

namespace {

// The 16 bits of `word` read as a signed 16-bit number, widened.
std::int32_t SignedWord(std::uint32_t word) noexcept
{
    return static_cast<std::int16_t>(static_cast<std::uint16_t>(word & 0xFFFFU));
}

}

std::uint8_t clsMessage::HIBYTE(std::int32_t lngDWORD) noexcept
{
    return static_cast<std::uint8_t>((static_cast<std::uint32_t>(lngDWORD) >> 8U) & 0xFFU);
}

std::uint8_t clsMessage::LOBYTE(std::int32_t lngDWORD) noexcept
{
    return static_cast<std::uint8_t>(static_cast<std::uint32_t>(lngDWORD) & 0xFFU);
}

std::int32_t clsMessage::MAKEWORD(std::uint8_t bytLow, std::uint8_t bytHi) noexcept
{
    return SignedWord((static_cast<std::uint32_t>(bytHi) << 8U) | bytLow);
}

std::int32_t clsMessage::MAKELONG(std::int32_t lngLow, std::int32_t lngHi)
{
    // lngHi * 65536 must fit in 32 bits; a high word outside the signed 16-bit range does not.
    if (lngHi < INT16_MIN || lngHi > INT16_MAX)
        runtime::Raise(runtime::ErrorNumber::Overflow);
    return (lngHi * 65536) | (lngLow & 0xFFFF);
}

std::int32_t clsMessage::HIWORD(std::intptr_t lngLONG) noexcept
{
    return SignedWord(static_cast<std::uint32_t>(static_cast<std::uintptr_t>(lngLONG) >> 16U));
}

std::int32_t clsMessage::LOWORD(std::intptr_t lngLONG) noexcept
{
    return SignedWord(static_cast<std::uint32_t>(static_cast<std::uintptr_t>(lngLONG)));
}

}  // namespace pondmark
