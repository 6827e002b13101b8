#include "tests/socket/SocketTestSupport.h"

#include "platform/win32/MessageQueue.h"
#include "platform/win32/Window.h"

#include <algorithm>
#include <atomic>
#include <thread>
#include <arpa/inet.h>
#include <cerrno>
#include <map>
#include <netinet/in.h>
#include <poll.h>
#include <stdexcept>
#include <sys/eventfd.h>
#include <sys/socket.h>
#include <unistd.h>
#include <utility>

namespace sockettest {

namespace {

int WakeFd()
{
    static const int fd = eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK);
    return fd;
}

struct Routes {
    std::mutex mutex;
    std::map<win32::HWND, std::vector<runtime::Ref<clsWinSock>>> byWindow;
};

Routes& TheRoutes()
{
    static Routes routes;
    return routes;
}

sockaddr_in Loopback(std::uint16_t port)
{
    sockaddr_in address {};
    address.sin_family = AF_INET;
    address.sin_port = htons(port);
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    return address;
}

[[nodiscard]] bool WaitReadable(int fd, std::chrono::steady_clock::time_point deadline)
{
    for (;;) {
        const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now());
        if (left.count() <= 0)
            return false;
        pollfd p { fd, POLLIN, 0 };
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

void PumpPending()
{
    win32::MSG msg;
    while (win32::PeekMessage(&msg, 0, 0, 0, win32::PM_REMOVE))
        (void)win32::DispatchMessage(&msg);
}

bool PumpUntil(const std::function<bool()>& done, std::chrono::milliseconds timeout)
{
    const auto deadline = std::chrono::steady_clock::now() + timeout;
    for (;;) {
        PumpPending();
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

TestWindow::TestWindow() : m_window(win32::CreateWindow())
{
    if (m_window == 0)
        throw std::runtime_error("CreateWindow failed");
}

TestWindow::~TestWindow()
{
    std::vector<runtime::Ref<clsWinSock>> components;
    {
        auto& routes = TheRoutes();
        std::lock_guard lock(routes.mutex);
        if (auto it = routes.byWindow.find(m_window); it != routes.byWindow.end()) {
            components = std::move(it->second);
            routes.byWindow.erase(it);
        }
    }
    components.clear();
    (void)win32::DestroyWindow(m_window);
}

void TestWindow::Route(const runtime::Ref<clsWinSock>& component)
{
    component->Owner(m_window);
    auto& routes = TheRoutes();
    std::lock_guard lock(routes.mutex);
    routes.byWindow[m_window].push_back(component);
}

void TestWindow::Unroute(const runtime::Ref<clsWinSock>& component)
{
    runtime::Ref<clsWinSock> last;
    {
        auto& routes = TheRoutes();
        std::lock_guard lock(routes.mutex);
        auto& list = routes.byWindow[m_window];
        auto it = std::find(list.begin(), list.end(), component);
        if (it != list.end()) {
            last = std::move(*it);
            list.erase(it);
        }
    }
}

void Recorder::Add(std::string entry)
{
    {
        std::lock_guard lock(m_mutex);
        m_log.push_back(std::move(entry));
    }
    Wake();
}

void Recorder::Connect()
{
    if (onConnect)
        onConnect();
    Add("Connect");
}

void Recorder::DisConnect()
{
    {
        std::lock_guard lock(m_mutex);
        m_stateSeenByDisConnect = component ? component->State() : -1;
    }
    if (onDisConnect)
        onDisConnect();
    Add("DisConnect");
}

void Recorder::Error(std::int16_t& number, std::u16string& Description, std::int32_t& Scode, std::u16string& Source,
                     [[maybe_unused]] std::u16string& HelpFile, [[maybe_unused]] std::int32_t& HelpContext,
                     runtime::Boolean& CancelDisplay)
{
    {
        std::lock_guard lock(m_mutex);
        m_errors.push_back(ErrorReport { number, Description, component ? component->State() : -1 });
    }
    if (onError)
        onError(CancelDisplay, Description, Source, Scode);
    Add("Error " + std::to_string(number));
}

void Recorder::ConnectionRequest(std::intptr_t requestID)
{
    if (onConnectionRequest)
        onConnectionRequest(requestID);
    Add("ConnectionRequest");
}

void Recorder::DataArrival(std::int32_t bytesTotal)
{
    {
        std::lock_guard lock(m_mutex);
        m_lastDataArrival = bytesTotal;
    }
    Add("DataArrival " + std::to_string(bytesTotal));
}

void Recorder::SendComplete()
{
    if (onSendComplete)
        onSendComplete();
    Add("SendComplete");
}

void Recorder::SendProgress(std::int32_t bytesSent, std::int32_t bytesRemaining)
{
    if (onSendProgress)
        onSendProgress(bytesSent, bytesRemaining);
    Add("SendProgress " + std::to_string(bytesSent) + " " + std::to_string(bytesRemaining));
}

std::vector<std::string> Recorder::Log() const
{
    std::lock_guard lock(m_mutex);
    return m_log;
}

std::size_t Recorder::Count(const std::string& prefix) const
{
    std::lock_guard lock(m_mutex);
    return static_cast<std::size_t>(
        std::count_if(m_log.begin(), m_log.end(), [&](const std::string& entry) { return entry.starts_with(prefix); }));
}

std::vector<ErrorReport> Recorder::Errors() const
{
    std::lock_guard lock(m_mutex);
    return m_errors;
}

std::int32_t Recorder::LastDataArrival() const
{
    std::lock_guard lock(m_mutex);
    return m_lastDataArrival;
}

std::int32_t Recorder::StateSeenByDisConnect() const
{
    std::lock_guard lock(m_mutex);
    return m_stateSeenByDisConnect;
}


PeerListener::PeerListener() : m_fd(socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0))
{
    const sockaddr_in address = Loopback(0);
    if (bind(m_fd.Get(), reinterpret_cast<const sockaddr*>(&address), sizeof address) != 0 || listen(m_fd.Get(), 16) != 0)
        throw std::runtime_error("cannot listen on loopback");
    m_port = LocalPortOf(m_fd.Get());
}

Fd PeerListener::Accept() const
{
    if (!WaitReadable(m_fd.Get(), std::chrono::steady_clock::now() + kSafetyTimeout))
        return Fd();
    return Fd(accept4(m_fd.Get(), nullptr, nullptr, SOCK_CLOEXEC));
}

Fd ConnectPeer(std::uint16_t port)
{
    Fd fd(socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0));
    const sockaddr_in address = Loopback(port);
    if (connect(fd.Get(), reinterpret_cast<const sockaddr*>(&address), sizeof address) != 0)
        return Fd();
    return fd;
}

Fd ReserveClosedPort(std::uint16_t& port)
{
    Fd fd(socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0));
    const sockaddr_in address = Loopback(0);
    if (bind(fd.Get(), reinterpret_cast<const sockaddr*>(&address), sizeof address) != 0)
        throw std::runtime_error("cannot bind on loopback");
    port = LocalPortOf(fd.Get());
    return fd;
}

std::uint16_t LocalPortOf(int fd)
{
    sockaddr_in address {};
    socklen_t length = sizeof address;
    (void)getsockname(fd, reinterpret_cast<sockaddr*>(&address), &length);
    return ntohs(address.sin_port);
}

std::uint16_t RemotePortOf(int fd)
{
    sockaddr_in address {};
    socklen_t length = sizeof address;
    (void)getpeername(fd, reinterpret_cast<sockaddr*>(&address), &length);
    return ntohs(address.sin_port);
}

void WriteAll(int fd, std::string_view bytes)
{
    while (!bytes.empty()) {
        const ssize_t written = send(fd, bytes.data(), bytes.size(), MSG_NOSIGNAL);
        if (written < 0) {
            if (errno == EINTR)
                continue;
            throw std::runtime_error("peer write failed");
        }
        bytes.remove_prefix(static_cast<std::size_t>(written));
    }
}

std::string ReadExactly(int fd, std::size_t count)
{
    const auto deadline = std::chrono::steady_clock::now() + kSafetyTimeout;
    std::string data;
    data.resize(count);
    std::size_t have = 0;
    while (have < count) {
        if (!WaitReadable(fd, deadline))
            break;
        const ssize_t got = recv(fd, data.data() + have, count - have, 0);
        if (got < 0 && errno == EINTR)
            continue;
        if (got <= 0)
            break;
        have += static_cast<std::size_t>(got);
    }
    data.resize(have);
    return data;
}

std::string ReadWhilePumping(int fd, std::size_t count)
{
    std::string data;
    std::atomic<bool> done { false };
    std::thread reader([&] {
        data = ReadExactly(fd, count);
        done.store(true);
        Wake();
    });
    (void)PumpUntil([&] { return done.load(); });
    reader.join();
    return data;
}

std::string ReadToEnd(int fd)
{
    const auto deadline = std::chrono::steady_clock::now() + kSafetyTimeout;
    std::string data;
    char buffer[65536];
    for (;;) {
        if (!WaitReadable(fd, deadline))
            break;
        const ssize_t got = recv(fd, buffer, sizeof buffer, 0);
        if (got < 0 && errno == EINTR)
            continue;
        if (got <= 0)
            break;
        data.append(buffer, static_cast<std::size_t>(got));
    }
    return data;
}

void ResetClose(Fd& fd)
{
    linger option { 1, 0 };
    (void)setsockopt(fd.Get(), SOL_SOCKET, SO_LINGER, &option, sizeof option);
    fd.Reset();
}

BoundAddress BoundAddressOf(winsock::SOCKET socket)
{
    winsock::sockaddr_in address {};
    int length = sizeof address;
    (void)winsock::getsockname(socket, reinterpret_cast<winsock::sockaddr*>(&address), &length);
    return BoundAddress { address.sin_addr.s_addr, (winsock::ntohs)(address.sin_port) };
}

std::string Pattern(std::size_t length, std::uint32_t seed)
{
    std::string data;
    data.resize(length);
    std::uint32_t state = seed;
    for (auto& byte : data) {
        state = state * 1664525u + 1013904223u;
        byte = static_cast<char>(state >> 24);
    }
    return data;
}

}
