/*
 * Drives the socket component through timed jobs over loopback, with a client and a server that
 * each have a message thread of their own. The work runs inside event handlers: a connect, an
 * arrival or a finished send starts the next step, while the calling thread only waits. The
 * handlers share one Outcome per job, through which they report the end or a failure. Whatever the
 * result, the components are dropped on the threads that made them before a failure is thrown
 * again or a time is returned. Clocks are read in the handlers, at the first and last step of the
 * work.
 */
#include "bench/ComponentJobs.h"

#include "bench/ComponentSupport.h"
#include "bench/MessageThread.h"
#include "bench/Pattern.h"
#include "platform/runtime/Variant.h"
#include "socket/clsWinSock.h"

#include <cstring>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

namespace pondmark {

namespace bench::component {

namespace {

using runtime::Ref;
using runtime::Variant;

// A failure seen in an event, carried to the waiting thread.
struct Outcome {
    Signal done;
    std::mutex mutex;
    std::string failure;
    // Keeps the first reason only, since later errors are often just consequences of it. The lock
    // is released before the signal, so the woken thread does not run into it.
    void Fail(std::string why)
    {
        {
            std::lock_guard lock(mutex);
            if (failure.empty())
                failure = std::move(why);
        }
        done.Set();
    }
    // Success is a signal with no reason stored. A job that records a failure and then also
    // signals its end still throws here.
    void Await()
    {
        if (!done.Wait())
            throw JobFailure("no end within the safety timeout");
        std::lock_guard lock(mutex);
        if (!failure.empty())
            throw JobFailure(failure);
    }
};

// Reports every Error event as the job's failure.
class FailOnError : public clsWinSockEvents {
public:
    explicit FailOnError(Outcome& outcome) : m_outcome(outcome) { }
    void Error(std::int16_t& number, std::u16string& Description, std::int32_t&, std::u16string&, std::u16string&,
               std::int32_t&, runtime::Boolean&) override
    {
        (void)Description;
        // Recorded instead of thrown: the handler runs inside the component's event, and the
        // exception has to rise in the thread that waits in Await.
        m_outcome.Fail("Error event " + std::to_string(number));
    }

protected:
    // Held by reference, so the Outcome must outlive the handlers; each job declares it before
    // them.
    Outcome& m_outcome;
};

// The listening side: hands each offered connection to a new component made by `adopt`.
class ListeningEnd final : public FailOnError {
public:
    ListeningEnd(Outcome& outcome, std::function<void(std::intptr_t)> adopt) : FailOnError(outcome), m_adopt(std::move(adopt)) { }
    void ConnectionRequest(std::intptr_t requestID) override { m_adopt(requestID); }

private:
    std::function<void(std::intptr_t)> m_adopt;
};

// Runs one connection until the outcome is settled: `serving` adopts it on a server thread,
// `connecting` makes it from a client thread; each component goes on its own thread afterwards.
// `configure`, when given, prepares both ends' components before they connect or adopt.
template<typename Serving, typename Connecting>
void RunOneConnection(Outcome& outcome, PumpMode mode, Serving& serving, Connecting& connecting,
                      const std::function<void(clsWinSock&)>& configure = {})
{
    // Declared before the two threads, so it is destroyed after them.
    Ref<clsWinSock> listener;
    MessageThread server;
    MessageThread client;
    ListeningEnd listening(outcome, [&](std::intptr_t requestID) {
        // `serving` has room for one component; replacing it on a second request would break the
        // connection being timed.
        if (serving.socket)
            return;  // one connection only
        serving.socket = MakeSocket(server.Window(), mode, &serving);
        if (configure)
            configure(*serving.socket);
        serving.socket->Accept(requestID);
    });
    std::uint16_t port = 0;
    // Waits for the listener to be up, because the client's Connect below needs the port that this
    // step fills in.
    server.RunAndWait([&] {
        listener = MakeSocket(server.Window(), mode, &listening);
        port = ListenOnLoopback(*listener);
    });
    client.RunAndWait([&] {
        connecting.socket = MakeSocket(client.Window(), mode, &connecting);
        if (configure)
            configure(*connecting.socket);
        connecting.socket->Connect(u"127.0.0.1", port);
    });
    // The failure is held back while the components are dropped. Thrown at once, it would skip
    // that step and leave them attached to handlers that live in the caller's frame.
    std::exception_ptr failure;
    try {
        outcome.Await();
    } catch (...) {
        failure = std::current_exception();
    }
    client.RunAndWait([&] { Drop(connecting.socket, &connecting); });
    server.RunAndWait([&] {
        Drop(serving.socket, &serving);
        Drop(listener, &listening);
    });
    if (failure)
        std::rethrow_exception(failure);
}

}

// Sends `bulkBytes` from client to server in pattern blocks and checks each arrival. The result
// pairs the seconds with the bytes that moved in them, which can be fewer than the total in timer
// mode.
Timed Bulk(const JobSizes& sizes, PumpMode mode)
{
    Outcome outcome;
    const std::uint64_t total = sizes.bulkBytes;
    Clock::time_point start;
    Clock::time_point end;
    // Both blocks are built before the connection exists, so copying the pattern is not timed.
    // When the total is a multiple of the period the last block is empty, and Next never reaches
    // it.
    const Variant fullBlock = Variant::FromBytes(PatternBlock());
    const Variant lastBlock = Variant::FromBytes(
        std::vector<std::uint8_t>(PatternBlock().begin(), PatternBlock().begin() + static_cast<std::ptrdiff_t>(total % kPatternPeriod)));

    struct Receiver final : FailOnError {
        using FailOnError::FailOnError;
        Ref<clsWinSock> socket;
        PatternChecker checker;
        std::uint64_t total { 0 };
        Clock::time_point* end { nullptr };
        void DataArrival(std::int32_t) override
        {
            const std::vector<std::uint8_t> bytes = TakeAll(*socket);
            // The checker carries its position from one arrival to the next, so it doesn't matter
            // how the stream is cut into pieces. The clock stops at the byte that completes the
            // total, on the receiving side.
            if (!checker.Check(bytes))
                m_outcome.Fail("a received byte differs from the one sent");
            else if (checker.Received() == total) {
                *end = Clock::now();
                m_outcome.done.Set();
            }
        }
    } receiver(outcome);
    receiver.total = total;
    receiver.end = &end;

    // The pump raises SendComplete after each block; the next block is given from there.
    struct Sender final : FailOnError {
        using FailOnError::FailOnError;
        Ref<clsWinSock> socket;
        std::uint64_t sent { 0 };
        std::uint64_t total { 0 };
        const Variant* full { nullptr };
        const Variant* last { nullptr };
        Clock::time_point* start { nullptr };
        bool fromFirstSend { false };
        bool firstSendSeen { false };
        std::uint64_t untimed { 0 };  // bytes that went before the clock started
        // Gives out one block per call, first from Connect and then from each SendComplete. With
        // period P and a total of 2P + 5, the calls send P, P and 5 bytes, and the fourth returns
        // at once.
        void Next()
        {
            if (sent == total)
                return;
            const Variant& block = total - sent >= kPatternPeriod ? *full : *last;
            // Counted before the send, because SendProgress may be raised for this block and works
            // out the untimed bytes from `sent`.
            sent += block.Bytes()->size();
            socket->SendData(block);
        }
        void Connect() override
        {
            *start = Clock::now();
            Next();
        }
        void SendProgress(std::int32_t, std::int32_t bytesRemaining) override
        {
            // In thread mode this is the pooled worker, which joins the job's processors.
            PinToTheJobsProcessors();
            // Only timer mode passes this test, and only once: there the start taken in Connect is
            // replaced by the moment of the first progress.
            if (!fromFirstSend || firstSendSeen)
                return;
            firstSendSeen = true;
            *start = Clock::now();
            // What has already gone is left out of the rate: with 1000 bytes given and 400
            // remaining, 600 are untimed and Bulk reports the total less 600.
            untimed = sent - static_cast<std::uint64_t>(bytesRemaining);
        }
        void SendComplete() override
        {
            PinToTheJobsProcessors();
            Next();
        }
    } sender(outcome);
    sender.total = total;
    sender.full = &fullBlock;
    sender.last = &lastBlock;
    sender.start = &start;
    sender.fromFirstSend = mode == PumpMode::Timer;

    RunOneConnection(outcome, mode, receiver, sender);
    return { SecondsBetween(start, end), total - sender.untimed };
}

// Keeps one message under way at a time: the client sends the next only after the whole echo of
// the last has come back and matched. The time runs from the connect event to the last echo.
double RoundTrips(const JobSizes& sizes, PumpMode mode)
{
    Outcome outcome;
    Clock::time_point start;
    Clock::time_point end;

    // Echoes whatever arrives.
    struct Echo final : FailOnError {
        using FailOnError::FailOnError;
        Ref<clsWinSock> socket;
        // The echo may come back in other pieces than the message went out in; the client gathers
        // them.
        void DataArrival(std::int32_t) override { socket->SendData(Variant::FromBytes(TakeAll(*socket))); }
    } echo(outcome);

    // Sends a message, waits for all of its echo, checks it, and sends the next.
    struct Client final : FailOnError {
        using FailOnError::FailOnError;
        Ref<clsWinSock> socket;
        std::size_t length { 0 };
        int trips { 0 };
        int trip { 0 };
        std::vector<std::uint8_t> reply;
        Clock::time_point* start { nullptr };
        Clock::time_point* end { nullptr };
        // Depends on `trip`, so the sent bytes need not be stored: until `trip` moves on, this
        // gives the same message for the comparison. At a length of 64, trip 3 starts at offset
        // 192 of the pattern.
        [[nodiscard]] std::span<const std::uint8_t> Message() const
        {
            return PatternAt(static_cast<std::uint64_t>(trip) * length, length);
        }
        void Send()
        {
            const auto message = Message();
            socket->SendData(Variant::FromBytes(std::vector<std::uint8_t>(message.begin(), message.end())));
        }
        void Connect() override
        {
            *start = Clock::now();
            Send();
        }
        void DataArrival(std::int32_t) override
        {
            const std::vector<std::uint8_t> bytes = TakeAll(*socket);
            reply.insert(reply.end(), bytes.begin(), bytes.end());
            // TCP keeps no message boundaries, so one echo can take several events. A partial one
            // stays in `reply` until the rest arrives.
            if (reply.size() < length)
                return;
            const auto message = Message();
            if (reply.size() != length || std::memcmp(reply.data(), message.data(), length) != 0) {
                m_outcome.Fail("an echo differs from its message");
                return;
            }
            reply.clear();
            // Raised only after the comparison, which still needs the old number, and before Send,
            // which needs the new one.
            if (++trip == trips) {
                *end = Clock::now();
                m_outcome.done.Set();
                return;
            }
            Send();
        }
    } client(outcome);
    client.length = sizes.messageBytes;
    client.trips = sizes.roundTrips;
    client.start = &start;
    client.end = &end;

    RunOneConnection(outcome, mode, echo, client);
    return SecondsBetween(start, end);
}

// Times requests that are each split over two sends, with NoDelay set the same way on both ends
// before they connect or accept. It takes no mode: the components run in thread mode.
double RequestReplies(int requests, bool noDelay)
{
    Outcome outcome;
    Clock::time_point start;
    Clock::time_point end;
    // A request goes in two sends (say a header, then a body); the server can answer only
    // once it has both.
    constexpr std::size_t kRequestPart = 16;
    constexpr std::uint8_t kReply = 0x5A;
    const Variant firstPart = Variant::FromBytes(std::vector<std::uint8_t>(kRequestPart, 0x11));
    const Variant secondPart = Variant::FromBytes(std::vector<std::uint8_t>(kRequestPart, 0x22));

    // Answers each whole request with one byte.
    struct Server final : FailOnError {
        using FailOnError::FailOnError;
        Ref<clsWinSock> socket;
        std::size_t held { 0 };
        void DataArrival(std::int32_t) override
        {
            held += TakeAll(*socket).size();
            // Counts bytes, not events, as the two parts may arrive together or apart. With 16
            // held nothing is sent; with 48, one reply goes out and 16 stay for the next request.
            for (; held >= 2 * kRequestPart; held -= 2 * kRequestPart)
                socket->SendData(Variant::FromBytes({ kReply }));
        }
    } server(outcome);

    // Sends a request, waits for its reply, and sends the next.
    struct Client final : FailOnError {
        using FailOnError::FailOnError;
        Ref<clsWinSock> socket;
        const Variant* first { nullptr };
        const Variant* second { nullptr };
        int requests { 0 };
        int answered { 0 };
        Clock::time_point* start { nullptr };
        Clock::time_point* end { nullptr };
        void Send()
        {
            // Two separate calls on purpose: joined into one send, the request would no longer
            // show what NoDelay changes.
            socket->SendData(*first);
            socket->SendData(*second);
        }
        void Connect() override
        {
            *start = Clock::now();
            Send();
        }
        void DataArrival(std::int32_t) override
        {
            const std::vector<std::uint8_t> reply = TakeAll(*socket);
            // Only one request is open at a time, so a correct arrival is exactly one byte.
            if (reply.size() != 1 || reply[0] != kReply) {
                m_outcome.Fail("a reply is not the one byte expected");
                return;
            }
            if (++answered == requests) {
                *end = Clock::now();
                m_outcome.done.Set();
                return;
            }
            Send();
        }
    } client(outcome);
    client.first = &firstPart;
    client.second = &secondPart;
    client.requests = requests;
    client.start = &start;
    client.end = &end;

    RunOneConnection(outcome, PumpMode::Thread, server, client,
                     [noDelay](clsWinSock& socket) { socket.NoDelay(noDelay ? runtime::True : runtime::False); });
    return SecondsBetween(start, end);
}

// Makes the connections strictly in turn. The time covers creating, connecting, echoing and
// closing on the client's side, but doesn't wait for the server to release its last connection.
double Connections(const JobSizes& sizes, PumpMode mode)
{
    Outcome outcome;
    Clock::time_point start;
    Clock::time_point end;

    // One accepted connection on the server: echoes, and goes when the peer closes.
    struct Accepted final : FailOnError {
        using FailOnError::FailOnError;
        Ref<clsWinSock> socket;
        std::function<void(Accepted*)> gone;
        void DataArrival(std::int32_t) override { socket->SendData(Variant::FromBytes(TakeAll(*socket))); }
        void DisConnect() override { gone(this); }
    };
    // Owns the accepted connections, each under its own address. Like the client and the Outcome,
    // it is declared outside the block of the threads and so outlives them.
    std::map<Accepted*, std::unique_ptr<Accepted>> accepted;

    // One connection after another: connect, one byte, its echo, close; then the next.
    struct Client final : FailOnError {
        using FailOnError::FailOnError;
        MessageThread* thread { nullptr };
        Ref<clsWinSock> socket;
        PumpMode mode { PumpMode::Thread };
        int count { 0 };
        int made { 0 };
        Clock::time_point* end { nullptr };
        std::uint16_t port { 0 };
        // The low eight bits of the count, so neighbouring connections send different bytes:
        // number 300 sends 44.
        [[nodiscard]] std::uint8_t Byte() const noexcept { return static_cast<std::uint8_t>(made); }
        // Finishes the job or opens the next connection. It runs on the client's thread, first
        // from the start below and then from the work queued after each echo.
        void Next()
        {
            if (made == count) {
                *end = Clock::now();
                m_outcome.done.Set();
                return;
            }
            socket = MakeSocket(thread->Window(), mode, this);
            socket->Connect(u"127.0.0.1", port);
        }
        void Connect() override { socket->SendData(Variant::FromBytes({ Byte() })); }
        void DataArrival(std::int32_t) override
        {
            const std::vector<std::uint8_t> echo = TakeAll(*socket);
            if (echo.size() != 1 || echo[0] != Byte()) {
                m_outcome.Fail("an echo differs from its byte");
                return;
            }
            // Must follow the check above, since Byte() is derived from `made`, and precede the
            // queued Next, which compares it with `count`.
            ++made;
            // The component goes, and the next connection starts, once this event is over.
            thread->Run([this] {
                socket->DisConnect();
                Drop(socket, this);
                Next();
            });
        }
    } client(outcome);
    client.mode = mode;
    client.count = sizes.connections;
    client.end = &end;

    Ref<clsWinSock> listener;
    {
        MessageThread serverThread;
        MessageThread clientThread;
        client.thread = &clientThread;
        ListeningEnd listening(outcome, [&](std::intptr_t requestID) {
            auto connection = std::make_unique<Accepted>(outcome);
            // The address stays the same when the unique_ptr is moved into the map below, so it
            // can serve as handler and key.
            Accepted* key = connection.get();
            // Released from the loop, once the event that reported the close is over.
            connection->gone = [&serverThread, &accepted](Accepted* which) {
                serverThread.Run([&accepted, which] {
                    auto found = accepted.find(which);
                    // The entry may be gone already, through an earlier report or the clean-up at
                    // the end; then there is nothing left to release.
                    if (found == accepted.end())
                        return;
                    found->second->socket->DisConnect();
                    Drop(found->second->socket, found->second.get());
                    // Comes last because it destroys the object whose socket the two calls above
                    // still use.
                    accepted.erase(found);
                });
            };
            connection->socket = MakeSocket(serverThread.Window(), mode, key);
            connection->socket->Accept(requestID);
            accepted.emplace(key, std::move(connection));
        });
        serverThread.RunAndWait([&] {
            listener = MakeSocket(serverThread.Window(), mode, &listening);
            client.port = ListenOnLoopback(*listener);
        });
        clientThread.RunAndWait([&] {
            // Read on the client's thread right before the first connection, so starting the
            // threads and the listener is not timed.
            start = Clock::now();
            client.Next();
        });
        std::exception_ptr failure;
        try {
            outcome.Await();
        } catch (...) {
            failure = std::current_exception();
        }
        // The client goes first, so that it opens no further connection while the server's side is
        // taken down.
        clientThread.RunAndWait([&] { Drop(client.socket, &client); });
        serverThread.RunAndWait([&] {
            // Drops what the queued releases have not reached yet, which may include the last
            // connection, as the job ends without waiting for its release.
            for (auto& [key, connection] : accepted)
                Drop(connection->socket, key);
            accepted.clear();
            Drop(listener, &listening);
        });
        if (failure)
            std::rethrow_exception(failure);
    }
    return SecondsBetween(start, end);
}

}

}  // namespace pondmark
