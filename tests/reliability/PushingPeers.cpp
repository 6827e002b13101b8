/*
 * Drives non-blocking loopback connections from one thread and checks each returned byte against a
 * regenerated copy of what was sent. RunPushThenRead builds a PushRun, whose constructor starts
 * the connects; Run then goes through two phases over the same epoll set, first writing only, then
 * reading as well. Wait hands each ready peer to Serve, which calls Write and, once m_reading is
 * set, Read. A watched peer finishes through End, which lowers m_open, and the run is over when
 * that count reaches 0.
 */
#include "tests/reliability/PushingPeers.h"

#include "tests/reliability/ByteStream.h"
#include "tests/reliability/ReliabilitySupport.h"

#include <algorithm>
#include <arpa/inet.h>
#include <cerrno>
#include <cstring>
#include <memory>
#include <netinet/in.h>
#include <sys/epoll.h>
#include <sys/socket.h>
#include <vector>

namespace pondmark {

namespace reliability {

namespace {

constexpr std::size_t kPiece = 64 << 10;

// Both streams start from the same seed: out makes the bytes to send, expected makes them again as
// they return, so nothing sent has to be stored for the comparison.
struct Peer {
    explicit Peer(std::uint64_t seed) : out(seed), expected(seed) { }
    Fd fd;
    ByteStream out;
    ByteStream expected;
    std::vector<char> piece;
    std::size_t pieceSent { 0 };
    std::size_t sent { 0 };
    std::size_t received { 0 };
    bool connected { false };
    bool sendingClosed { false };
    bool done { false };
};

// A send on a connection that is already broken reports EPIPE rather than ECONNRESET, so both
// count as a reset.
[[nodiscard]] bool IsReset(int error) noexcept
{
    return error == ECONNRESET || error == EPIPE;
}

class PushRun {
public:
    PushRun(std::uint16_t port, const PushLoad& load) : m_load(load), m_buffer(kPiece), m_wanted(kPiece)
    {
        sockaddr_in server {};
        server.sin_family = AF_INET;
        server.sin_port = htons(port);
        server.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        for (std::size_t i = 0; i < load.peers; ++i) {
            auto peer = std::make_unique<Peer>(load.seed + i);
            peer->fd = Fd(socket(AF_INET, SOCK_STREAM | SOCK_NONBLOCK | SOCK_CLOEXEC, 0));
            const int result = peer->fd.Valid()
                                   ? connect(peer->fd.Get(), reinterpret_cast<const sockaddr*>(&server), sizeof server)
                                   : -1;
            // EINPROGRESS is the usual answer of a non-blocking connect; Serve learns the result
            // later. A peer that fails here is recorded but never counted in m_open, so Run does
            // not wait for it.
            if (result != 0 && errno != EINPROGRESS) {
                Record(std::string("connect: ") + std::strerror(errno));
                continue;
            }
            Watch(*peer, EPOLL_CTL_ADD, EPOLLOUT);
            ++m_open;
            m_peers.push_back(std::move(peer));
        }
    }

    [[nodiscard]] PushOutcome Run()
    {
        // Writing only, until the server holds every peer back or every stream has gone.
        while (m_open > 0 && !EveryStreamSent()) {
            // Waiting is level-triggered, so 0 means that no socket took a byte for the whole of
            // heldBack.
            if (Wait(m_load.heldBack) == 0)
                break;
        }
        for (auto& peer : m_peers) {
            if (!peer->done)
                Watch(*peer, EPOLL_CTL_MOD, peer->sendingClosed ? EPOLLIN : EPOLLIN | EPOLLOUT);
        }
        // From here on Serve may call Read, and Write leaves EPOLLIN on when it closes a sending
        // half.
        m_reading = true;
        while (m_open > 0) {
            // Any ready peer restarts this timeout. When it does run out, all unfinished peers
            // fail together, which brings m_open to 0 and ends the loop.
            if (Wait(kSafetyTimeout) == 0) {
                for (auto& peer : m_peers) {
                    if (!peer->done)
                        Fail(*peer, "no progress: " + std::to_string(peer->received) + " of "
                                        + std::to_string(m_load.bytesPerPeer) + " bytes back");
                }
            }
        }
        return m_outcome;
    }

private:
    [[nodiscard]] bool EveryStreamSent() const
    {
        return std::ranges::all_of(m_peers, [](const auto& peer) { return peer->done || peer->sendingClosed; });
    }

    void Watch(Peer& peer, int operation, std::uint32_t events)
    {
        epoll_event event {};
        event.events = events;
        // The epoll set keeps this plain pointer, so a Peer must stay at its address: m_peers
        // holds each through a unique_ptr and drops none during the run.
        event.data.ptr = &peer;
        (void)epoll_ctl(m_epoll.Get(), operation, peer.fd.Get(), &event);
    }

    // Handles what is ready; the number of ready peers (0: the time ran out).
    int Wait(std::chrono::milliseconds timeout)
    {
        int ready = -1;
        do {
            ready = epoll_wait(m_epoll.Get(), m_events.data(), static_cast<int>(m_events.size()),
                               static_cast<int>(timeout.count()));
        } while (ready < 0 && errno == EINTR);
        for (int e = 0; e < ready; ++e) {
            const epoll_event& event = m_events[static_cast<std::size_t>(e)];
            Peer& peer = *static_cast<Peer*>(event.data.ptr);
            if (!peer.done)
                Serve(peer, event.events);
        }
        return std::max(ready, 0);
    }

    void Serve(Peer& peer, std::uint32_t events)
    {
        // The first event on a connecting socket tells that the attempt is over, and SO_ERROR
        // holds its result, 0 for success.
        if (!peer.connected) {
            int error = 0;
            socklen_t length = sizeof error;
            (void)getsockopt(peer.fd.Get(), SOL_SOCKET, SO_ERROR, &error, &length);
            if (error != 0) {
                Fail(peer, std::string("connect: ") + std::strerror(error));
                return;
            }
            peer.connected = true;
        }
        if ((events & EPOLLOUT) && !peer.sendingClosed)
            Write(peer);
        // Write may just have ended the peer, hence the second look at done. Hang-ups and errors
        // go to Read too, because recv then tells which it was.
        if (!peer.done && m_reading && (events & (EPOLLIN | EPOLLHUP | EPOLLERR)))
            Read(peer);
    }

    void Write(Peer& peer)
    {
        for (;;) {
            // Also true at the start, when both are 0. A piece cut short by a full socket is kept
            // and resumed at pieceSent, since out has already moved past it. With 150000 bytes per
            // peer the pieces are 65536, 65536 and 18928.
            if (peer.pieceSent == peer.piece.size()) {
                const std::size_t left = m_load.bytesPerPeer - peer.sent;
                if (left == 0) {
                    (void)shutdown(peer.fd.Get(), SHUT_WR);
                    peer.sendingClosed = true;
                    // In the writing phase the mask becomes 0: a socket left on EPOLLOUT could
                    // wake Wait again and again, and the quiet spell that Run looks for would not
                    // come.
                    if (m_reading)
                        Watch(peer, EPOLL_CTL_MOD, EPOLLIN);
                    else
                        Watch(peer, EPOLL_CTL_MOD, 0);
                    return;
                }
                peer.piece.resize(std::min(left, kPiece));
                peer.out.Fill(peer.piece.data(), peer.piece.size());
                peer.pieceSent = 0;
            }
            // MSG_NOSIGNAL turns a broken connection into EPIPE; otherwise SIGPIPE could end the
            // test process.
            const ssize_t written = send(peer.fd.Get(), peer.piece.data() + peer.pieceSent,
                                         peer.piece.size() - peer.pieceSent, MSG_NOSIGNAL);
            if (written < 0 && errno == EINTR)
                continue;
            if (written < 0 && (errno == EAGAIN || errno == EWOULDBLOCK))
                return;
            if (written < 0 && IsReset(errno)) {
                Reset(peer);
                return;
            }
            if (written <= 0) {
                Fail(peer, std::string("send: ") + std::strerror(errno));
                return;
            }
            peer.pieceSent += static_cast<std::size_t>(written);
            peer.sent += static_cast<std::size_t>(written);
        }
    }

    void Read(Peer& peer)
    {
        for (;;) {
            const ssize_t got = recv(peer.fd.Get(), m_buffer.data(), m_buffer.size(), 0);
            if (got < 0 && errno == EINTR)
                continue;
            if (got < 0 && (errno == EAGAIN || errno == EWOULDBLOCK))
                return;
            if (got < 0 && IsReset(errno)) {
                Reset(peer);
                return;
            }
            if (got < 0) {
                Fail(peer, std::string("recv: ") + std::strerror(errno));
                return;
            }
            if (got == 0) {
                // An end counts as intact only at the full length; received never passes sent, so
                // the whole stream had gone out by then.
                if (peer.received != m_load.bytesPerPeer) {
                    Fail(peer, "an orderly end after " + std::to_string(peer.received) + " of "
                                   + std::to_string(m_load.bytesPerPeer) + " bytes");
                    return;
                }
                End(peer);
                ++m_outcome.intact;
                return;
            }
            const auto count = static_cast<std::size_t>(got);
            if (peer.received + count > peer.sent) {
                Fail(peer, "more bytes came back than were sent");
                return;
            }
            // Takes exactly count bytes, so expected stays in step with received. Reads cut the
            // stream elsewhere than the pieces did, so Fill must give the same sequence however it
            // is divided.
            peer.expected.Fill(m_wanted.data(), count);
            if (std::memcmp(m_wanted.data(), m_buffer.data(), count) != 0) {
                Fail(peer, "bytes missing or changed after " + std::to_string(peer.received));
                return;
            }
            peer.received += count;
            m_outcome.bytesBack += count;
        }
    }

    // Must run once per peer, as a second call would lower m_open again; callers therefore return
    // at once or check done first.
    void End(Peer& peer)
    {
        peer.done = true;
        peer.fd.Reset();
        --m_open;
    }

    void Reset(Peer& peer)
    {
        End(peer);
        ++m_outcome.reset;
    }

    // Separate from Fail because a connect that fails in the constructor has no place in m_open to
    // give up.
    void Record(std::string why)
    {
        if (m_outcome.firstFailure.empty())
            m_outcome.firstFailure = std::move(why);
        ++m_outcome.failed;
    }

    void Fail(Peer& peer, std::string why)
    {
        Record(std::move(why));
        End(peer);
    }

    const PushLoad m_load;
    const Fd m_epoll { epoll_create1(EPOLL_CLOEXEC) };
    std::vector<std::unique_ptr<Peer>> m_peers;
    std::vector<epoll_event> m_events = std::vector<epoll_event>(256);
    std::vector<char> m_buffer;
    std::vector<char> m_wanted;
    std::size_t m_open { 0 };
    bool m_reading { false };
    PushOutcome m_outcome;
};

}

PushOutcome RunPushThenRead(std::uint16_t port, const PushLoad& load)
{
    PushRun run(port, load);
    return run.Run();
}

}

}  // namespace pondmark
