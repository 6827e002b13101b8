// pondmark-echo [--timer] [--bind ADDRESS] PORT
//
// A TCP echo server: sends every byte back to the peer that sent it. Prints
// "listening on ADDRESS:PORT" once it listens (with PORT 0, the port the system chose).
// SIGINT or SIGTERM ends it with status 0; an error of the listening socket with status 1.
// --timer runs the send pump on the owner window's timer; by default it runs on a worker.

#include "examples/common/Arguments.h"
#include "examples/common/ExampleWindow.h"
#include "examples/common/StopSignals.h"
#include "examples/echo/EchoServer.h"
#include "platform/runtime/AnsiText.h"

#include <cstdio>
#include <exception>
#include <optional>
#include <string>
#include <string_view>

namespace {

int Usage()
{
    std::fprintf(stderr, "usage: pondmark-echo [--timer] [--bind ADDRESS] PORT\n");
    return 2;
}

}

int main(int argc, char** argv)
{
    try {
        example::BlockStopSignals();

        bool timerMode = false;
        std::string address = "0.0.0.0";
        std::optional<std::int32_t> port;
        for (int i = 1; i < argc; ++i) {
            const std::string_view argument = argv[i];
            if (argument == "--timer")
                timerMode = true;
            else if (argument == "--bind" && i + 1 < argc)
                address = argv[++i];
            else if (!port && (port = example::ParsePort(argument)))
                continue;
            else
                return Usage();
        }
        if (!port)
            return Usage();

        example::EchoServer* server = nullptr;
        const example::ExampleWindow window([&server](win32::UINT message, win32::WPARAM wParam, win32::LPARAM) {
            if (server)
                server->OnMessage(message, wParam);
        });
        const example::StopSignals stop(window.Handle());
        example::EchoServer echo(window, timerMode);
        server = &echo;

        if (!echo.Listen(runtime::FromUtf8(address), *port))
            return 1;
        std::printf("listening on %s:%d\n", address.c_str(), static_cast<int>(echo.BoundPort()));
        std::fflush(stdout);

        const int status = example::RunMessageLoop();
        server = nullptr;
        return status;
    } catch (const std::exception& failure) {
        std::fprintf(stderr, "pondmark-echo: %s\n", failure.what());
        return 1;
    }
}
