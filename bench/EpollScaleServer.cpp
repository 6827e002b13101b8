// The epoll echo server of the scale jobs: one thread, one level-triggered epoll set holding
// the listener, a stop signal and every connection.

#include "bench/Harness.h"
#include "bench/PosixSocket.h"
#include "bench/ScaleServer.h"
#include "platform/posix/EventFd.h"

#include <array>
#include <cerrno>
#include <cstring>
#include <limits>
#include <mutex>
#include <optional>
#include <span>
#include <sys/epoll.h>
#include <sys/socket.h>
#include <unordered_map>
#include <vector>

namespace pondmark {

namespace bench::scale {

namespace {

constexpr std::uint64_t kListenerTag = ~0ULL;
constexpr std::uint64_t kStopTag = ~0ULL - 1;

class EpollServer final : public ScaleServer {
public:
    EpollServer()
        : m_listener(ListenOnLoopback(std::numeric_limits<int>::max()))
        , m_stop(posix::CreateEventFd())
    {
        if (!m_stop.Valid())
            FailWithErrno("eventfd");
        m_poller.Add(m_listener.fd.Get(), EPOLLIN, kListenerTag);
        m_poller.Add(m_stop.Get(), EPOLLIN, kStopTag);
        m_thread.emplace([this] { Serve(); });
    }
    ~EpollServer() override
    {
        posix::SignalEventFd(m_stop.Get());
        try {
            m_thread->Join();
        } catch (const std::exception& error) {
            Fail(error.what());
        }
    }

    [[nodiscard]] std::uint16_t Port() const override { return m_listener.port; }
    [[nodiscard]] std::string Failure() const override
    {
        std::lock_guard lock(m_mutex);
        return m_failure;
    }

private:
    // What a connection still has to send back when the socket took less than it was given.
    struct Connection {
        UniqueFd fd;
        std::vector<std::uint8_t> unsent;
    };

    void Fail(const std::string& why)
    {
        std::lock_guard lock(m_mutex);
        if (m_failure.empty())
            m_failure = why;
    }

    void Serve()
    {
        std::array<epoll_event, 256> events {};
        for (;;) {
            // The safety timeout of Poller::Wait does not apply: an idle server is no hang.
            const int count = ::epoll_wait(m_poller.Descriptor(), events.data(), static_cast<int>(events.size()), -1);
            if (count < 0) {
                if (errno == EINTR)
                    continue;
                FailWithErrno("epoll_wait");
            }
            for (int i = 0; i < count; ++i) {
                const epoll_event& event = events[static_cast<std::size_t>(i)];
                if (event.data.u64 == kStopTag)
                    return;  // the connections close with the map
                if (event.data.u64 == kListenerTag)
                    AcceptWaiting();
                else
                    Echo(static_cast<int>(event.data.u64), event.events);
            }
        }
    }

    void AcceptWaiting()
    {
        // All that wait, in one go: the listener stays ready while any do.
        for (;;) {
            UniqueFd accepted(::accept4(m_listener.fd.Get(), nullptr, nullptr, SOCK_NONBLOCK | SOCK_CLOEXEC));
            if (!accepted.Valid()) {
                if (errno != EAGAIN && errno != EINTR && errno != ECONNABORTED)
                    Fail(std::string("accept4: ") + std::strerror(errno));
                return;
            }
            const int fd = accepted.Get();
            m_poller.Add(fd, EPOLLIN, static_cast<std::uint64_t>(fd));
            m_connections.emplace(fd, Connection { std::move(accepted), {} });
        }
    }

    void Echo(int fd, std::uint32_t events)
    {
        const auto found = m_connections.find(fd);
        if (found == m_connections.end())
            return;
        Connection& connection = found->second;
        if (!connection.unsent.empty()) {
            if ((events & (EPOLLOUT | EPOLLERR | EPOLLHUP)) != 0 && !Send(connection, connection.unsent))
                Close(found);
            return;
        }
        const ssize_t received = ::recv(fd, m_buffer.data(), m_buffer.size(), 0);
        if (received > 0) {
            if (!Send(connection, std::span(m_buffer.data(), static_cast<std::size_t>(received))))
                Close(found);
        } else if (received == 0 || (errno != EAGAIN && errno != EINTR)) {
            Close(found);  // the peer has closed (or reset): the server lets the connection go
        }
    }

    // Sends `bytes`; what the socket does not take waits, and reading stops, until it has room.
    // False when the connection has failed.
    bool Send(Connection& connection, std::span<const std::uint8_t> bytes)
    {
        const ssize_t sent = ::send(connection.fd.Get(), bytes.data(), bytes.size(), MSG_NOSIGNAL);
        if (sent < 0 && errno != EAGAIN && errno != EINTR)
            return false;
        const std::size_t taken = sent > 0 ? static_cast<std::size_t>(sent) : 0;
        const bool wasWaiting = !connection.unsent.empty();
        std::vector<std::uint8_t> rest(bytes.begin() + static_cast<std::ptrdiff_t>(taken), bytes.end());
        connection.unsent = std::move(rest);
        const bool waiting = !connection.unsent.empty();
        if (waiting != wasWaiting)
            m_poller.Change(connection.fd.Get(), waiting ? EPOLLOUT : EPOLLIN, static_cast<std::uint64_t>(connection.fd.Get()));
        return true;
    }

    void Close(std::unordered_map<int, Connection>::iterator connection)
    {
        // Closing the descriptor takes it out of the epoll set.
        m_connections.erase(connection);
    }

    LoopbackListener m_listener;
    Poller m_poller;
    UniqueFd m_stop;
    std::unordered_map<int, Connection> m_connections;  // the server's thread only
    std::array<std::uint8_t, 64 * 1024> m_buffer {};
    mutable std::mutex m_mutex;
    std::string m_failure;
    std::optional<JobThread> m_thread;  // last: it ends before the state it uses goes
};

}

std::unique_ptr<ScaleServer> MakeEpollServer()
{
    return std::make_unique<EpollServer>();
}

}

}  // namespace pondmark
