#include "tests/examples/ComponentSupport.h"

#include "platform/runtime/Variant.h"
#include "platform/win32/MessageQueue.h"
#include "platform/winsock/Winsock.h"
#include "platform/win32/Window.h"
#include "tests/examples/ProgramSupport.h"

#include <cerrno>
#include <poll.h>
#include <stdexcept>
#include <sys/eventfd.h>
#include <unistd.h>

namespace exampletest {

namespace {

int WakeFd()
{
    static const int fd = eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK);
    return fd;
}

// Dispatches what is queued until `done` holds or the queue is empty; a socket that keeps
// being notified must not keep the check from running.
[[nodiscard]] bool DispatchPendingUntil(const std::function<bool()>& done)
{
    win32::MSG msg;
    while (!done()) {
        if (!win32::PeekMessage(&msg, 0, 0, 0, win32::PM_REMOVE))
            return false;
        (void)win32::DispatchMessage(&msg);
    }
    return true;
}

}

void WakePump()
{
    const eventfd_t one = 1;
    (void)eventfd_write(WakeFd(), one);
}

bool PumpUntil(const std::function<bool()>& done)
{
    using Clock = std::chrono::steady_clock;
    const auto deadline = Clock::now() + kSafetyTimeout;
    for (;;) {
        if (DispatchPendingUntil(done))
            return true;
        const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - Clock::now()).count();
        if (left <= 0)
            return false;
        pollfd fds[2] = { { win32::GetMessageQueueFd(), POLLIN, 0 }, { WakeFd(), POLLIN, 0 } };
        if (poll(fds, 2, static_cast<int>(left)) < 0 && errno != EINTR)
            return false;
        eventfd_t ignored = 0;
        (void)eventfd_read(WakeFd(), &ignored);
    }
}

OwnerWindow::OwnerWindow()
    : m_window(win32::CreateWindow())
{
    if (m_window == 0)
        throw std::runtime_error("cannot create a window");
}

OwnerWindow::~OwnerWindow()
{
    (void)win32::DestroyWindow(m_window);
}

void Listener::Connect()
{
    {
        std::lock_guard lock(m_mutex);
        ++m_counts.connect;
    }
    if (onConnect)
        onConnect();
    WakePump();
}

void Listener::DisConnect()
{
    {
        std::lock_guard lock(m_mutex);
        if (m_counts.disConnect++ == 0)
            m_counts.bytesTotalAtDisConnect = m_counts.lastBytesTotal;
    }
    if (onDisConnect)
        onDisConnect();
    WakePump();
}

void Listener::Error(std::int16_t& number, [[maybe_unused]] std::u16string& Description,
                     [[maybe_unused]] std::int32_t& Scode, [[maybe_unused]] std::u16string& Source,
                     [[maybe_unused]] std::u16string& HelpFile, [[maybe_unused]] std::int32_t& HelpContext,
                     [[maybe_unused]] runtime::Boolean& CancelDisplay)
{
    {
        std::lock_guard lock(m_mutex);
        m_counts.errors.push_back(number);
    }
    if (onError)
        onError();
    WakePump();
}

void Listener::ConnectionRequest(std::intptr_t requestID)
{
    {
        std::lock_guard lock(m_mutex);
        ++m_counts.connectionRequest;
    }
    if (onConnectionRequest)
        onConnectionRequest(requestID);
    WakePump();
}

void Listener::DataArrival(std::int32_t bytesTotal)
{
    {
        std::lock_guard lock(m_mutex);
        ++m_counts.dataArrival;
        m_counts.lastBytesTotal = bytesTotal;
    }
    if (onDataArrival)
        onDataArrival(bytesTotal);
    WakePump();
}

void Listener::SendComplete()
{
    {
        std::lock_guard lock(m_mutex);
        ++m_counts.sendComplete;
    }
    if (onSendComplete)
        onSendComplete();
    WakePump();
}

void Listener::SendProgress(std::int32_t bytesSent, std::int32_t bytesRemaining)
{
    {
        std::lock_guard lock(m_mutex);
        ++m_counts.sendProgress;
    }
    if (onSendProgress)
        onSendProgress(bytesSent, bytesRemaining);
    WakePump();
}

Listener::Counts Listener::Seen() const
{
    std::lock_guard lock(m_mutex);
    return m_counts;
}

std::uint16_t BoundPortOf(const clsWinSock& component)
{
    winsock::sockaddr_in address {};
    int length = sizeof address;
    (void)winsock::getsockname(component.SocketHandle(), reinterpret_cast<winsock::sockaddr*>(&address), &length);
    return (winsock::ntohs)(address.sin_port);
}

runtime::Ref<clsWinSock> ListenOnLoopback(win32::HWND owner, Listener& listener)
{
    auto component = runtime::MakeRef<clsWinSock>();
    component->AddListener(&listener);
    component->Owner(owner);
    component->Bind(0, u"127.0.0.1");
    component->Listen();
    if (component->State() != wskListening)
        throw std::runtime_error("cannot listen on loopback");
    return component;
}

std::string TakeAll(clsWinSock& component)
{
    runtime::Variant data;
    std::int32_t length = 0;
    component.GetData(data, runtime::VT_BYTE_ARRAY, length);
    const auto* bytes = data.Bytes();
    return bytes ? std::string(bytes->begin(), bytes->end()) : std::string();
}

}
