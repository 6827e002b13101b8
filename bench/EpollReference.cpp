#include "bench/EpollReference.h"

#include "bench/Pattern.h"
#include "bench/PosixSocket.h"

#include <array>
#include <cerrno>
#include <cstring>
#include <memory>
#include <sys/epoll.h>
#include <sys/socket.h>
#include <vector>

namespace bench::epollref {

namespace {

// The fastest read size of those tried on loopback (64 KiB, 110000 bytes, 256 KiB, 1 MiB): a
// buffer that stays in the core's cache while it is checked beats one that holds more.
constexpr std::size_t kReadBuffer = 110000;
// The most one send offers.
constexpr std::size_t kSendPiece = 1024 * 1024;

UniqueFd AcceptOne(Poller& poller, int listener)
{
    poller.WaitFor(listener, EPOLLIN);
    UniqueFd connection(::accept4(listener, nullptr, nullptr, SOCK_NONBLOCK | SOCK_CLOEXEC));
    if (!connection.Valid())
        FailWithErrno("accept4");
    poller.Forget(listener);
    return connection;
}

void FinishConnect(Poller& poller, int fd)
{
    poller.WaitFor(fd, EPOLLOUT);
    if (SocketError(fd) != 0)
        throw JobFailure("connect failed");
}

// Sends all of `bytes`, waiting for room when the socket is full.
void SendAll(Poller& poller, int fd, std::span<const std::uint8_t> bytes, std::uint32_t idleEvents)
{
    while (!bytes.empty()) {
        const ssize_t sent = ::send(fd, bytes.data(), bytes.size(), MSG_NOSIGNAL);
        if (sent > 0) {
            bytes = bytes.subspan(static_cast<std::size_t>(sent));
            continue;
        }
        if (sent < 0 && errno != EAGAIN && errno != EINTR)
            FailWithErrno("send");
        poller.WaitFor(fd, EPOLLOUT);
        poller.Watch(fd, idleEvents, static_cast<std::uint64_t>(fd));
    }
}

}

double Bulk(const JobSizes& sizes)
{
    LoopbackListener listener = ListenOnLoopback(16);
    const std::uint64_t total = sizes.bulkBytes;
    Clock::time_point start;
    Clock::time_point end;

    JobThread receiver([&] {
        Poller poller;
        UniqueFd connection = AcceptOne(poller, listener.fd.Get());
        poller.Watch(connection.Get(), EPOLLIN, 0);
        const auto buffer = std::make_unique_for_overwrite<std::uint8_t[]>(kReadBuffer);
        PatternChecker checker;
        std::array<epoll_event, 4> events {};
        while (checker.Received() < total) {
            const ssize_t received = ::recv(connection.Get(), buffer.get(), kReadBuffer, 0);
            if (received > 0) {
                if (!checker.Check(std::span(buffer.get(), static_cast<std::size_t>(received))))
                    throw JobFailure("a received byte differs from the one sent");
                continue;
            }
            if (received == 0)
                throw JobFailure("the sender closed early");
            if (errno != EAGAIN && errno != EINTR)
                FailWithErrno("recv");
            (void)poller.Wait(events.data(), static_cast<int>(events.size()));
        }
        end = Clock::now();
    });
    JobThread sender([&] {
        Poller poller;
        UniqueFd connection = StartConnect(listener.port);
        FinishConnect(poller, connection.Get());
        // Edge-triggered: a full socket costs one wait and no change of the watch.
        poller.Watch(connection.Get(), EPOLLOUT | EPOLLET, 0);
        std::array<epoll_event, 4> events {};
        start = Clock::now();
        std::uint64_t sent = 0;
        while (sent < total) {
            const auto piece = PatternAt(sent, static_cast<std::size_t>(std::min<std::uint64_t>(kSendPiece, total - sent)));
            const ssize_t done = ::send(connection.Get(), piece.data(), piece.size(), MSG_NOSIGNAL);
            if (done > 0) {
                sent += static_cast<std::uint64_t>(done);
                continue;
            }
            if (done < 0 && errno != EAGAIN && errno != EINTR)
                FailWithErrno("send");
            (void)poller.Wait(events.data(), static_cast<int>(events.size()));
        }
    });
    sender.Join();
    receiver.Join();
    return SecondsBetween(start, end);
}

double RoundTrips(const JobSizes& sizes)
{
    LoopbackListener listener = ListenOnLoopback(16);
    Clock::time_point start;
    Clock::time_point end;

    JobThread server([&] {
        Poller poller;
        UniqueFd connection = AcceptOne(poller, listener.fd.Get());
        poller.Watch(connection.Get(), EPOLLIN, 0);
        std::array<std::uint8_t, 4096> buffer {};
        std::array<epoll_event, 4> events {};
        for (;;) {
            const ssize_t received = ::recv(connection.Get(), buffer.data(), buffer.size(), 0);
            if (received > 0) {
                SendAll(poller, connection.Get(), std::span(buffer.data(), static_cast<std::size_t>(received)), EPOLLIN);
                continue;
            }
            if (received == 0)
                return;  // the client is done
            if (errno != EAGAIN && errno != EINTR)
                FailWithErrno("recv");
            (void)poller.Wait(events.data(), static_cast<int>(events.size()));
        }
    });
    JobThread client([&] {
        Poller poller;
        UniqueFd connection = StartConnect(listener.port);
        FinishConnect(poller, connection.Get());
        poller.Watch(connection.Get(), EPOLLIN, 0);
        std::vector<std::uint8_t> reply(sizes.messageBytes);
        std::array<epoll_event, 4> events {};
        start = Clock::now();
        for (int trip = 0; trip < sizes.roundTrips; ++trip) {
            const auto message = PatternAt(static_cast<std::uint64_t>(trip) * sizes.messageBytes, sizes.messageBytes);
            SendAll(poller, connection.Get(), message, EPOLLIN);
            std::size_t got = 0;
            while (got < message.size()) {
                const ssize_t received = ::recv(connection.Get(), reply.data() + got, message.size() - got, 0);
                if (received > 0) {
                    got += static_cast<std::size_t>(received);
                    continue;
                }
                if (received == 0)
                    throw JobFailure("the server closed early");
                if (errno != EAGAIN && errno != EINTR)
                    FailWithErrno("recv");
                (void)poller.Wait(events.data(), static_cast<int>(events.size()));
            }
            if (std::memcmp(reply.data(), message.data(), message.size()) != 0)
                throw JobFailure("an echo differs from its message");
        }
        end = Clock::now();
    });
    client.Join();
    server.Join();
    return SecondsBetween(start, end);
}

double Connections(const JobSizes& sizes)
{
    LoopbackListener listener = ListenOnLoopback(128);
    Clock::time_point start;
    Clock::time_point end;
    constexpr std::uint64_t kListenerTag = ~0ULL;

    JobThread server([&] {
        Poller poller;
        poller.Watch(listener.fd.Get(), EPOLLIN, kListenerTag);
        std::array<epoll_event, 64> events {};
        int closed = 0;
        while (closed < sizes.connections) {
            const int count = poller.Wait(events.data(), static_cast<int>(events.size()));
            for (int i = 0; i < count; ++i) {
                const auto& event = events[static_cast<std::size_t>(i)];
                if (event.data.u64 == kListenerTag) {
                    for (;;) {
                        const int accepted = ::accept4(listener.fd.Get(), nullptr, nullptr, SOCK_NONBLOCK | SOCK_CLOEXEC);
                        if (accepted < 0)
                            break;
                        poller.Watch(accepted, EPOLLIN, static_cast<std::uint64_t>(accepted));
                    }
                    continue;
                }
                const int fd = static_cast<int>(event.data.u64);
                std::array<std::uint8_t, 64> buffer {};
                const ssize_t received = ::recv(fd, buffer.data(), buffer.size(), 0);
                if (received > 0) {
                    (void)::send(fd, buffer.data(), static_cast<std::size_t>(received), MSG_NOSIGNAL);
                } else if (received == 0 || (errno != EAGAIN && errno != EINTR)) {
                    ::close(fd);
                    ++closed;
                }
            }
        }
    });
    JobThread client([&] {
        Poller poller;
        start = Clock::now();
        for (int i = 0; i < sizes.connections; ++i) {
            UniqueFd connection = StartConnect(listener.port);
            FinishConnect(poller, connection.Get());
            const std::uint8_t byte = static_cast<std::uint8_t>(i);
            if (::send(connection.Get(), &byte, 1, MSG_NOSIGNAL) != 1)
                FailWithErrno("send");
            poller.Watch(connection.Get(), EPOLLIN, 0);
            std::uint8_t echo = 0;
            for (;;) {
                const ssize_t received = ::recv(connection.Get(), &echo, 1, 0);
                if (received == 1)
                    break;
                if (received == 0)
                    throw JobFailure("the server closed early");
                if (errno != EAGAIN && errno != EINTR)
                    FailWithErrno("recv");
                epoll_event event {};
                (void)poller.Wait(&event, 1);
            }
            if (echo != byte)
                throw JobFailure("an echo differs from its byte");
        }
        end = Clock::now();
    });
    client.Join();
    server.Join();
    return SecondsBetween(start, end);
}

}
