// Address texts: winsock::inet_addr with any bytes, and the ANSI code page conversion that
// every host text passes through on its way to it.

#include "fuzz/FuzzSupport.h"
#include "platform/runtime/AnsiText.h"
#include "platform/winsock/Winsock.h"

#include <cstddef>
#include <cstdint>
#include <span>
#include <string>

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    const std::string text(reinterpret_cast<const char*>(data), size);

    // inet_addr reads up to the first NUL; the same text gives the same answer.
    const winsock::u_long address = winsock::inet_addr(text.c_str());
    fuzzing::Check(address == winsock::inet_addr(std::string(text.c_str()).c_str()), "inet_addr is not a function of the text");
    if (std::string_view(text.c_str()) == "255.255.255.255")
        fuzzing::Check(address == winsock::INADDR_NONE, "255.255.255.255 taken as an address");

    // Received bytes become text and go back to exactly the same bytes.
    const std::span<const std::uint8_t> bytes(data, size);
    const std::u16string decoded = runtime::FromAnsi(bytes);
    fuzzing::Check(runtime::ToAnsi(decoded) == text, "the code page conversion lost or changed bytes");
    fuzzing::Check(runtime::CompleteCharacterPrefix(bytes) <= size, "a prefix longer than the bytes");

    // Any UTF-16 text converts (characters the code page cannot carry become '?') and the
    // result is a fixed point of the round trip.
    FuzzedDataProvider input(data, size);
    const std::u16string any = fuzzing::TakeText(input, 512);
    const std::string ansi = runtime::ToAnsi(any);
    fuzzing::Check(runtime::ToAnsi(runtime::FromAnsi(ansi)) == ansi, "converted text does not survive the round trip");
    (void)winsock::inet_addr(ansi.c_str());
    return 0;
}
