// pondmark-echo [--timer] [--bind ADDRESS] PORT
//
// A TCP echo server: sends every byte back to the peer that sent it. Prints
// "listening on ADDRESS:PORT" once it listens (with PORT 0, the port the system chose).
// SIGINT or SIGTERM ends it with status 0; an error of the listening socket with status 1; a
// command line it cannot run with status 2. Running out of descriptors does not end it: it
// says so once and accepts again when descriptors are free. --timer runs the send pump on the
// owner window's timer; by default it runs on a worker.

#include "examples/common/Arguments.h"
#include "examples/common/ErrorLine.h"
#include "examples/common/ExampleWindow.h"
#include "examples/common/StandardDescriptors.h"
#include "examples/common/StandardError.h"
#include "examples/common/StopSignals.h"
#include "examples/echo/EchoServer.h"

#include <cstdio>
#include <exception>
#include <optional>
#include <string>
#include <string_view>
#include <variant>

namespace pondmark {

namespace {

constexpr example::ProgramDescription kProgram {
    "pondmark-echo",
    "[--timer] [--bind ADDRESS] PORT",
    "A TCP echo server: sends every byte back to the peer that sent it, and closes a connection\n"
    "once the peer has closed and everything has gone back. Prints \"listening on ADDRESS:PORT\"\n"
    "once it listens (with PORT 0, the port the system chose). Exit status: 0 after SIGINT or\n"
    "SIGTERM, 1 after an error of the listening socket, 2 for a wrong command line.",
    "      --bind ADDRESS  listen on ADDRESS (a dotted address or a name) instead of 0.0.0.0\n"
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
        std::string address = "0.0.0.0";
        std::optional<std::int32_t> port;
        for (int i = 1; i < argc; ++i) {
            const std::string_view argument = argv[i];
            std::string_view name = argument;
            std::string_view attached;
            const bool hasAttached = !optionsEnded && example::SplitAttachedValue(argument, name, attached);
            if (optionsEnded || !argument.starts_with("-")) {
                if (port)
                    return example::UsageError(kProgram, "unexpected operand " + std::string(argument));
                const auto parsed = example::ParsePort(argument, 0);
                if (const auto* problem = std::get_if<std::string>(&parsed))
                    return example::UsageError(kProgram, *problem);
                port = std::get<std::int32_t>(parsed);
            } else if (argument == "--") {
                optionsEnded = true;
            } else if (argument == "--help" || argument == "-h") {
                return example::PrintHelp(kProgram);
            } else if (argument == "--version") {
                return example::PrintVersion(kProgram);
            } else if (argument == "--timer") {
                timerMode = true;
            } else if (name == "--bind") {
                if (!hasAttached && i + 1 >= argc)
                    return example::UsageError(kProgram, "--bind needs an ADDRESS");
                address = hasAttached ? std::string(attached) : std::string(argv[++i]);
                // An empty address would mean the machine's own name to the component.
                if (address.empty())
                    return example::UsageError(kProgram, "empty ADDRESS for --bind");
            } else {
                return example::UsageError(kProgram, "unknown option " + std::string(argument));
            }
        }
        if (!port)
            return example::UsageError(kProgram, "missing PORT");

        example::EchoServer* server = nullptr;
        const example::ExampleWindow window([&server](win32::UINT message, win32::WPARAM wParam, win32::LPARAM) {
            if (server)
                server->OnMessage(message, wParam);
        });
        const example::StandardError::Watch errorWatch(window.Handle());
        const example::StopSignals stop(window.Handle(), example::StopStatus::Zero);
        int status = 1;
        {
            example::EchoServer echo(window, timerMode);
            server = &echo;
            if (echo.Listen(address, *port)) {
                std::printf("listening on %s:%d\n", address.c_str(), static_cast<int>(echo.BoundPort()));
                std::fflush(stdout);
                status = example::RunMessageLoop();
            }
            server = nullptr;
        }  // every connection is closed before the last error lines are waited for
        return stop.Finish(status);
    } catch (const std::exception& failure) {
        example::PrintLine("pondmark-echo: " + std::string(failure.what()) + "\n");
        return 1;
    }
}
