/*
 * Builds each error line as one string and passes it to the process-wide StandardError, which
 * PrintErrorLine reaches through PrintLine.
 */
#include "examples/common/ErrorLine.h"

#include "examples/common/StandardError.h"
#include "platform/runtime/AnsiText.h"

namespace pondmark {

namespace example {

std::string EndpointName(std::string_view host, std::int32_t port)
{
    return std::string(host) + " port " + std::to_string(port);
}

std::string ErrorLine(std::string_view program, std::string_view subject, std::int16_t number,
                      std::u16string_view description)
{
    std::string line(program);
    line += ": ";
    // With an empty subject its separator goes too, giving "NAME: NUMBER DESCRIPTION".
    if (!subject.empty()) {
        line += subject;
        line += ": ";
    }
    line += std::to_string(number);
    line += ' ';
    line += runtime::ToAnsi(description);
    line += '\n';
    return line;
}

void PrintErrorLine(std::string_view program, std::string_view subject, std::int16_t number,
                    std::u16string_view description)
{
    PrintLine(ErrorLine(program, subject, number, description));
}

void PrintLine(std::string_view line)
{
    // No result comes back: Write keeps what the descriptor cannot take yet, or counts the lines
    // it drops.
    StandardError::Get().Write(line);
}

}

}  // namespace pondmark
