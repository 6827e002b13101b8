/*
 * Times three kinds of traffic over QTcpSocket on loopback: a bulk stream, round trips of one
 * message, and short connections made one after another. Each run starts a server loop and a
 * client loop on their own threads, waits for the server's port, then queues the client's first
 * step; from there signal handlers drive the work. The calling thread sleeps in Outcome::Await
 * until a handler reports the end or a failure. The clock is read on the loop threads, and the
 * times are used once both threads have ended.
 */
#include "bench/QtReference.h"

#include "bench/Pattern.h"
#include "bench/QtLoopThread.h"

#include <QByteArray>
#include <QHostAddress>
#include <QObject>
#include <QTcpServer>
#include <QTcpSocket>

#include <cstring>
#include <functional>
#include <memory>
#include <string>

namespace pondmark {

namespace bench::qtref {

namespace {

// The most that the sender keeps queued in QTcpSocket's own buffer.
constexpr qint64 kQueuedLimit = 2 * 1024 * 1024;
// Three bytes above kPatternPeriod, so PatternAt, starting from position 0, hands out whole
// periods until the last piece.
constexpr std::size_t kWritePiece = 1024 * 1024;
constexpr qint64 kReadBuffer = 256 * 1024;

// A failure inside an event handler, carried to the waiting thread.
struct Outcome {
    Signal done;
    std::string failure;
    void Fail(std::string why)
    {
        // The first reason stays, and it is stored before the signal so that Await finds it there.
        if (failure.empty())
            failure = std::move(why);
        done.Set();
    }
    void Await()
    {
        if (!done.Wait())
            throw JobFailure("no end within the safety timeout");
        if (!failure.empty())
            throw JobFailure(failure);
    }
};

// A server that takes one connection and hands it to `onConnection` (in the server's thread).
QTcpServer* ListenOnLoopback(QObject* home, std::function<void(QTcpSocket*)> onConnection)
{
    auto* server = new QTcpServer(home);
    QObject::connect(server, &QTcpServer::newConnection, server, [server, onConnection = std::move(onConnection)] {
        // One newConnection can stand for several pending connections, so the queue is drained
        // until it gives null.
        while (QTcpSocket* connection = server->nextPendingConnection())
            onConnection(connection);
    });
    if (!server->listen(QHostAddress::LocalHost, 0))
        throw JobFailure("QTcpServer::listen failed");
    return server;
}

// Listens in `thread` and returns the port once the server is up.
quint16 StartServer(LoopThread& thread, std::function<void(QTcpSocket*)> onConnection)
{
    Signal up;
    quint16 port = 0;
    std::string failure;
    thread.Run([&] {
        try {
            port = ListenOnLoopback(thread.Home(), std::move(onConnection))->serverPort();
        } catch (const std::exception& error) {
            failure = error.what();
        }
        up.Set();
    });
    if (!up.Wait() || !failure.empty())
        throw JobFailure("the Qt server did not start: " + failure);
    return port;
}

}

double Bulk(const JobSizes& sizes)
{
    Outcome outcome;
    const std::uint64_t total = sizes.bulkBytes;
    Clock::time_point start;
    Clock::time_point end;
    PatternChecker checker;
    auto buffer = std::make_unique_for_overwrite<char[]>(static_cast<std::size_t>(kReadBuffer));
    // The threads end, and their objects go, before the state above that handlers use.
    {
    // Destroyed in reverse order: the client's loop ends first, then the server's.
    LoopThread serverThread;
    LoopThread clientThread;

    const quint16 port = StartServer(serverThread, [&](QTcpSocket* connection) {
        QObject::connect(connection, &QTcpSocket::readyRead, connection, [&, connection] {
            for (;;) {
                const qint64 got = connection->read(buffer.get(), kReadBuffer);
                // Zero means that nothing more is buffered; readyRead comes again with new data.
                if (got <= 0)
                    break;
                const auto* bytes = reinterpret_cast<const std::uint8_t*>(buffer.get());
                if (!checker.Check(std::span(bytes, static_cast<std::size_t>(got)))) {
                    outcome.Fail("a received byte differs from the one sent");
                    return;
                }
                // The client sends exactly total bytes, so the count lands on it; the clock stops
                // only once the last byte has been checked.
                if (checker.Received() == total) {
                    end = Clock::now();
                    outcome.done.Set();
                    return;
                }
            }
        });
    });

    clientThread.Run([&] {
        auto* socket = new QTcpSocket(clientThread.Home());
        // Shared, because topUp is copied into two connections and both copies must advance the
        // same position.
        auto sent = std::make_shared<std::uint64_t>(0);
        // Keeps QTcpSocket's buffer topped up, without queueing the whole gigabyte at once.
        auto topUp = [socket, sent, total] {
            // The limit is tested before a piece is added, so the queue can pass it: with nothing
            // drained, pieces of 1048573 bytes bring it to 1048573, 2097146 (still under 2097152)
            // and 3145719, where the loop stops. The next bytesWritten takes it up again.
            while (*sent < total && socket->bytesToWrite() < kQueuedLimit) {
                const auto piece = PatternAt(*sent, static_cast<std::size_t>(std::min<std::uint64_t>(kWritePiece, total - *sent)));
                socket->write(reinterpret_cast<const char*>(piece.data()), static_cast<qint64>(piece.size()));
                *sent += piece.size();
            }
        };
        QObject::connect(socket, &QTcpSocket::connected, socket, [&start, topUp] {
            start = Clock::now();
            topUp();
        });
        QObject::connect(socket, &QTcpSocket::bytesWritten, socket, topUp);
        QObject::connect(socket, &QTcpSocket::errorOccurred, socket,
                         [&outcome, socket] { outcome.Fail("client: " + socket->errorString().toStdString()); });
        socket->connectToHost(QHostAddress::LocalHost, port);
    });
    outcome.Await();
    }
    return SecondsBetween(start, end);
}

double RoundTrips(const JobSizes& sizes)
{
    Outcome outcome;
    Clock::time_point start;
    Clock::time_point end;
    {
    LoopThread serverThread;
    LoopThread clientThread;

    const quint16 port = StartServer(serverThread, [](QTcpSocket* connection) {
        // TCP keeps no message bounds, so an echo may go back in pieces; the client puts them
        // together.
        QObject::connect(connection, &QTcpSocket::readyRead, connection, [connection] { connection->write(connection->readAll()); });
    });

    clientThread.Run([&] {
        auto* socket = new QTcpSocket(clientThread.Home());
        auto trip = std::make_shared<int>(0);
        auto reply = std::make_shared<QByteArray>();
        const std::size_t length = sizes.messageBytes;
        auto sendMessage = [socket, trip, length] {
            // Trip numbers start at 0 and place each message in the stream: with 64-byte messages,
            // trip 3 starts at position 192.
            const auto message = PatternAt(static_cast<std::uint64_t>(*trip) * length, length);
            socket->write(reinterpret_cast<const char*>(message.data()), static_cast<qint64>(message.size()));
        };
        QObject::connect(socket, &QTcpSocket::connected, socket, [&start, sendMessage] {
            start = Clock::now();
            sendMessage();
        });
        QObject::connect(socket, &QTcpSocket::readyRead, socket, [&, socket, trip, reply, length, sendMessage] {
            reply->append(socket->readAll());
            if (static_cast<std::size_t>(reply->size()) < length)
                return;
            const auto message = PatternAt(static_cast<std::uint64_t>(*trip) * length, length);
            // Only one message is out at a time, so more bytes than its length are as wrong as
            // different ones.
            if (static_cast<std::size_t>(reply->size()) != length || std::memcmp(reply->constData(), message.data(), length) != 0) {
                outcome.Fail("an echo differs from its message");
                return;
            }
            reply->clear();
            // Raised before the next send, so that sendMessage and the check of its echo both use
            // the new trip's position.
            if (++*trip == sizes.roundTrips) {
                end = Clock::now();
                outcome.done.Set();
                return;
            }
            sendMessage();
        });
        QObject::connect(socket, &QTcpSocket::errorOccurred, socket,
                         [&outcome, socket] { outcome.Fail("client: " + socket->errorString().toStdString()); });
        socket->connectToHost(QHostAddress::LocalHost, port);
    });
    outcome.Await();
    }
    return SecondsBetween(start, end);
}

double Connections(const JobSizes& sizes)
{
    Outcome outcome;
    Clock::time_point start;
    Clock::time_point end;

    // One connection after another: connect, one byte, its echo, close; then the next.
    struct Client {
        QObject* home;
        quint16 port;
        int count;
        int made { 0 };
        Outcome* outcome;
        Clock::time_point* end;

        void Next()
        {
            // Counts finished connections, so a run of zero connections ends at once.
            if (made == count) {
                *end = Clock::now();
                outcome->done.Set();
                return;
            }
            // The low eight bits of the count, so that neighbouring connections differ: after 255
            // comes 0, and connection 300 sends 44.
            const char byte = static_cast<char>(made);
            auto* socket = new QTcpSocket(home);
            QObject::connect(socket, &QTcpSocket::connected, socket, [socket, byte] { socket->write(&byte, 1); });
            QObject::connect(socket, &QTcpSocket::readyRead, socket, [this, socket, byte] {
                const QByteArray echo = socket->readAll();
                if (echo.size() != 1 || echo[0] != byte) {
                    outcome->Fail("an echo differs from its byte");
                    return;
                }
                // Drops the socket's signal connections first, so that closing it cannot call back
                // into this client. Deletion waits for the event loop, because this handler still
                // runs inside the socket's own signal.
                socket->disconnect();
                socket->close();
                socket->deleteLater();
                ++made;
                Next();
            });
            QObject::connect(socket, &QTcpSocket::errorOccurred, socket,
                             [this, socket] { outcome->Fail("client: " + socket->errorString().toStdString()); });
            socket->connectToHost(QHostAddress::LocalHost, port);
        }
    };
    // Outlives both threads, whose handlers hold its address; home and port are filled in before
    // the first job that reads them is queued.
    Client client { nullptr, 0, sizes.connections, 0, &outcome, &end };
    {
    LoopThread serverThread;
    LoopThread clientThread;
    client.home = clientThread.Home();
    client.port = StartServer(serverThread, [](QTcpSocket* connection) {
        QObject::connect(connection, &QTcpSocket::readyRead, connection, [connection] { connection->write(connection->readAll()); });
        // Frees each connection when its client closes; otherwise they would pile up until the
        // server goes.
        QObject::connect(connection, &QTcpSocket::disconnected, connection, &QObject::deleteLater);
    });
    clientThread.Run([&] {
        // Unlike in the other two runs, the time includes connecting, as that is part of what is
        // measured.
        start = Clock::now();
        client.Next();
    });
    outcome.Await();
    }
    return SecondsBetween(start, end);
}

}

}  // namespace pondmark
