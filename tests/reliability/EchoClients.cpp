#include "tests/reliability/EchoClients.h"

#include "tests/reliability/ByteStream.h"
#include "tests/reliability/ReliabilitySupport.h"

#include <arpa/inet.h>
#include <cerrno>
#include <chrono>
#include <cstring>
#include <memory>
#include <netinet/in.h>
#include <random>
#include <sys/epoll.h>
#include <sys/socket.h>
#include <unistd.h>
#include <vector>

namespace pondmark {

namespace reliability {

namespace {

struct Client {
    // Both streams take the same seed and so yield the same bytes. The piece sizes get a changed
    // seed, so that they do not follow the same number sequence as the data.
    Client(std::uint64_t seed, bool vanish) : out(seed), expected(seed), pieces(seed ^ 0x9E3779B97F4A7C15ull), vanishes(vanish) { }
    Fd fd;
    ByteStream out;
    // Advances only as bytes arrive, independently of out, which runs ahead by whatever is still
    // under way.
    ByteStream expected;
    std::mt19937_64 pieces;
    bool vanishes { false };
    // Kept until its last byte has been sent: the stream cannot be rewound, so a partly written
    // piece has to be continued from pieceSent.
    std::vector<char> piece;
    std::size_t pieceSent { 0 };
    std::size_t sent { 0 };
    std::size_t received { 0 };
    bool connected { false };
    bool sendingClosed { false };
    bool done { false };
};

}

// Returns once no client is open. Each client raises exactly one of completed, failed and
// vanished, and firstFailure keeps a text for diagnosis.
EchoOutcome RunEchoLoad(std::uint16_t port, const EchoLoad& load)
{
    EchoOutcome outcome;
    const Fd epoll(epoll_create1(EPOLL_CLOEXEC));
    // Held by pointer because epoll stores the address of each Client, which must not move when
    // the vector grows.
    std::vector<std::unique_ptr<Client>> clients;
    sockaddr_in server {};
    server.sin_family = AF_INET;
    server.sin_port = htons(port);
    server.sin_addr.s_addr = htonl(INADDR_LOOPBACK);

    std::size_t open = 0;
    // Closing the descriptor also takes it out of the epoll set. Must run once at most for a
    // client, since it lowers open; callers leave their loop right after it.
    const auto fail = [&](Client& client, std::string why) {
        if (outcome.firstFailure.empty())
            outcome.firstFailure = std::move(why);
        ++outcome.failed;
        client.done = true;
        client.fd.Reset();
        --open;
    };

    for (std::size_t i = 0; i < load.clients; ++i) {
        // With vanishEvery 5, clients 4, 9, 14 and so on vanish; 0 means that none does.
        const bool vanish = load.vanishEvery != 0 && i % load.vanishEvery == load.vanishEvery - 1;
        auto client = std::make_unique<Client>(load.seed + i, vanish);
        client->fd = Fd(socket(AF_INET, SOCK_STREAM | SOCK_NONBLOCK | SOCK_CLOEXEC, 0));
        if (!client->fd.Valid()) {
            outcome.firstFailure = std::string("socket: ") + std::strerror(errno);
            ++outcome.failed;
            continue;
        }
        const int result = connect(client->fd.Get(), reinterpret_cast<const sockaddr*>(&server), sizeof server);
        // EINPROGRESS is the normal answer of a non-blocking connect; its outcome is fetched later
        // through SO_ERROR.
        if (result != 0 && errno != EINPROGRESS) {
            outcome.firstFailure = std::string("connect: ") + std::strerror(errno);
            ++outcome.failed;
            continue;
        }
        epoll_event event {};
        event.events = EPOLLIN | EPOLLOUT;
        event.data.ptr = client.get();
        (void)epoll_ctl(epoll.Get(), EPOLL_CTL_ADD, client->fd.Get(), &event);
        ++open;
        clients.push_back(std::move(client));
    }

    std::vector<char> buffer(1 << 16);
    // As large as buffer, so the expected bytes for any single recv fit.
    std::vector<char> wanted(1 << 16);
    std::vector<epoll_event> events(256);
    while (open > 0) {
        const int ready = epoll_wait(epoll.Get(), events.data(), static_cast<int>(events.size()),
                                     static_cast<int>(std::chrono::milliseconds(kSafetyTimeout).count()));
        if (ready < 0 && errno == EINTR)
            continue;
        // The time limit is for the whole set: it passes only when no client had an event for that
        // long, and then every unfinished one fails with its progress.
        if (ready <= 0) {
            for (auto& client : clients) {
                if (!client->done)
                    fail(*client, "no progress: " + std::to_string(client->received) + " of "
                                      + std::to_string(load.bytesPerClient) + " bytes back");
            }
            break;
        }
        for (int e = 0; e < ready; ++e) {
            Client& client = *static_cast<Client*>(events[static_cast<std::size_t>(e)].data.ptr);
            if (client.done)
                continue;
            const std::uint32_t what = events[static_cast<std::size_t>(e)].events;
            if (!client.connected) {
                // The first event tells that the connect has ended, not how; SO_ERROR gives 0 for
                // success or the error number.
                int error = 0;
                socklen_t length = sizeof error;
                (void)getsockopt(client.fd.Get(), SOL_SOCKET, SO_ERROR, &error, &length);
                if (error != 0) {
                    fail(client, std::string("connect: ") + std::strerror(error));
                    continue;
                }
                if (!(what & (EPOLLOUT | EPOLLIN)))
                    continue;
                client.connected = true;
            }
            if ((what & EPOLLOUT) && !client.sendingClosed) {
                for (;;) {
                    // Decisions fall only between pieces. With 1000 bytes per client and pieces of
                    // up to 300, a vanishing client leaves after 500 to 799 bytes.
                    if (client.pieceSent == client.piece.size()) {
                        const std::size_t left = load.bytesPerClient - client.sent;
                        if (client.vanishes && client.sent >= load.bytesPerClient / 2) {
                            ResetClose(client.fd);
                            client.done = true;
                            ++outcome.vanished;
                            --open;
                            break;
                        }
                        if (left == 0) {
                            (void)shutdown(client.fd.Get(), SHUT_WR);
                            // The peer now sees the end of the stream while this side still reads.
                            // EPOLLOUT is dropped below, because a level-triggered writable socket
                            // would wake the loop without pause.
                            client.sendingClosed = true;
                            epoll_event event {};
                            event.events = EPOLLIN;
                            event.data.ptr = &client;
                            (void)epoll_ctl(epoll.Get(), EPOLL_CTL_MOD, client.fd.Get(), &event);
                            break;
                        }
                        // From 1 to largestPiece bytes, capped by what is left: with largestPiece
                        // 1000 a draw of 2500 gives 501, or 300 if only 300 remain. largestPiece
                        // must not be 0.
                        const std::size_t size = std::min(left, 1 + client.pieces() % load.largestPiece);
                        client.piece.resize(size);
                        client.out.Fill(client.piece.data(), size);
                        client.pieceSent = 0;
                    }
                    // MSG_NOSIGNAL turns a write to a closed connection into an error for this
                    // client instead of a SIGPIPE for the process.
                    const ssize_t written = send(client.fd.Get(), client.piece.data() + client.pieceSent,
                                                 client.piece.size() - client.pieceSent, MSG_NOSIGNAL);
                    if (written < 0 && errno == EINTR)
                        continue;
                    if (written < 0 && (errno == EAGAIN || errno == EWOULDBLOCK))
                        break;
                    if (written <= 0) {
                        fail(client, std::string("send: ") + std::strerror(errno));
                        break;
                    }
                    client.pieceSent += static_cast<std::size_t>(written);
                    client.sent += static_cast<std::size_t>(written);
                }
                // The breaks above leave only the inner loop; a client that failed or vanished
                // there has no descriptor left to read from.
                if (client.done)
                    continue;
            }
            // Hang-ups and errors come even when not asked for; recv turns them into an end of
            // stream or an error number.
            if (what & (EPOLLIN | EPOLLHUP | EPOLLERR)) {
                for (;;) {
                    const ssize_t got = recv(client.fd.Get(), buffer.data(), buffer.size(), 0);
                    if (got < 0 && errno == EINTR)
                        continue;
                    if (got < 0 && (errno == EAGAIN || errno == EWOULDBLOCK))
                        break;
                    if (got < 0) {
                        fail(client, std::string("recv: ") + std::strerror(errno));
                        break;
                    }
                    if (got == 0) {
                        // The peer's close counts as completion only when the full amount is back;
                        // an earlier one is a failure.
                        if (client.received != load.bytesPerClient) {
                            fail(client, "closed after " + std::to_string(client.received) + " of "
                                             + std::to_string(load.bytesPerClient) + " bytes");
                        } else {
                            client.done = true;
                            client.fd.Reset();
                            ++outcome.completed;
                            --open;
                        }
                        break;
                    }
                    const auto count = static_cast<std::size_t>(got);
                    // Checked before the comparison, since the generator would go on past the end
                    // of the stream and yield bytes that were never sent.
                    if (client.received + count > load.bytesPerClient) {
                        fail(client, "more bytes came back than were sent");
                        break;
                    }
                    // Moves the expected stream on by exactly the bytes received, so the
                    // comparison holds however the echo is cut.
                    client.expected.Fill(wanted.data(), count);
                    if (std::memcmp(wanted.data(), buffer.data(), count) != 0) {
                        fail(client, "a byte came back changed or out of order after " + std::to_string(client.received));
                        break;
                    }
                    client.received += count;
                    outcome.bytesEchoed += count;
                }
            }
        }
    }
    return outcome;
}

}

}  // namespace pondmark
