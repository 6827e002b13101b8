#pragma once

// What the component tests of the examples share: an owner window on the calling thread, a
// loop that dispatches its real queue until a condition holds, and a listener whose handlers
// the test fills in.

#include "platform/win32/Win32Types.h"
#include "socket/clsWinSock.h"

#include <chrono>
#include <cstdint>
#include <functional>
#include <mutex>
#include <string>

namespace exampletest {

// Wakes PumpUntil on any thread; the listener below calls it after every event.
void WakePump();
// Dispatches the calling thread's messages until `done` holds; false when the safety timeout
// ran out first.
[[nodiscard]] bool PumpUntil(const std::function<bool()>& done);

// A plain window on the calling thread (DefWindowProc), destroyed when it goes.
class OwnerWindow {
public:
    OwnerWindow();
    ~OwnerWindow();
    OwnerWindow(const OwnerWindow&) = delete;
    OwnerWindow& operator=(const OwnerWindow&) = delete;
    [[nodiscard]] win32::HWND Handle() const noexcept { return m_window; }

private:
    win32::HWND m_window { 0 };
};

// Counts a component's events and runs the test's handlers inside them, on the raising thread.
class Listener final : public clsWinSockEvents {
public:
    void Connect() override;
    void DisConnect() override;
    void Error(std::int16_t& number, std::u16string& Description, std::int32_t& Scode, std::u16string& Source,
               std::u16string& HelpFile, std::int32_t& HelpContext, runtime::Boolean& CancelDisplay) override;
    void ConnectionRequest(std::intptr_t requestID) override;
    void DataArrival(std::int32_t bytesTotal) override;
    void SendComplete() override;
    void SendProgress(std::int32_t bytesSent, std::int32_t bytesRemaining) override;

    struct Counts {
        int connect { 0 };
        int disConnect { 0 };
        int connectionRequest { 0 };
        int dataArrival { 0 };
        int sendComplete { 0 };
        int sendProgress { 0 };
        std::int32_t lastBytesTotal { 0 };
        std::vector<std::int16_t> errors;
        // bytesTotal of the last DataArrival before the first DisConnect (-1: none yet).
        std::int32_t bytesTotalAtDisConnect { -1 };
    };
    [[nodiscard]] Counts Seen() const;

    std::function<void()> onConnect;
    std::function<void()> onError;
    std::function<void()> onDisConnect;
    std::function<void(std::intptr_t requestID)> onConnectionRequest;
    std::function<void(std::int32_t bytesTotal)> onDataArrival;
    std::function<void()> onSendComplete;
    std::function<void(std::int32_t bytesSent, std::int32_t bytesRemaining)> onSendProgress;

private:
    mutable std::mutex m_mutex;
    Counts m_counts;
};

// The port a component's socket is bound to.
[[nodiscard]] std::uint16_t BoundPortOf(const clsWinSock& component);
// A component on `owner` that listens on 127.0.0.1 with a port of the system's choosing.
[[nodiscard]] runtime::Ref<clsWinSock> ListenOnLoopback(win32::HWND owner, Listener& listener);

// Takes every byte a component holds (as a byte array) and returns them as text.
[[nodiscard]] std::string TakeAll(clsWinSock& component);

}
