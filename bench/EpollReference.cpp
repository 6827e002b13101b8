#include "bench/EpollReference.h"

#include "bench/Pattern.h"
#include "bench/PosixSocket.h"

#include <array>
#include <cerrno>
#include <cstring>
#include <memory>
#include <sys/epoll.h>
#include <sys/socket.h>
#include <unistd.h>
#include <vector>

// Each loop waits first and then does the calls that the wait said would succeed: a read that
// filled the whole buffer may have left more, anything shorter drained the socket; a send that
// took less than it was offered filled the socket. No call is made on speculation.

namespace pondmark {

namespace bench::epollref {

namespace {

// The fastest read size of those tried on loopback (64 KiB, 110000 bytes, 256 KiB, 1 MiB): a
// buffer that stays in the core's cache while it is checked beats one that holds more.
constexpr std::size_t kReadBuffer = 110000;
// The most one send offers.
constexpr std::size_t kSendPiece = 1024 * 1024;
constexpr std::uint32_t kFailed = EPOLLERR | EPOLLHUP;

UniqueFd AcceptOne(int listener)
{
    Poller poller;
    poller.Add(listener, EPOLLIN, 0);
    (void)poller.WaitOne();
    UniqueFd connection(::accept4(listener, nullptr, nullptr, SOCK_NONBLOCK | SOCK_CLOEXEC));
    if (!connection.Valid())
        FailWithErrno("accept4");
    return connection;
}

// A connection to the port, watched edge-triggered for `events` (EPOLLOUT among them), once
// its connect has settled.
UniqueFd Connect(Poller& poller, std::uint16_t port, std::uint32_t events)
{
    UniqueFd connection = StartConnect(port);
    poller.Add(connection.Get(), events | EPOLLET, 0);
    if ((poller.WaitOne() & kFailed) != 0)
        throw JobFailure("connect failed");
    return connection;
}

// Sends all of `bytes` on a socket watched for EPOLLIN, waiting for room when it is full (which
// messages as small as the round trips' never make it).
void SendAll(Poller& poller, int fd, std::span<const std::uint8_t> bytes)
{
    for (;;) {
        const ssize_t sent = ::send(fd, bytes.data(), bytes.size(), MSG_NOSIGNAL);
        if (sent < 0 && errno != EAGAIN && errno != EINTR)
            FailWithErrno("send");
        bytes = bytes.subspan(sent > 0 ? static_cast<std::size_t>(sent) : 0);
        if (bytes.empty())
            return;
        poller.Change(fd, EPOLLOUT, 0);
        (void)poller.WaitOne();
        poller.Change(fd, EPOLLIN, 0);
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
        UniqueFd connection = AcceptOne(listener.fd.Get());
        Poller poller;
        poller.Add(connection.Get(), EPOLLIN, 0);
        const auto buffer = std::make_unique_for_overwrite<std::uint8_t[]>(kReadBuffer);
        PatternChecker checker;
        while (checker.Received() < total) {
            (void)poller.WaitOne();
            for (;;) {
                const ssize_t received = ::recv(connection.Get(), buffer.get(), kReadBuffer, 0);
                if (received == 0)
                    throw JobFailure("the sender closed early");
                if (received < 0) {
                    if (errno != EAGAIN && errno != EINTR)
                        FailWithErrno("recv");
                    break;
                }
                if (!checker.Check(std::span(buffer.get(), static_cast<std::size_t>(received))))
                    throw JobFailure("a received byte differs from the one sent");
                if (static_cast<std::size_t>(received) < kReadBuffer || checker.Received() == total)
                    break;  // the socket is empty, or the transfer done
            }
        }
        end = Clock::now();
    });
    JobThread sender([&] {
        Poller poller;
        // Edge-triggered: a full socket costs one wait and no change of the watch.
        UniqueFd connection = Connect(poller, listener.port, EPOLLOUT);
        start = Clock::now();
        std::uint64_t sent = 0;
        while (sent < total) {
            const auto piece = PatternAt(sent, static_cast<std::size_t>(std::min<std::uint64_t>(kSendPiece, total - sent)));
            const ssize_t done = ::send(connection.Get(), piece.data(), piece.size(), MSG_NOSIGNAL);
            if (done < 0 && errno != EAGAIN && errno != EINTR)
                FailWithErrno("send");
            if (done > 0)
                sent += static_cast<std::uint64_t>(done);
            if (done == static_cast<ssize_t>(piece.size()))
                continue;
            // The socket took less than it was offered: it is full.
            if (sent < total)
                (void)poller.WaitOne();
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
        UniqueFd connection = AcceptOne(listener.fd.Get());
        Poller poller;
        poller.Add(connection.Get(), EPOLLIN, 0);
        std::array<std::uint8_t, 4096> buffer {};
        for (;;) {
            (void)poller.WaitOne();
            const ssize_t received = ::recv(connection.Get(), buffer.data(), buffer.size(), 0);
            if (received == 0)
                return;  // the client is done
            if (received < 0) {
                if (errno != EAGAIN && errno != EINTR)
                    FailWithErrno("recv");
                continue;
            }
            SendAll(poller, connection.Get(), std::span(buffer.data(), static_cast<std::size_t>(received)));
        }
    });
    JobThread client([&] {
        Poller poller;
        UniqueFd connection = Connect(poller, listener.port, EPOLLOUT);
        poller.Change(connection.Get(), EPOLLIN, 0);
        std::vector<std::uint8_t> reply(sizes.messageBytes);
        start = Clock::now();
        for (int trip = 0; trip < sizes.roundTrips; ++trip) {
            const auto message = PatternAt(static_cast<std::uint64_t>(trip) * sizes.messageBytes, sizes.messageBytes);
            SendAll(poller, connection.Get(), message);
            std::size_t got = 0;
            while (got < message.size()) {
                (void)poller.WaitOne();
                const ssize_t received = ::recv(connection.Get(), reply.data() + got, message.size() - got, 0);
                if (received == 0)
                    throw JobFailure("the server closed early");
                if (received < 0) {
                    if (errno != EAGAIN && errno != EINTR)
                        FailWithErrno("recv");
                    continue;
                }
                got += static_cast<std::size_t>(received);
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
        poller.Add(listener.fd.Get(), EPOLLIN, kListenerTag);
        std::array<epoll_event, 64> events {};
        int closed = 0;
        while (closed < sizes.connections) {
            const int count = poller.Wait(events.data(), static_cast<int>(events.size()));
            for (int i = 0; i < count; ++i) {
                const auto& event = events[static_cast<std::size_t>(i)];
                if (event.data.u64 == kListenerTag) {
                    // One per event: the listener stays ready while more are waiting.
                    const int accepted = ::accept4(listener.fd.Get(), nullptr, nullptr, SOCK_NONBLOCK | SOCK_CLOEXEC);
                    if (accepted >= 0)
                        poller.Add(accepted, EPOLLIN, static_cast<std::uint64_t>(accepted));
                    continue;
                }
                const int fd = static_cast<int>(event.data.u64);
                std::array<std::uint8_t, 64> buffer {};
                const ssize_t received = ::recv(fd, buffer.data(), buffer.size(), 0);
                if (received > 0) {
                    (void)::send(fd, buffer.data(), static_cast<std::size_t>(received), MSG_NOSIGNAL);
                } else if (received == 0 || (errno != EAGAIN && errno != EINTR)) {
                    ::close(fd);  // which also takes it out of the epoll set
                    ++closed;
                }
            }
        }
    });
    JobThread client([&] {
        Poller poller;
        start = Clock::now();
        for (int i = 0; i < sizes.connections; ++i) {
            // Edge-triggered for both directions: the connect's outcome, then the echo, each
            // one wait, with no change of the watch in between.
            UniqueFd connection = Connect(poller, listener.port, EPOLLOUT | EPOLLIN);
            const std::uint8_t byte = static_cast<std::uint8_t>(i);
            if (::send(connection.Get(), &byte, 1, MSG_NOSIGNAL) != 1)
                FailWithErrno("send");
            std::uint8_t echo = 0;
            for (;;) {
                // The byte's acknowledgement can make another EPOLLOUT edge.
                if ((poller.WaitOne() & EPOLLIN) == 0)
                    continue;
                const ssize_t received = ::recv(connection.Get(), &echo, 1, 0);
                if (received == 1)
                    break;
                if (received == 0)
                    throw JobFailure("the server closed early");
                if (errno != EAGAIN && errno != EINTR)
                    FailWithErrno("recv");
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

}  // namespace pondmark
