#pragma once

// How an example reports an error on standard error: "NAME: SUBJECT: NUMBER DESCRIPTION", the
// subject naming what failed (a host and port, an address, "standard input") and the
// description being the component's text, written in the locale's character set (EUC-JP under
// ja_JP.eucJP, UTF-8 under a UTF-8 locale or the C locale), as a terminal there shows it.

#include <cstdint>
#include <string>
#include <string_view>

namespace pondmark {

namespace example {

// "HOST port PORT", the way an error line names the far end of a connection.
[[nodiscard]] std::string EndpointName(std::string_view host, std::int32_t port);

// The subject is in the locale's character set already (a host as the user typed it); an
// empty one is left out.
[[nodiscard]] std::string ErrorLine(std::string_view program, std::string_view subject, std::int16_t number,
                                    std::u16string_view description);
// Writes the line on standard error without waiting (see StandardError): in one piece, so that
// lines from the send worker and the window's thread never interleave, or not at all when
// standard error is full.
void PrintErrorLine(std::string_view program, std::string_view subject, std::int16_t number,
                    std::u16string_view description);
// Writes a whole line (or lines) of the program's own to standard error, in the same way.
void PrintLine(std::string_view line);

}

}  // namespace pondmark
