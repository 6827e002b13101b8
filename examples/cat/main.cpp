// pondmark-cat [--timer] HOST PORT
//
// A netcat-like client: connects to HOST (a name or a dotted address) and PORT, sends what
// standard input gives and writes what it receives to standard output, byte for byte. Exits
// with status 0 when the peer closes, 1 after an error (printed on standard error as
// "pondmark-cat: NUMBER DESCRIPTION"). --timer runs the send pump on the owner window's timer;
// by default it runs on a worker.

#include "examples/cat/CatClient.h"
#include "examples/common/Arguments.h"
#include "examples/common/ExampleWindow.h"
#include "examples/common/StopSignals.h"
#include "platform/runtime/AnsiText.h"

#include <cstdio>
#include <exception>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace {

int Usage()
{
    std::fprintf(stderr, "usage: pondmark-cat [--timer] HOST PORT\n");
    return 2;
}

}

int main(int argc, char** argv)
{
    try {
        example::BlockStopSignals();

        bool timerMode = false;
        std::vector<std::string_view> operands;
        for (int i = 1; i < argc; ++i) {
            const std::string_view argument = argv[i];
            if (argument == "--timer")
                timerMode = true;
            else
                operands.push_back(argument);
        }
        const std::optional<std::int32_t> port = operands.size() == 2 ? example::ParsePort(operands[1]) : std::nullopt;
        if (!port || *port == 0)
            return Usage();

        example::CatClient* client = nullptr;
        const example::ExampleWindow window([&client](win32::UINT message, win32::WPARAM, win32::LPARAM) {
            if (client)
                client->OnMessage(message);
        });
        const example::StopSignals stop(window.Handle());
        example::CatClient cat(window, timerMode);
        client = &cat;

        cat.Start(runtime::FromUtf8(operands[0]), *port);
        const int status = example::RunMessageLoop();
        client = nullptr;
        return status;
    } catch (const std::exception& failure) {
        std::fprintf(stderr, "pondmark-cat: %s\n", failure.what());
        return 1;
    }
}
