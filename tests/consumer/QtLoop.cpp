// The component's message queue run from Qt's event loop: with a gui::MessageQueueHook, Qt
// dispatches the window's messages and timers (and with them every clsWinSock notification),
// and WM_QUIT ends exec() with its code. Ends with status 0 once a window timer has fired.

#include "platform/gui/qt/MessageQueueHook.h"
#include "platform/win32/MessageQueue.h"
#include "platform/win32/Timer.h"
#include "platform/win32/Window.h"

#include <QCoreApplication>

// Pondmark's names without pondmark:: before each: the layer's runtime::, win32::, and the
// components' own.
using namespace pondmark;

namespace {

void OnTimer(win32::HWND window, [[maybe_unused]] win32::UINT message, win32::UINT_PTR id, [[maybe_unused]] win32::DWORD time)
{
    (void)win32::KillTimer(window, id);
    win32::PostQuitMessage(0);
}

}

int main(int argc, char** argv)
{
    QCoreApplication application(argc, argv);
    const gui::MessageQueueHook hook;  // after the application, kept while exec() runs
    const win32::HWND window = win32::CreateWindow();
    (void)win32::SetTimer(window, 1, 10, OnTimer);
    const int status = QCoreApplication::exec();
    (void)win32::DestroyWindow(window);
    return status;
}
