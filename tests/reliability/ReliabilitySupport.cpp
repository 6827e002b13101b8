#include "tests/reliability/ReliabilitySupport.h"

#include "platform/win32/MessageQueue.h"
#include "platform/win32/Window.h"

#include <algorithm>
#include <arpa/inet.h>
#include <cerrno>
#include <dirent.h>
#include <fstream>
#include <netinet/in.h>
#include <poll.h>
#include <random>
#include <stdexcept>
#include <sys/eventfd.h>
#include <sys/resource.h>
#include <sys/socket.h>
#include <unistd.h>
#include <utility>

namespace reliability {

namespace {

int WakeFd()
{
    static const int fd = eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK);
    return fd;
}

sockaddr_in Loopback(std::uint16_t port)
{
    sockaddr_in address {};
    address.sin_family = AF_INET;
    address.sin_port = htons(port);
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    return address;
}

const sockaddr* AsSockaddr(const sockaddr_in& address)
{
    return reinterpret_cast<const sockaddr*>(&address);
}

[[nodiscard]] bool WaitFor(int fd, short events, std::chrono::steady_clock::time_point deadline)
{
    for (;;) {
        const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now());
        if (left.count() <= 0)
            return false;
        pollfd p { fd, events, 0 };
        const int ready = poll(&p, 1, static_cast<int>(left.count()));
        if (ready > 0)
            return true;
        if (ready < 0 && errno != EINTR)
            return false;
    }
}

}

void Wake()
{
    const std::uint64_t one = 1;
    (void)!write(WakeFd(), &one, sizeof one);
}

std::size_t PumpPending()
{
    std::size_t dispatched = 0;
    win32::MSG msg;
    while (win32::PeekMessage(&msg, 0, 0, 0, win32::PM_REMOVE)) {
        (void)win32::DispatchMessage(&msg);
        ++dispatched;
    }
    return dispatched;
}

bool PumpUntil(const std::function<bool()>& done, std::chrono::milliseconds timeout)
{
    const auto deadline = std::chrono::steady_clock::now() + timeout;
    for (;;) {
        (void)PumpPending();
        if (done())
            return true;
        const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now());
        if (left.count() <= 0)
            return false;
        pollfd fds[2] = { { win32::GetMessageQueueFd(), POLLIN, 0 }, { WakeFd(), POLLIN, 0 } };
        (void)poll(fds, 2, static_cast<int>(left.count()));
        if (fds[1].revents & POLLIN) {
            std::uint64_t count = 0;
            (void)!read(WakeFd(), &count, sizeof count);
        }
    }
}

OwnerWindow::OwnerWindow() : m_window(win32::CreateWindow())
{
    if (m_window == 0)
        throw std::runtime_error("CreateWindow failed");
}

OwnerWindow::~OwnerWindow()
{
    (void)win32::DestroyWindow(m_window);
}

void OwnerWindow::Own(clsWinSock& component) const
{
    component.Owner(m_window);
}

void EventLog::Add(std::string entry)
{
    {
        std::lock_guard lock(m_mutex);
        m_entries.push_back(std::move(entry));
    }
    Wake();
}

void EventLog::Connect()
{
    if (onConnect)
        onConnect();
    Add("Connect");
}

void EventLog::DisConnect()
{
    if (onDisConnect)
        onDisConnect();
    Add("DisConnect");
}

void EventLog::Error(std::int16_t& number, std::u16string& Description, [[maybe_unused]] std::int32_t& Scode,
                     [[maybe_unused]] std::u16string& Source, [[maybe_unused]] std::u16string& HelpFile,
                     [[maybe_unused]] std::int32_t& HelpContext, [[maybe_unused]] runtime::Boolean& CancelDisplay)
{
    {
        std::lock_guard lock(m_mutex);
        m_errors.push_back(ErrorReport { number, Description, component ? component->State() : -1 });
    }
    const std::int16_t reported = number;
    if (onError)
        onError(reported);
    Add("Error " + std::to_string(reported));
}

void EventLog::ConnectionRequest(std::intptr_t requestID)
{
    if (onConnectionRequest)
        onConnectionRequest(requestID);
    Add("ConnectionRequest");
}

void EventLog::DataArrival(std::int32_t bytesTotal)
{
    if (onDataArrival)
        onDataArrival(bytesTotal);
    Add("DataArrival " + std::to_string(bytesTotal));
}

void EventLog::SendComplete()
{
    if (onSendComplete)
        onSendComplete();
    Add("SendComplete");
}

void EventLog::SendProgress(std::int32_t bytesSent, std::int32_t bytesRemaining)
{
    if (onSendProgress)
        onSendProgress(bytesSent, bytesRemaining);
    Add("SendProgress " + std::to_string(bytesSent) + " " + std::to_string(bytesRemaining));
}

std::size_t EventLog::Count(std::string_view prefix) const
{
    std::lock_guard lock(m_mutex);
    return static_cast<std::size_t>(std::count_if(m_entries.begin(), m_entries.end(),
                                                  [&](const std::string& entry) { return entry.starts_with(prefix); }));
}

std::vector<std::string> EventLog::Entries() const
{
    std::lock_guard lock(m_mutex);
    return m_entries;
}

std::vector<ErrorReport> EventLog::Errors() const
{
    std::lock_guard lock(m_mutex);
    return m_errors;
}


LoopbackListener::LoopbackListener(int backlog) : m_fd(socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0))
{
    const sockaddr_in address = Loopback(0);
    if (!m_fd.Valid() || bind(m_fd.Get(), AsSockaddr(address), sizeof address) != 0 || listen(m_fd.Get(), backlog) != 0)
        throw std::runtime_error("cannot listen on loopback");
    m_port = LocalPortOf(m_fd.Get());
}

Fd LoopbackListener::Accept() const
{
    if (!WaitFor(m_fd.Get(), POLLIN, std::chrono::steady_clock::now() + kSafetyTimeout))
        return Fd();
    return Fd(accept4(m_fd.Get(), nullptr, nullptr, SOCK_CLOEXEC));
}

Fd LoopbackListener::TryAccept() const
{
    pollfd p { m_fd.Get(), POLLIN, 0 };
    if (poll(&p, 1, 0) <= 0)
        return Fd();
    return Fd(accept4(m_fd.Get(), nullptr, nullptr, SOCK_CLOEXEC));
}

Fd ConnectLoopback(std::uint16_t port)
{
    Fd fd(socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0));
    const sockaddr_in address = Loopback(port);
    if (!fd.Valid() || connect(fd.Get(), AsSockaddr(address), sizeof address) != 0)
        return Fd();
    return fd;
}

Fd ReserveClosedPort(std::uint16_t& port)
{
    Fd fd(socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0));
    const sockaddr_in address = Loopback(0);
    if (!fd.Valid() || bind(fd.Get(), AsSockaddr(address), sizeof address) != 0)
        throw std::runtime_error("cannot bind on loopback");
    port = LocalPortOf(fd.Get());
    return fd;
}

bool WriteAll(int fd, std::string_view bytes)
{
    while (!bytes.empty()) {
        const ssize_t written = send(fd, bytes.data(), bytes.size(), MSG_NOSIGNAL);
        if (written < 0 && errno == EINTR)
            continue;
        if (written <= 0)
            return false;
        bytes.remove_prefix(static_cast<std::size_t>(written));
    }
    return true;
}

std::string ReadExactly(int fd, std::size_t count)
{
    std::string bytes;
    bytes.reserve(count);
    const auto deadline = std::chrono::steady_clock::now() + kSafetyTimeout;
    char buffer[65536];
    while (bytes.size() < count) {
        if (!WaitFor(fd, POLLIN, deadline))
            break;
        const ssize_t got = recv(fd, buffer, std::min(sizeof buffer, count - bytes.size()), 0);
        if (got < 0 && errno == EINTR)
            continue;
        if (got <= 0)
            break;
        bytes.append(buffer, static_cast<std::size_t>(got));
    }
    return bytes;
}

bool WaitForClose(int fd)
{
    const auto deadline = std::chrono::steady_clock::now() + kSafetyTimeout;
    char buffer[65536];
    for (;;) {
        if (!WaitFor(fd, POLLIN, deadline))
            return false;
        const ssize_t got = recv(fd, buffer, sizeof buffer, 0);
        if (got < 0 && errno == EINTR)
            continue;
        if (got <= 0)
            return true;
    }
}

void ResetClose(Fd& fd)
{
    const linger abortive { 1, 0 };
    (void)setsockopt(fd.Get(), SOL_SOCKET, SO_LINGER, &abortive, sizeof abortive);
    fd.Reset();
}

std::uint16_t LocalPortOf(int fd)
{
    sockaddr_in address {};
    socklen_t length = sizeof address;
    if (getsockname(fd, reinterpret_cast<sockaddr*>(&address), &length) != 0)
        return 0;
    return ntohs(address.sin_port);
}

std::uint16_t BoundPortOf(winsock::SOCKET socket)
{
    winsock::sockaddr_in address {};
    int length = sizeof address;
    if (winsock::getsockname(socket, reinterpret_cast<winsock::sockaddr*>(&address), &length) != 0)
        return 0;
    return ntohs(address.sin_port);
}

std::string RandomBytes(std::size_t length, std::uint64_t seed)
{
    std::mt19937_64 random(seed);
    std::string bytes(length, '\0');
    for (std::size_t i = 0; i < length; i += 8) {
        const std::uint64_t word = random();
        for (std::size_t k = 0; k < 8 && i + k < length; ++k)
            bytes[i + k] = static_cast<char>((word >> (8 * k)) & 0xFF);
    }
    return bytes;
}

int OpenDescriptors(pid_t pid)
{
    const std::string path = "/proc/" + std::to_string(pid) + "/fd";
    DIR* directory = opendir(path.c_str());
    if (!directory)
        return -1;
    int count = 0;
    while (const dirent* entry = readdir(directory)) {
        if (entry->d_name[0] != '.')
            ++count;
    }
    closedir(directory);
    // The directory's own descriptor, when the process reads its own table.
    return pid == getpid() ? count - 1 : count;
}

long ResidentKiB(pid_t pid)
{
    std::ifstream status("/proc/" + std::to_string(pid) + "/status");
    std::string line;
    while (std::getline(status, line)) {
        if (line.starts_with("VmRSS:"))
            return std::stol(line.substr(6));
    }
    return -1;
}

long RaiseDescriptorLimit()
{
    rlimit limit {};
    if (getrlimit(RLIMIT_NOFILE, &limit) != 0)
        return -1;
    limit.rlim_cur = limit.rlim_max;
    (void)setrlimit(RLIMIT_NOFILE, &limit);
    (void)getrlimit(RLIMIT_NOFILE, &limit);
    return static_cast<long>(limit.rlim_cur);
}

}
