#pragma once

// The modal message box service. The program installs the Qt implementation, tests install
// RecordingMessageBox. Show may be called on any thread; an implementation that needs the
// GUI thread carries the call over and waits there.

#include <chrono>
#include <condition_variable>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

namespace runtime {

inline constexpr std::int32_t vbOKOnly = 0;
inline constexpr std::int32_t vbOK = 1;

struct MessageBoxRequest {
    std::u16string text;
    std::int32_t style { vbOKOnly };  // the platform's style flags: buttons, icon, default
    std::u16string caption;
    std::u16string helpFile;
    std::int32_t helpContext { 0 };
    friend bool operator==(const MessageBoxRequest&, const MessageBoxRequest&) = default;
};

class MessageBoxService {
public:
    virtual ~MessageBoxService() = default;
    // Shows the box and returns the pressed button (vbOK, ...).
    virtual std::int32_t Show(const MessageBoxRequest& request) = 0;
};

// Installs the process-wide service and returns the previous one. With none installed,
// MsgBox shows nothing and returns vbOK.
std::shared_ptr<MessageBoxService> SetMessageBoxService(std::shared_ptr<MessageBoxService> service);
std::int32_t MsgBox(const MessageBoxRequest& request);

// Records every request, answers vbOK; thread-safe.
class RecordingMessageBox final : public MessageBoxService {
public:
    std::int32_t Show(const MessageBoxRequest& request) override;
    [[nodiscard]] std::vector<MessageBoxRequest> Requests() const;
    // Waits until at least `count` requests have been recorded (a box shown on a worker
    // thread), or until `timeout` passes; true when they have.
    [[nodiscard]] bool WaitForRequests(std::size_t count, std::chrono::milliseconds timeout) const;

private:
    mutable std::mutex m_mutex;
    mutable std::condition_variable m_recorded;
    std::vector<MessageBoxRequest> m_requests;
};

}
