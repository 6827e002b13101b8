/*
 * Drives many loopback connections against an echo server from one epoll loop on the calling
 * thread, and times how they open, trade messages and close. Start begins a connect; Loop hands
 * each event to OnEvent, which sends the first message, and Receive checks the echoes and lets
 * EchoWhole decide by role what follows. The measurements share one set of counters and one
 * wake-up, so they have to run one after another. LetGo closes whatever is open, the probe
 * included.
 */
#include "bench/LoadClient.h"

#include "tests/support/LoopbackAddress.h"

#include <netinet/in.h>
#include <netinet/tcp.h>
#include <sys/epoll.h>
#include <sys/socket.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cstring>
#include <utility>

namespace pondmark {

namespace bench::scale {

namespace {

// 127.0.0.2 to 127.0.0.9: eight source addresses, each with the whole ephemeral port range.
constexpr std::uint32_t kFirstSource = 0x7F000002;
constexpr unsigned kSources = 8;
// How long the loop waits at most before it asks the server whether it has failed.
constexpr std::chrono::seconds kLookAtTheServer { 1 };
// Registered once for a connection's whole life: the writable edge reports the end of the connect,
// and edge triggering keeps a socket that stays writable from waking the loop again and again.
constexpr std::uint32_t kWatched = EPOLLIN | EPOLLOUT | EPOLLRDHUP | EPOLLET;

void SetOption(int fd, int level, int name)
{
    const int on = 1;
    if (::setsockopt(fd, level, name, &on, sizeof on) != 0)
        FailWithErrno("setsockopt");
}

}

LoadClient::LoadClient(std::uint16_t port, std::size_t messageBytes, std::function<std::string()> serverFailure)
    : m_port(port)
    , m_messageBytes(messageBytes)
    , m_serverFailure(std::move(serverFailure))
{
}

// The connections close with their slots: whatever a failed job left open, the server sees go.
LoadClient::~LoadClient() = default;

// Returns the slot without waiting for the connect, which OnEvent completes. Counting the new
// connection is left to the caller.
std::size_t LoadClient::Start(Role role)
{
    UniqueFd fd(::socket(AF_INET, SOCK_STREAM | SOCK_NONBLOCK | SOCK_CLOEXEC, 0));
    if (!fd.Valid())
        FailWithErrno("socket");
    // The port is picked at connect, for the whole address pair, instead of at bind for the
    // source address alone.
    SetOption(fd.Get(), IPPROTO_IP, IP_BIND_ADDRESS_NO_PORT);
    // Each message goes at once, whatever the server's acknowledgements do.
    SetOption(fd.Get(), IPPROTO_TCP, TCP_NODELAY);
    sockaddr_in source = testsupport::LoopbackAddress(0);
    // The remainder is taken before the sum: with m_nextSource at 9, 9 % 8 is 1 and the source is
    // 127.0.0.3.
    source.sin_addr.s_addr = htonl(kFirstSource + m_nextSource++ % kSources);
    if (::bind(fd.Get(), reinterpret_cast<const sockaddr*>(&source), sizeof source) != 0)
        FailWithErrno("bind");

    auto connection = std::make_unique<Connection>();
    connection->role = role;
    connection->started = Clock::now();
    const sockaddr_in server = testsupport::LoopbackAddress(m_port);
    if (::connect(fd.Get(), reinterpret_cast<const sockaddr*>(&server), sizeof server) != 0 && errno != EINPROGRESS)
        FailWithErrno("connect");
    connection->fd = std::move(fd);

    std::size_t slot = m_slots.size();
    if (m_free.empty()) {
        m_slots.push_back(nullptr);
    } else {
        slot = m_free.back();
        m_free.pop_back();
    }
    // Edge-triggered: a connect that has already settled is reported at once all the same.
    m_poller.Add(connection->fd.Get(), kWatched, slot);
    m_slots[slot] = std::move(connection);
    return slot;
}

// Called at the start and again on each confirmation, which keeps up to m_atOnce connections under
// way. With 5 to start and 2 at once, two begin now and each confirming echo lets another begin.
void LoadClient::StartWhatMayStart()
{
    while (m_toStart > 0 && m_unconfirmed < m_atOnce && !(m_startUntil && Clock::now() >= *m_startUntil)) {
        (void)Start(m_starting);
        --m_toStart;
        ++m_unconfirmed;
    }
}

// One wake-up is held at a time, so a second call replaces the first. It fires from within Loop.
void LoadClient::WakeAt(Clock::time_point when, std::function<void()> then)
{
    m_wakeAt = when;
    m_onWake = std::move(then);
}

void LoadClient::Loop(const std::function<bool()>& done)
{
    std::array<epoll_event, 256> events {};
    Clock::time_point lastEvent = Clock::now();
    while (!done()) {
        Clock::duration wait = kLookAtTheServer;
        // A time already past gives 0, and a far one is cut to a second. The rounding below turns
        // 300 microseconds into 1 ms.
        if (m_wakeAt)
            wait = std::clamp<Clock::duration>(*m_wakeAt - Clock::now(), Clock::duration::zero(), wait);
        // Rounded up, so that a wake-up never comes early and spins.
        const auto milliseconds = std::chrono::ceil<std::chrono::milliseconds>(wait).count();
        const int count = ::epoll_wait(m_poller.Descriptor(), events.data(), static_cast<int>(events.size()),
                                       static_cast<int>(milliseconds));
        if (count < 0) {
            if (errno == EINTR)
                continue;
            FailWithErrno("epoll_wait");
        }
        const Clock::time_point now = Clock::now();
        if (count > 0) {
            lastEvent = now;
        } else {
            if (const std::string failure = m_serverFailure(); !failure.empty())
                throw JobFailure("the server: " + failure);
            // Counted from the last event or, before any, from the start of this Loop, so a
            // planned silence such as StayIdle's has to be shorter than the limit.
            if (now - lastEvent >= kSafetyTimeout)
                throw JobFailure("no event within the safety timeout");
        }
        for (int i = 0; i < count; ++i)
            OnEvent(static_cast<std::size_t>(events[static_cast<std::size_t>(i)].data.u64),
                    events[static_cast<std::size_t>(i)].events);
        // Slots freed in this batch are handed out after it. Reused sooner, a slot could get an
        // event further down the batch that was meant for its old connection.
        m_free.insert(m_free.end(), m_freedInBatch.begin(), m_freedInBatch.end());
        m_freedInBatch.clear();
        if (m_wakeAt && Clock::now() >= *m_wakeAt) {
            // Cleared before the call, with the function moved out, so that the function may set
            // the next wake-up itself.
            m_wakeAt.reset();
            const std::function<void()> then = std::exchange(m_onWake, nullptr);
            then();
        }
    }
}

void LoadClient::OnEvent(std::size_t slot, std::uint32_t events)
{
    Connection* connection = m_slots[slot].get();
    if (connection == nullptr)
        return;  // closed earlier in this batch
    if (connection->phase == Phase::Connecting) {
        if ((events & (EPOLLOUT | EPOLLERR | EPOLLHUP)) == 0)
            return;
        int error = 0;
        socklen_t length = sizeof error;
        // The socket reports an event whether the connect worked or not; SO_ERROR tells which.
        if (::getsockopt(connection->fd.Get(), SOL_SOCKET, SO_ERROR, &error, &length) != 0)
            FailWithErrno("getsockopt");
        if (error != 0)
            throw JobFailure(std::string("connect: ") + std::strerror(error));
        // Idle and storm connections confirm with one byte; the others trade whole messages.
        const bool confirming = connection->role == Role::Idle || connection->role == Role::Storm;
        Send(*connection, confirming ? 1 : m_messageBytes);
    }
    if ((events & (EPOLLIN | EPOLLRDHUP | EPOLLERR | EPOLLHUP)) != 0)
        Receive(slot);
}

// Continues the connection's pattern from the count already sent, so that the echo can be checked
// as one stream. The loop allows for a piece shorter than the message.
void LoadClient::Send(Connection& connection, std::size_t length)
{
    while (length > 0) {
        const auto piece = PatternAt(connection.sent, length);
        const ssize_t sent = ::send(connection.fd.Get(), piece.data(), piece.size(), MSG_NOSIGNAL);
        if (sent < 0)
            FailWithErrno("send");
        // One small message at a time never fills a socket whose peer reads.
        if (static_cast<std::size_t>(sent) != piece.size())
            throw JobFailure("a send took only part of a message");
        connection.sent += piece.size();
        length -= piece.size();
    }
    connection.phase = Phase::Echoing;
    // First messages are left out, since m_playersWarming covers those; each later one is taken
    // off again by its echo in EchoWhole.
    if (connection.role == Role::Player && connection.echoedOnce)
        ++m_playersOut;
}

void LoadClient::Receive(std::size_t slot)
{
    // Edge-triggered: read until the socket is empty.
    for (;;) {
        Connection& connection = *m_slots[slot];
        const ssize_t received = ::recv(connection.fd.Get(), m_buffer.data(), m_buffer.size(), 0);
        if (received > 0) {
            if (connection.phase == Phase::Closing)
                continue;  // an echo that was on its way before the shutdown
            if (!connection.echo.Check(std::span(m_buffer.data(), static_cast<std::size_t>(received))))
                throw JobFailure("an echo differs from what was sent");
            if (connection.echo.Received() > connection.sent)
                throw JobFailure("more came back than was sent");
            // An echo may come in parts: with 64 bytes sent, 40 back mean reading on, and 24 more
            // make it whole. When EchoWhole returns false the slot is empty and must not be read
            // again.
            if (connection.echo.Received() == connection.sent && connection.phase == Phase::Echoing && !EchoWhole(slot))
                return;
            continue;
        }
        if (received < 0 && (errno == EAGAIN || errno == EWOULDBLOCK))
            return;
        if (received < 0 && errno == EINTR)
            continue;
        // Once LetGo has shut the connection down, an end of stream or an error is the expected
        // end; before that, either fails the job.
        if (connection.phase != Phase::Closing) {
            if (received == 0)
                throw JobFailure("the server closed a connection before the client let it go");
            FailWithErrno("recv");
        }
        // The server's close (or reset) of a connection that the client let go.
        Close(slot);
        --m_closing;
        return;
    }
}

// Returns false when it closed the connection. The phase becomes Quiet first, because a Send
// further down turns it back to Echoing.
bool LoadClient::EchoWhole(std::size_t slot)
{
    Connection& connection = *m_slots[slot];
    connection.phase = Phase::Quiet;
    const bool first = !connection.echoedOnce;
    connection.echoedOnce = true;
    switch (connection.role) {
    case Role::Idle:
        --m_unconfirmed;
        m_lastConfirmed = Clock::now();
        StartWhatMayStart();
        return true;
    case Role::Storm:
        // Lowered before StartWhatMayStart, which compares it with m_atOnce; the other way round,
        // the place just freed would stay empty.
        --m_unconfirmed;
        ++m_stormsDone;
        m_lastConfirmed = Clock::now();
        Close(slot);
        StartWhatMayStart();
        return false;
    case Role::Probe:
        // The probe's first echo opens it; the trips are counted from the next.
        if (first)
            return true;
        ++m_probeTrips;
        // With m_probeMost at 3, the echoes of trips 1 and 2 send again, and that of trip 3 leaves
        // the probe Quiet, which ends TimeTrips.
        if (m_probeTrips < m_probeMost && !m_probeTimeUp)
            Send(connection, m_messageBytes);
        return true;
    case Role::Player:
        if (first) {
            m_firstEchoes.push_back(std::chrono::duration<double>(Clock::now() - connection.started).count());
            if (--m_playersWarming == 0)
                OpenWindow();
        } else {
            --m_playersOut;
            // The time of the echo decides: a message sent before the window opened counts if it
            // returns inside it, and one still out at the end does not.
            if (m_windowOpen)
                ++m_windowTrips;
        }
        if (m_trading)
            Send(connection, m_messageBytes);
        return true;
    }
    return true;
}

void LoadClient::Close(std::size_t slot)
{
    // Closing the descriptor takes it out of the epoll set.
    m_slots[slot].reset();
    m_freedInBatch.push_back(slot);
}

double LoadClient::OpenIdle(int count, int atOnce)
{
    m_starting = Role::Idle;
    m_toStart = count;
    // At least 1: with 0 no connection could start, and the loop below would run into the safety
    // timeout.
    m_atOnce = std::max(1, atOnce);
    m_startUntil.reset();
    const Clock::time_point start = Clock::now();
    m_lastConfirmed = start;
    StartWhatMayStart();
    Loop([this] { return m_toStart == 0 && m_unconfirmed == 0; });
    return SecondsBetween(start, m_lastConfirmed);
}

// The probe opens on the first call and is kept until LetGo. A tenth of both limits goes to a
// warm-up whose result is dropped: 1000 trips in 2 s give it up to 100 trips or 0.2 s.
double LoadClient::RoundTrip(int most, Clock::duration time)
{
    if (!m_probe) {
        m_probe = Start(Role::Probe);
        Loop([this] { return m_slots[*m_probe]->echoedOnce; });
    }
    // The first trips after a change (a new connection, thousands opened) find caches and
    // processors cold.
    (void)TimeTrips(std::max(1, most / 10), time / 10);
    return TimeTrips(most, time);
}

// Gives the mean seconds per trip. The trip under way when time runs out is still finished, so at
// least one is counted and the divisor is not 0.
double LoadClient::TimeTrips(int most, Clock::duration time)
{
    Connection& probe = *m_slots[*m_probe];
    m_probeTrips = 0;
    m_probeMost = std::max(1, most);
    m_probeTimeUp = false;
    const Clock::time_point start = Clock::now();
    WakeAt(start + time, [this] { m_probeTimeUp = true; });
    Send(probe, m_messageBytes);
    Loop([this, &probe] { return probe.phase == Phase::Quiet; });
    const Clock::time_point end = Clock::now();
    // When the trips run out before the time does, the wake-up is still set and would fire in a
    // later Loop.
    m_wakeAt.reset();
    return SecondsBetween(start, end) / m_probeTrips;
}

void LoadClient::OpenWindow()
{
    // Once: a client served after the limit opened it, or after it closed, opens no other.
    if (std::exchange(m_windowStarted, true))
        return;
    m_windowOpen = true;
    m_windowTrips = 0;
    m_windowMeter.emplace();
    m_windowStart = Clock::now();
}

LoadClient::PingPong LoadClient::PlayPingPong(int clients, Clock::duration time, Clock::duration firstEchoLimit)
{
    m_firstEchoes.clear();
    m_trading = true;
    m_windowOpen = false;
    m_windowStarted = false;
    m_playersWarming = clients;
    m_playersOut = 0;
    std::vector<std::size_t> players;
    for (int i = 0; i < clients; ++i)
        players.push_back(Start(Role::Player));
    // The window opens at the last player's first echo or at this limit, whichever comes first;
    // players served later join in while it runs.
    WakeAt(Clock::now() + firstEchoLimit, [this] { OpenWindow(); });
    Loop([this] { return m_windowOpen; });
    // Replaces the wake-up for the limit, which is still pending when every player was served
    // early.
    WakeAt(m_windowStart + time, [this] {
        m_windowEnd = Clock::now();
        m_windowCost = m_windowMeter->Read();
        m_windowMeter.reset();
        m_windowOpen = false;
        m_trading = false;
    });
    // The window, then the messages still out.
    Loop([this] { return !m_trading && m_playersOut == 0; });
    PingPong result;
    result.tripsPerSecond = m_windowTrips / SecondsBetween(m_windowStart, m_windowEnd);
    result.firstEchoSeconds = std::move(m_firstEchoes);
    result.windowCost = m_windowCost;
    result.windowTrips = m_windowTrips;
    // A player without an echo so far is entered with its wait up to the window's end, a lower
    // bound, so that it does not drop out of the figures.
    for (const std::size_t slot : players) {
        if (const Connection& player = *m_slots[slot]; !player.echoedOnce)
            result.firstEchoSeconds.push_back(SecondsBetween(player.started, m_windowEnd));
    }
    return result;
}

ServerCost LoadClient::StayIdle(Clock::duration time)
{
    const ServerCostMeter meter;
    bool over = false;
    WakeAt(Clock::now() + time, [&over] { over = true; });
    Loop([&over] { return over; });
    return meter.Read();
}

// Gives connections per second, each opened, confirmed and closed. The time runs to the last
// confirmation: 300 in 1.5 s make 200.
double LoadClient::Storm(int count, int atOnce, Clock::duration time)
{
    m_starting = Role::Storm;
    m_toStart = count;
    m_atOnce = std::max(1, atOnce);
    const Clock::time_point start = Clock::now();
    m_startUntil = start + time;
    m_stormsDone = 0;
    m_lastConfirmed = start;
    StartWhatMayStart();
    // Past the deadline nothing new starts, but connections under way are still waited for.
    Loop([this] { return m_unconfirmed == 0 && (m_toStart == 0 || Clock::now() >= *m_startUntil); });
    m_startUntil.reset();
    m_toStart = 0;
    return m_stormsDone / SecondsBetween(start, m_lastConfirmed);
}

double LoadClient::LetGo()
{
    const Clock::time_point start = Clock::now();
    for (const auto& connection : m_slots) {
        if (!connection || connection->phase == Phase::Closing)
            continue;
        // Ends the sending side alone: the server sees the end of the stream and can close, while
        // echoes under way still arrive. Receive lowers m_closing for each connection that ends.
        if (::shutdown(connection->fd.Get(), SHUT_WR) != 0)
            FailWithErrno("shutdown");
        connection->phase = Phase::Closing;
        ++m_closing;
    }
    // The probe's slot is about to be emptied, so the next RoundTrip has to open another.
    m_probe.reset();
    Loop([this] { return m_closing == 0; });
    return SecondsBetween(start, Clock::now());
}

}

}  // namespace pondmark
