#include "platform/gui/qt/MessageQueueHook.h"

#include "platform/gui/HandlerGuard.h"
#include "platform/win32/MessageQueue.h"
#include "platform/win32/Win32Types.h"

#include <QCoreApplication>
#include <QSocketNotifier>

namespace pondmark {

namespace gui {

MessageQueueHook::MessageQueueHook()
    : m_notifier(std::make_unique<QSocketNotifier>(win32::GetMessageQueueFd(), QSocketNotifier::Read))
{
    QObject::connect(m_notifier.get(), &QSocketNotifier::activated, m_notifier.get(), [this] { Drain(); });
}

MessageQueueHook::~MessageQueueHook() = default;

void MessageQueueHook::Drain()
{
    win32::MSG msg;
    while (win32::PeekMessage(&msg, 0, 0, 0, win32::PM_REMOVE)) {
        if (msg.message == win32::WM_QUIT) {
            QCoreApplication::exit(static_cast<int>(msg.wParam));
            return;
        }
        // Window procedures keep their errors to themselves; should one escape all the same,
        // the program ends rather than let it unwind through Qt.
        if (!InvokeHandler([&msg] { win32::DispatchMessage(&msg); }))
            return;
    }
}

}

}  // namespace pondmark
