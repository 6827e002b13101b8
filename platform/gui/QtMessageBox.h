#pragma once

// The message box service on Qt: a modal QMessageBox with the request's text, caption,
// buttons, icon and default button (the classic style flags below), shown on the GUI thread.
//
// Show may be called on any thread. On the GUI thread it shows the box at once (in a nested
// event loop, as a modal box does). From another thread it carries the request over to the GUI
// thread, where the box is shown from the event loop, and waits for the answer; the GUI thread
// must therefore not be waiting for that thread meanwhile. If the service is destroyed, or the
// GUI thread's event loop is torn down, before a carried request has been shown, the waiting
// caller is answered as if the box had been dismissed. The help file and help context are
// accepted and not used: this system has no help viewer to open them in.

#include "platform/runtime/MessageBox.h"

#include <QPointer>

#include <cstdint>
#include <memory>

class QObject;
class QThread;

namespace gui {

// Style flags: buttons (the low 4 bits), icon, default button.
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

// The answers (vbOK is runtime::vbOK).
inline constexpr std::int32_t vbCancel = 2;
inline constexpr std::int32_t vbAbort = 3;
inline constexpr std::int32_t vbRetry = 4;
inline constexpr std::int32_t vbIgnore = 5;
inline constexpr std::int32_t vbYes = 6;
inline constexpr std::int32_t vbNo = 7;

class QtMessageBox final : public runtime::MessageBoxService {
public:
    // On the GUI thread, with the QApplication alive.
    QtMessageBox();
    // On any thread. The service must outlive every Show call that is running.
    ~QtMessageBox() override;
    QtMessageBox(const QtMessageBox&) = delete;
    QtMessageBox& operator=(const QtMessageBox&) = delete;

    std::int32_t Show(const runtime::MessageBoxRequest& request) override;

    // What a box of `style` answers when it goes without a button being pressed.
    [[nodiscard]] static std::int32_t DismissedAnswer(std::int32_t style) noexcept;

private:
    // Lives on the GUI thread; requests carried over are queued to it.
    std::unique_ptr<QObject> m_receiver;
    QThread* m_guiThread;
};

}
