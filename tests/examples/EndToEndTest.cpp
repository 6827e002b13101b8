// The two programs together and under load: a large transfer through pondmark-cat and
// pondmark-echo that must come back byte for byte, and many clients on one pondmark-echo at
// once, in both modes of the send pump.

#include "tests/examples/ProgramSupport.h"

#include <gtest/gtest.h>

#include <cerrno>
#include <csignal>
#include <cstring>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <thread>
#include <unistd.h>

namespace pondmark {

namespace exampletest {
namespace {

// Smaller under the sanitizers, where every byte costs many times more (see CMakeLists.txt).
constexpr std::size_t kTransferBytes = std::size_t { PONDMARK_EXAMPLE_TRANSFER_MIB } << 20;
constexpr int kClients = 200;
constexpr std::size_t kBytesPerClient = 64 << 10;

class EndToEndTest : public testing::TestWithParam<std::vector<std::string>> { };

TEST_P(EndToEndTest, ALargeTransferThroughCatAndEchoComesBackByteForByte)
{
    EchoServer echo(GetParam());
    auto arguments = GetParam();
    arguments.insert(arguments.end(), { "127.0.0.1", std::to_string(echo.port) });
    ChildProcess cat(PONDMARK_CAT_PATH, arguments);

    StreamHash sentHash;
    std::thread writer([&] {
        PatternStream pattern(42);
        std::string block(1 << 20, '\0');
        for (std::size_t left = kTransferBytes; left > 0; left -= block.size()) {
            block.resize(std::min(left, block.size()));
            pattern.Fill(block);
            sentHash.Add(block);
            if (!WriteAll(cat.In().Get(), block))
                break;
        }
        cat.In().Reset();
    });

    StreamHash receivedHash;
    std::size_t received = 0;
    while (received < kTransferBytes) {
        const std::string piece = ReadExactly(cat.Out().Get(), std::min<std::size_t>(1 << 20, kTransferBytes - received));
        if (piece.empty())
            break;
        receivedHash.Add(piece);
        received += piece.size();
    }
    writer.join();
    EXPECT_EQ(received, kTransferBytes);
    EXPECT_EQ(receivedHash.Value(), sentHash.Value());

    // The end of the input reaches the server as end of stream once everything has gone; the
    // server then closes that connection, and the client ends by itself.
    EXPECT_EQ(cat.Wait(), 0);
    EXPECT_EQ(ReadToEnd(cat.Out().Get()), "");
    EXPECT_EQ(ReadToEnd(cat.Err().Get()), "");
    echo.process.Signal(SIGTERM);
    EXPECT_EQ(echo.process.Wait(), 0);
    EXPECT_EQ(ReadToEnd(echo.process.Err().Get()), "");
}

// One client of many: sends its own bytes, shuts down its sending side once they are out, and
// reads until the server closes.
struct Client {
    Fd fd;
    std::string sent;
    std::size_t written { 0 };
    std::string received;
    bool shut { false };
    bool ended { false };
    int error { 0 };  // what ended it, when it was not the server's close
};

TEST_P(EndToEndTest, ManyClientsAtOnceEachGetBackExactlyWhatTheySent)
{
    EchoServer echo(GetParam());
    std::vector<Client> clients(kClients);
    sockaddr_in server {};
    server.sin_family = AF_INET;
    server.sin_port = htons(echo.port);
    server.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    for (int i = 0; i < kClients; ++i) {
        Client& client = clients[static_cast<std::size_t>(i)];
        client.sent.resize(kBytesPerClient);
        PatternStream(static_cast<std::uint64_t>(i) + 1000).Fill(client.sent);
        client.fd = Fd(socket(AF_INET, SOCK_STREAM | SOCK_NONBLOCK | SOCK_CLOEXEC, 0));
        const int result = connect(client.fd.Get(), reinterpret_cast<const sockaddr*>(&server), sizeof server);
        ASSERT_TRUE(result == 0 || errno == EINPROGRESS);
    }

    const auto deadline = std::chrono::steady_clock::now() + kSafetyTimeout;
    int ended = 0;
    std::vector<pollfd> fds(clients.size());
    char buffer[65536];
    while (ended < kClients && std::chrono::steady_clock::now() < deadline) {
        for (std::size_t i = 0; i < clients.size(); ++i) {
            const Client& client = clients[i];
            fds[i] = { client.fd.Get(), static_cast<short>((client.ended ? 0 : POLLIN) | (client.shut ? 0 : POLLOUT)), 0 };
        }
        ASSERT_GE(poll(fds.data(), fds.size(), 1000), 0);
        for (std::size_t i = 0; i < clients.size(); ++i) {
            Client& client = clients[i];
            if (!client.shut && (fds[i].revents & POLLOUT) != 0) {
                const ssize_t written = send(client.fd.Get(), client.sent.data() + client.written,
                                             client.sent.size() - client.written, MSG_NOSIGNAL);
                if (written > 0)
                    client.written += static_cast<std::size_t>(written);
                if (client.written == client.sent.size()) {
                    shutdown(client.fd.Get(), SHUT_WR);
                    client.shut = true;
                }
            }
            if (!client.ended && (fds[i].revents & (POLLIN | POLLHUP | POLLERR)) != 0) {
                const ssize_t got = recv(client.fd.Get(), buffer, sizeof buffer, 0);
                if (got > 0) {
                    client.received.append(buffer, static_cast<std::size_t>(got));
                } else if (got == 0 || (errno != EAGAIN && errno != EINTR)) {
                    client.error = got == 0 ? 0 : errno;
                    client.ended = true;
                    ++ended;
                }
            }
        }
    }
    ASSERT_EQ(ended, kClients);
    for (std::size_t i = 0; i < clients.size(); ++i)
        EXPECT_TRUE(clients[i].received == clients[i].sent) << "client " << i << " got " << clients[i].received.size() << " bytes, then "
            << (clients[i].error == 0 ? "the close" : std::strerror(clients[i].error));
    echo.process.Signal(SIGTERM);
    EXPECT_EQ(echo.process.Wait(), 0);
    EXPECT_EQ(ReadToEnd(echo.process.Err().Get()), "");
}

INSTANTIATE_TEST_SUITE_P(Modes, EndToEndTest,
                         testing::Values(std::vector<std::string> {}, std::vector<std::string> { "--timer" }),
                         [](const auto& row) { return row.param.empty() ? "ThreadMode" : "TimerMode"; });

}
}

}  // namespace pondmark
