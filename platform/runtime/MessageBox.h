#pragma once

// The modal message box service. The program installs the Qt implementation, tests install
// RecordingMessageBox. Show may be called on any thread; an implementation that needs the
// GUI thread carries the call over and waits there.
//
// A caller that may go away while its box is up (a component whose worker reports an error
// while the window's thread releases it, and waits for that worker) hands Show a stop token:
// once it is stopped, the box is no longer wanted. A service that waits for another thread
// stops waiting and answers as if the box had been dismissed, does not show a box it has not
// shown yet, and closes one it has. So neither side ever waits for the other.

#include "platform/Export.h"

#include <chrono>
#include <condition_variable>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <mutex>
#include <stop_token>
#include <string>
#include <vector>

namespace pondmark {

namespace runtime {

// Style flags: buttons (the low 4 bits), icon, default button.
inline constexpr std::int32_t vbOKOnly = 0;
inline constexpr std::int32_t vbOKCancel = 1;
inline constexpr std::int32_t vbAbortRetryIgnore = 2;
inline constexpr std::int32_t vbYesNoCancel = 3;
inline constexpr std::int32_t vbYesNo = 4;
inline constexpr std::int32_t vbRetryCancel = 5;
inline constexpr std::int32_t vbCritical = 16;
inline constexpr std::int32_t vbQuestion = 32;
inline constexpr std::int32_t vbExclamation = 48;
inline constexpr std::int32_t vbInformation = 64;
inline constexpr std::int32_t vbDefaultButton1 = 0;
inline constexpr std::int32_t vbDefaultButton2 = 256;
inline constexpr std::int32_t vbDefaultButton3 = 512;

// The answers: the button pressed.
inline constexpr std::int32_t vbOK = 1;
inline constexpr std::int32_t vbCancel = 2;
inline constexpr std::int32_t vbAbort = 3;
inline constexpr std::int32_t vbRetry = 4;
inline constexpr std::int32_t vbIgnore = 5;
inline constexpr std::int32_t vbYes = 6;
inline constexpr std::int32_t vbNo = 7;

// What a box of `style` answers when it goes without a button being pressed: its Cancel, or
// the button that stands for it (Abort, No), else OK.
[[nodiscard]] PONDMARK_EXPORT std::int32_t DismissedAnswer(std::int32_t style) noexcept;

struct MessageBoxRequest {
    std::u16string text;
    std::int32_t style { vbOKOnly };  // the platform's style flags: buttons, icon, default
    std::u16string caption;
    std::u16string helpFile;
    std::int32_t helpContext { 0 };
    friend bool operator==(const MessageBoxRequest&, const MessageBoxRequest&) = default;
};

class PONDMARK_EXPORT MessageBoxService {
public:
    virtual ~MessageBoxService() = default;
    // Shows the box and returns the pressed button (vbOK, ...); see `abandon` above.
    virtual std::int32_t Show(const MessageBoxRequest& request, std::stop_token abandon) = 0;
};

// Installs the process-wide service and returns the previous one. With none installed,
// MsgBox shows nothing and returns vbOK.
PONDMARK_EXPORT std::shared_ptr<MessageBoxService> SetMessageBoxService(std::shared_ptr<MessageBoxService> service);
PONDMARK_EXPORT std::int32_t MsgBox(const MessageBoxRequest& request, std::stop_token abandon = {});

// Records every request, answers vbOK (the dismissed answer once abandoned); thread-safe.
class PONDMARK_EXPORT RecordingMessageBox final : public MessageBoxService {
public:
    std::int32_t Show(const MessageBoxRequest& request, std::stop_token abandon) override;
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

}  // namespace pondmark
