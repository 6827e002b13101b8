/*
 * Opens non-blocking loopback sockets and waits on them through an epoll set. A failed socket call
 * ends in FailWithErrno, so callers get either a usable descriptor or a JobFailure. A connect is
 * only started here; its end shows up as an event once the descriptor has been added to a Poller.
 */
#include "bench/PosixSocket.h"

#include "bench/Harness.h"
#include "tests/support/LoopbackAddress.h"

#include <arpa/inet.h>
#include <cerrno>
#include <chrono>
#include <cstring>
#include <fcntl.h>
#include <netinet/in.h>
#include <string>
#include <sys/epoll.h>
#include <sys/socket.h>
#include <unistd.h>

namespace pondmark {

namespace bench {

// Must come right after the failed call, before anything else can change errno.
void FailWithErrno(const char* what)
{
    throw JobFailure(std::string(what) + ": " + std::strerror(errno));
}

void SetNonBlocking(int fd)
{
    const int flags = ::fcntl(fd, F_GETFL);
    // Adds the flag to those already set, since F_SETFL replaces the status flags as a whole.
    if (flags < 0 || ::fcntl(fd, F_SETFL, flags | O_NONBLOCK) < 0)
        FailWithErrno("fcntl");
}

using testsupport::LoopbackAddress;

LoopbackListener ListenOnLoopback(int backlog)
{
    LoopbackListener listener;
    listener.fd = UniqueFd(::socket(AF_INET, SOCK_STREAM | SOCK_NONBLOCK | SOCK_CLOEXEC, 0));
    if (!listener.fd.Valid())
        FailWithErrno("socket");
    sockaddr_in address = LoopbackAddress(0);
    if (::bind(listener.fd.Get(), reinterpret_cast<sockaddr*>(&address), sizeof address) != 0)
        FailWithErrno("bind");
    if (::listen(listener.fd.Get(), backlog) != 0)
        FailWithErrno("listen");
    // The system picks the port at bind, so it is known only by asking the socket; sin_port is in
    // network byte order.
    socklen_t length = sizeof address;
    if (::getsockname(listener.fd.Get(), reinterpret_cast<sockaddr*>(&address), &length) != 0)
        FailWithErrno("getsockname");
    listener.port = ntohs(address.sin_port);
    return listener;
}

UniqueFd StartConnect(std::uint16_t port)
{
    UniqueFd fd(::socket(AF_INET, SOCK_STREAM | SOCK_NONBLOCK | SOCK_CLOEXEC, 0));
    if (!fd.Valid())
        FailWithErrno("socket");
    const sockaddr_in address = LoopbackAddress(port);
    // A non-blocking connect normally reports EINPROGRESS; its result comes later, when the socket
    // turns writable.
    if (::connect(fd.Get(), reinterpret_cast<const sockaddr*>(&address), sizeof address) != 0 && errno != EINPROGRESS)
        FailWithErrno("connect");
    return fd;
}

Poller::Poller() : m_epoll(::epoll_create1(EPOLL_CLOEXEC))
{
    if (!m_epoll.Valid())
        FailWithErrno("epoll_create1");
}

namespace {

void Control(int epoll, int operation, int fd, std::uint32_t events, std::uint64_t data)
{
    epoll_event event {};
    event.events = events;
    event.data.u64 = data;
    if (::epoll_ctl(epoll, operation, fd, &event) != 0)
        FailWithErrno("epoll_ctl");
}

}

void Poller::Add(int fd, std::uint32_t events, std::uint64_t data)
{
    Control(m_epoll.Get(), EPOLL_CTL_ADD, fd, events, data);
}

// Replaces both the event mask and the data, so the caller must pass the data again even to change
// the events alone.
void Poller::Change(int fd, std::uint32_t events, std::uint64_t data)
{
    Control(m_epoll.Get(), EPOLL_CTL_MOD, fd, events, data);
}

void Poller::Forget(int fd)
{
    (void)::epoll_ctl(m_epoll.Get(), EPOLL_CTL_DEL, fd, nullptr);
}

int Poller::Wait(epoll_event* out, int capacity)
{
    const auto timeout = static_cast<int>(std::chrono::milliseconds(kSafetyTimeout).count());
    for (;;) {
        const int count = ::epoll_wait(m_epoll.Get(), out, capacity, timeout);
        if (count > 0)
            return count;
        if (count == 0)
            throw JobFailure("no event within the safety timeout");
        // A signal is not a failure: the wait starts over, with the full timeout again.
        if (errno != EINTR)
            FailWithErrno("epoll_wait");
    }
}

std::uint32_t Poller::WaitOne()
{
    epoll_event event {};
    (void)Wait(&event, 1);
    return event.events;
}

}

}  // namespace pondmark
