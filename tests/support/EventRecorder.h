#pragma once

// Records the events of a socket component, on whichever thread raises them, and runs the
// test's hooks inside them. No GoogleTest in here, so that the fuzz targets can use it too.

#include "platform/runtime/Object.h"
#include "socket/clsWinSock.h"

#include <cstddef>
#include <cstdint>
#include <functional>
#include <mutex>
#include <string>
#include <string_view>
#include <vector>

namespace pondmark {

namespace testsupport {

struct ErrorReport {
    std::int16_t number { 0 };
    std::u16string description;
    std::int32_t stateDuringEvent { -1 };
};

// Thread-safe. A hook runs inside its event, on the raising thread, before the event is
// recorded; every recorded event wakes PumpUntil.
class EventRecorder final : public clsWinSockEvents {
public:
    void Connect() override;
    void DisConnect() override;
    void Error(std::int16_t& number, std::u16string& Description, std::int32_t& Scode, std::u16string& Source,
               std::u16string& HelpFile, std::int32_t& HelpContext, runtime::Boolean& CancelDisplay) override;
    void ConnectionRequest(std::intptr_t requestID) override;
    void DataArrival(std::int32_t bytesTotal) override;
    void SendComplete() override;
    void SendProgress(std::int32_t bytesSent, std::int32_t bytesRemaining) override;

    // The events so far, in order, as short texts: "Connect", "SendProgress 1000 0", ...
    [[nodiscard]] std::vector<std::string> Log() const;
    // How many events so far whose text starts with `prefix` ("Error", "SendProgress", ...).
    [[nodiscard]] std::size_t Count(std::string_view prefix) const;
    [[nodiscard]] std::vector<ErrorReport> Errors() const;
    [[nodiscard]] std::vector<std::int16_t> ErrorNumbers() const;
    // bytesTotal of the last DataArrival (-1: none yet).
    [[nodiscard]] std::int32_t LastDataArrival() const;
    // bytesTotal of the last DataArrival before the first DisConnect (-1: no DisConnect yet,
    // 0: no DataArrival before it).
    [[nodiscard]] std::int32_t BytesTotalAtDisConnect() const;
    // The component's State inside the last DisConnect (-1: none yet, or no component set).
    [[nodiscard]] std::int32_t StateSeenByDisConnect() const;

    // Set before the component is used; each may be empty.
    clsWinSock* component { nullptr };  // whose State the recorder reads inside events
    std::function<void()> onConnect;
    std::function<void()> onDisConnect;
    std::function<void(std::int16_t number, runtime::Boolean& CancelDisplay, std::u16string& Description,
                       std::u16string& Source, std::int32_t& Scode)>
        onError;
    std::function<void(std::intptr_t requestID)> onConnectionRequest;
    std::function<void(std::int32_t bytesTotal)> onDataArrival;
    std::function<void()> onSendComplete;
    std::function<void(std::int32_t bytesSent, std::int32_t bytesRemaining)> onSendProgress;

private:
    void Add(std::string entry);

    mutable std::mutex m_mutex;
    std::vector<std::string> m_log;
    std::vector<ErrorReport> m_errors;
    std::int32_t m_lastDataArrival { -1 };
    std::int32_t m_bytesTotalAtDisConnect { -1 };
    std::int32_t m_stateSeenByDisConnect { -1 };
};

}

}  // namespace pondmark
