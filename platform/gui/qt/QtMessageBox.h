#pragma once

// The message box service on Qt: a modal QMessageBox with the request's text, caption,
// buttons, icon and default button (the classic style flags of platform/runtime/MessageBox.h),
// shown on the GUI thread.
//
// Show may be called on any thread. On the GUI thread it shows the box at once (in a nested
// event loop, as a modal box does). From another thread it carries the request over to the GUI
// thread, where the box is shown from the event loop, and waits for the answer. If the service
// is destroyed, or the GUI thread's event loop is torn down, before a carried request has been
// shown, the waiting caller is answered as if the box had been dismissed; so it is the moment
// its `abandon` token is stopped, and the box is then not shown, or closed if it is up. A GUI
// thread that waits for the caller (a release that waits for a component's worker) stops that
// token first, so that the two never wait for each other. The help file and help context are
// accepted and not used: this system has no help viewer to open them in.

#include "platform/Export.h"
#include "platform/runtime/MessageBox.h"

#include <QPointer>

#include <cstdint>
#include <memory>
#include <stop_token>

class QObject;
class QThread;

namespace pondmark {

namespace gui {

class PONDMARK_EXPORT QtMessageBox final : public runtime::MessageBoxService {
public:
    // On the GUI thread, with the QApplication alive.
    QtMessageBox();
    // On any thread. The service must outlive every Show call that is running.
    ~QtMessageBox() override;
    QtMessageBox(const QtMessageBox&) = delete;
    QtMessageBox& operator=(const QtMessageBox&) = delete;

    std::int32_t Show(const runtime::MessageBoxRequest& request, std::stop_token abandon) override;

private:
    // Lives on the GUI thread; requests carried over are queued to it.
    std::unique_ptr<QObject> m_receiver;
    QThread* m_guiThread;
};

}

}  // namespace pondmark
