#pragma once

// The client of the scale jobs, the same for every server: one thread, one edge-triggered
// epoll set, thousands of non-blocking connections to one port of 127.0.0.1. Their source
// addresses take turns among 127.0.0.2 to 127.0.0.9, and each connection's port is chosen only
// at connect (IP_BIND_ADDRESS_NO_PORT), so that the ephemeral port range, and the TIME_WAIT
// left by earlier runs, never limit a job.
//
// Every connection sends the same stream (the pattern of Pattern.h, from its start), one
// message at a time, and every byte of every echo is checked. A wrong byte, a connection
// refused, reset or closed by the server before the client let it go, a failure that the
// server reports, or no event within the safety timeout, is a JobFailure.
//
// Each call runs the loop until its step is done and returns what it measured; all calls on
// the thread that made the client. The connections that a step leaves open stay open, idle,
// until LetGo or the client's end.

#include "bench/Harness.h"
#include "bench/Pattern.h"
#include "bench/PosixSocket.h"
#include "bench/ServerCost.h"

#include <array>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace pondmark {

namespace bench::scale {

class LoadClient {
public:
    // `serverFailure` tells what went wrong in the server, or nothing; the loop asks it now and
    // then, so that a server that has failed ends the job at once instead of at the timeout.
    LoadClient(std::uint16_t port, std::size_t messageBytes, std::function<std::string()> serverFailure);
    ~LoadClient();
    LoadClient(const LoadClient&) = delete;
    LoadClient& operator=(const LoadClient&) = delete;

    // Opens `count` idle connections, at most `atOnce` of them not yet confirmed at a time:
    // each sends one byte once connected, and is open when that byte has come back (so the
    // server has adopted it). Seconds from the first connect to the last confirmation.
    [[nodiscard]] double OpenIdle(int count, int atOnce);

    // Round trips of one message at a time on a connection of their own (the probe, opened on
    // the first call and kept): `most` of them, or as many as `time` allows, after a tenth as
    // many untimed. Seconds per trip.
    [[nodiscard]] double RoundTrip(int most, Clock::duration time);

    struct PingPong {
        double tripsPerSecond { 0.0 };
        // From each client's connect to its first message's whole echo; for a client still
        // without it when the count ends, the wait until then.
        std::vector<double> firstEchoSeconds;
        // What the server spent over the count, and the trips counted.
        ServerCost windowCost;
        int windowTrips { 0 };
    };
    // `clients` connections started at once; each sends its first message as soon as it is
    // connected and the next whenever the last has come back whole. Trips are counted over
    // `time` from when every client has had its first echo, or from `firstEchoLimit` after the
    // start if that comes sooner (a server that keeps some waiting for seconds would otherwise
    // hold the job up as long). Then the clients stop, and stay open; a client that was still
    // waiting is not waited for.
    [[nodiscard]] PingPong PlayPingPong(int clients, Clock::duration time, Clock::duration firstEchoLimit);

    // Sends nothing for `time`, the open connections left quiet, and gives what the server
    // spent meanwhile: a server with nothing to do should spend nothing.
    [[nodiscard]] ServerCost StayIdle(Clock::duration time);

    // `count` connections, `atOnce` at a time, each: connect, one byte, its echo, close (the
    // client closes first). None is started once `time` has passed. Connections per second.
    [[nodiscard]] double Storm(int count, int atOnce, Clock::duration time);

    // Shuts down the sending side of every open connection and waits until the server has
    // closed each of them. Seconds from the first shutdown to the last close.
    [[nodiscard]] double LetGo();

private:
    // What a connection is for, which decides what it does once an echo is whole.
    enum class Role { Idle, Probe, Player, Storm };
    enum class Phase {
        Connecting,  // the connect is under way
        Echoing,     // a message is out, its echo not yet whole
        Quiet,       // nothing is out
        Closing,     // its sending side is shut down; the server's close is awaited
    };
    struct Connection {
        UniqueFd fd;
        Role role;
        Phase phase { Phase::Connecting };
        Clock::time_point started;
        bool echoedOnce { false };
        std::uint64_t sent { 0 };  // the stream's bytes sent so far
        PatternChecker echo;       // the stream's bytes come back so far
    };

    std::size_t Start(Role role);
    [[nodiscard]] double TimeTrips(int most, Clock::duration time);
    void StartWhatMayStart();
    void Loop(const std::function<bool()>& done);
    void OnEvent(std::size_t slot, std::uint32_t events);
    void Receive(std::size_t slot);
    void Send(Connection& connection, std::size_t length);
    // False when the connection has been closed.
    bool EchoWhole(std::size_t slot);
    void Close(std::size_t slot);
    void WakeAt(Clock::time_point when, std::function<void()> then);
    void OpenWindow();

    const std::uint16_t m_port;
    const std::size_t m_messageBytes;
    std::function<std::string()> m_serverFailure;
    Poller m_poller;
    // The connections by slot (the epoll data); a slot freed while a batch of events is handled
    // is reused only after the batch, so that no event of a closed connection reaches a new one.
    std::vector<std::unique_ptr<Connection>> m_slots;
    std::vector<std::size_t> m_free;
    std::vector<std::size_t> m_freedInBatch;
    unsigned m_nextSource { 0 };
    std::array<std::uint8_t, 64 * 1024> m_buffer {};
    std::optional<Clock::time_point> m_wakeAt;
    std::function<void()> m_onWake;

    // The step under way.
    Role m_starting { Role::Idle };  // what StartWhatMayStart starts
    int m_toStart { 0 };
    int m_atOnce { 1 };
    std::optional<Clock::time_point> m_startUntil;
    int m_unconfirmed { 0 };  // started and not yet confirmed (Idle and Storm)
    Clock::time_point m_lastConfirmed;
    int m_stormsDone { 0 };
    std::optional<std::size_t> m_probe;
    int m_probeTrips { 0 };
    int m_probeMost { 0 };
    bool m_probeTimeUp { false };
    bool m_trading { false };  // players send their next message
    int m_playersWarming { 0 };  // players without their first echo
    int m_playersOut { 0 };  // players with a message out after their first echo
    bool m_windowStarted { false };
    bool m_windowOpen { false };
    int m_windowTrips { 0 };
    Clock::time_point m_windowStart;
    Clock::time_point m_windowEnd;
    std::optional<ServerCostMeter> m_windowMeter;
    ServerCost m_windowCost;
    std::vector<double> m_firstEchoes;
    int m_closing { 0 };
};

}

}  // namespace pondmark
