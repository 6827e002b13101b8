// pondmark-cat [--timer] HOST PORT
//
// A netcat-like client: connects to HOST (a name or a dotted address) and PORT, sends what
// standard input gives and writes what it receives to standard output, byte for byte. Exits
// with status 0 once all of its input has been handed over and the peer has closed; 1 after
// an error (printed on standard error as "pondmark-cat: HOST port PORT: NUMBER DESCRIPTION");
// 2 for a command line it cannot run; 130 or 143 after SIGINT or SIGTERM, once the connection
// is closed. --timer runs the send pump on the owner window's timer; by default it runs on a
// worker.

#include "examples/cat/CatClient.h"
#include "examples/common/Arguments.h"
#include "examples/common/ErrorLine.h"
#include "examples/common/ExampleWindow.h"
#include "examples/common/StandardDescriptors.h"
#include "examples/common/StandardError.h"
#include "examples/common/StopSignals.h"

#include <cstdio>
#include <exception>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

namespace pondmark {

namespace {

constexpr example::ProgramDescription kProgram {
    "pondmark-cat",
    "[--timer] HOST PORT",
    "Connects to HOST (a name or a dotted address) on TCP port PORT, sends what standard input\n"
    "gives and writes what it receives to standard output. When the input ends, the sending\n"
    "direction is shut down; the program ends once the peer has closed too. Exit status: 0 when\n"
    "every byte was handed over and the peer closed, 1 after an error, 2 for a wrong command\n"
    "line, 130 or 143 after SIGINT or SIGTERM.",
    "      --timer         run the send pump on the window's timer instead of a worker thread\n",
};

}

}  // namespace pondmark

using namespace pondmark;

int main(int argc, char** argv)
{
    if (!example::OpenMissingStandardDescriptors())
        return 1;
    example::StandardError::Get().ProgramName(kProgram.name);
    try {
        example::BlockStopSignals();

        bool timerMode = false;
        bool optionsEnded = false;
        std::vector<std::string_view> operands;
        for (int i = 1; i < argc; ++i) {
            const std::string_view argument = argv[i];
            if (optionsEnded || argument == "-" || !argument.starts_with("-"))
                operands.push_back(argument);
            else if (argument == "--")
                optionsEnded = true;
            else if (argument == "--help" || argument == "-h")
                return example::PrintHelp(kProgram);
            else if (argument == "--version")
                return example::PrintVersion(kProgram);
            else if (argument == "--timer")
                timerMode = true;
            else
                return example::UsageError(kProgram, "unknown option " + std::string(argument));
        }
        if (operands.empty())
            return example::UsageError(kProgram, "missing HOST and PORT");
        if (operands.size() == 1)
            return example::UsageError(kProgram, "missing PORT");
        if (operands.size() > 2)
            return example::UsageError(kProgram, "unexpected operand " + std::string(operands[2]));
        if (operands[0].empty())
            return example::UsageError(kProgram, "empty HOST");
        const auto port = example::ParsePort(operands[1], 1);
        if (const auto* problem = std::get_if<std::string>(&port))
            return example::UsageError(kProgram, *problem);

        example::CatClient* client = nullptr;
        const example::ExampleWindow window([&client](win32::UINT message, win32::WPARAM, win32::LPARAM) {
            if (client)
                client->OnMessage(message);
        });
        const example::StandardError::Watch errorWatch(window.Handle());
        const example::StopSignals stop(window.Handle(), example::StopStatus::FromSignal);
        int status = 1;
        {
            example::CatClient cat(window, timerMode);
            client = &cat;
            cat.Start(operands[0], std::get<std::int32_t>(port));
            status = example::RunMessageLoop();
            client = nullptr;
        }  // the connection is closed before the status is given
        return stop.Finish(status);
    } catch (const std::exception& failure) {
        example::PrintLine("pondmark-cat: " + std::string(failure.what()) + "\n");
        return 1;
    }
}
