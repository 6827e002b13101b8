#pragma once

// What the fuzz targets share: taking text and ports out of the input, the rule that keeps
// every connection a fuzz target makes on loopback, and a check that stops the run with a
// message that libFuzzer records with the input.

#include <fuzzer/FuzzedDataProvider.h>

#include <cstddef>
#include <cstdint>
#include <string>

namespace pondmark {

namespace fuzzing {

// Stops the run (libFuzzer saves the input) when `condition` does not hold.
void Check(bool condition, const char* what);

// Up to `maxUnits` UTF-16 code units, any values: NULs and lone surrogates included.
[[nodiscard]] std::u16string TakeText(FuzzedDataProvider& input, std::size_t maxUnits);

// True when a host text, as the socket layer will see it (in the ANSI code page, up to its
// first NUL), can only lead to loopback: an address that inet_addr takes and that lies in
// 127.0.0.0/8, or a name under "localhost" or "invalid", which the layer answers itself. The
// empty text and this computer's own name are refused: they resolve to its real interfaces.
[[nodiscard]] bool StaysOnLoopback(const std::u16string& host);

// A 32-bit port whose low 16 bits are `port`: the component uses only those, so any of these
// values reaches the same port.
[[nodiscard]] std::int32_t PortAlias(FuzzedDataProvider& input, std::uint16_t port);

}

}  // namespace pondmark
