// A listening component in a process whose descriptors run out. Driven line by line from
// standard input by DescriptorExhaustionTest; answers on standard output:
//   "port P"                      listening on 127.0.0.1:P, every descriptor then taken
//   go    -> "exhausted E I D R"  a connection came while no descriptor was free: E Error
//                                 events (first number N), I 1 when the queue then went idle
//                                 within the bound (0: a busy loop), D messages dispatched
//                                 meanwhile, R ConnectionRequest events
//   free  -> "resumed R E"        the descriptors freed: ConnectionRequest and Error counts once
//                                 the waiting connection has been offered (or the wait ran out)
//   new   -> "accepted R E"       the same after one more connection

#include "platform/win32/MessageQueue.h"
#include "socket/clsWinSock.h"
#include "tests/reliability/ReliabilitySupport.h"

#include <cerrno>
#include <chrono>
#include <cstdio>
#include <fcntl.h>
#include <poll.h>
#include <string>
#include <sys/resource.h>
#include <unistd.h>
#include <vector>

namespace pondmark {

using namespace reliability;

namespace {

// More than enough dispatches to drain whatever one connection can cause; a queue that is
// still not empty after them is being refilled as fast as it is read.
constexpr std::size_t kIdleBound = 100000;

// The next line of standard input, without its newline; false at its end.
bool ReadCommand(std::string& command)
{
    command.clear();
    char c = 0;
    for (;;) {
        const ssize_t got = read(STDIN_FILENO, &c, 1);
        if (got < 0 && errno == EINTR)
            continue;
        if (got <= 0)
            return !command.empty();
        if (c == '\n')
            return true;
        command.push_back(c);
    }
}

std::string ErrorsText(const EventRecorder& log)
{
    const auto errors = log.Errors();
    std::string text = std::to_string(errors.size());
    if (!errors.empty()) {
        // Appended piece by piece: GCC 12 at -O3 takes "/" + to_string for an overlapping copy.
        text += '/';
        text += std::to_string(errors.front().number);
    }
    return text;
}

}

}  // namespace pondmark

using namespace pondmark;

int main()
{
    OwnerWindow window;
    auto listener = runtime::MakeRef<clsWinSock>();
    EventRecorder log;
    listener->AddListener(&log);
    window.Own(*listener);
    listener->Bind(0, u"127.0.0.1");
    listener->Listen();
    if (listener->State() != wskListening) {
        std::printf("cannot listen\n");
        return 1;
    }

    // A low limit, then every descriptor under it taken.
    rlimit limit {};
    (void)getrlimit(RLIMIT_NOFILE, &limit);
    limit.rlim_cur = static_cast<rlim_t>(OpenDescriptors(getpid()) + 16);
    (void)setrlimit(RLIMIT_NOFILE, &limit);
    std::vector<int> spare;
    for (int fd; (fd = open("/dev/null", O_RDONLY | O_CLOEXEC)) >= 0;)
        spare.push_back(fd);
    std::printf("port %u\n", static_cast<unsigned>(BoundPortOf(listener->SocketHandle())));
    std::fflush(stdout);

    std::string command;
    while (ReadCommand(command)) {
        if (command == "go") {
            // Bounded throughout: a busy loop here must end in an answer, not in a hang.
            std::size_t dispatched = 0;
            bool idle = false;
            win32::MSG msg;
            const auto reported = [&] { return log.Count("Error") > 0 || log.Count("ConnectionRequest") > 0; };
            const auto deadline = std::chrono::steady_clock::now() + kSafetyTimeout;
            while (!reported() && dispatched < kIdleBound && std::chrono::steady_clock::now() < deadline) {
                pollfd queue { win32::GetMessageQueueFd(), POLLIN, 0 };
                (void)poll(&queue, 1, 1000);
                while (!reported() && dispatched < kIdleBound && win32::PeekMessage(&msg, 0, 0, 0, win32::PM_REMOVE)) {
                    (void)win32::DispatchMessage(&msg);
                    ++dispatched;
                }
            }
            while (dispatched < kIdleBound) {
                if (!win32::PeekMessage(&msg, 0, 0, 0, win32::PM_REMOVE)) {
                    idle = true;
                    break;
                }
                (void)win32::DispatchMessage(&msg);
                ++dispatched;
            }
            std::printf("exhausted %s %d %zu %zu %d\n", ErrorsText(log).c_str(), idle ? 1 : 0, dispatched,
                        log.Count("ConnectionRequest"), reported() ? 1 : 0);
        } else if (command == "free") {
            for (const int fd : spare)
                close(fd);
            spare.clear();
            (void)PumpUntil([&] { return log.Count("ConnectionRequest") >= 1; });
            std::printf("resumed %zu %s\n", log.Count("ConnectionRequest"), ErrorsText(log).c_str());
        } else if (command == "new") {
            const auto before = log.Count("ConnectionRequest");
            (void)PumpUntil([&] { return log.Count("ConnectionRequest") > before; });
            std::printf("accepted %zu %s\n", log.Count("ConnectionRequest"), ErrorsText(log).c_str());
        }
        std::fflush(stdout);
    }
    listener->RemoveListener(&log);
    return 0;
}
