/*
 * Runs closures on one thread by posting each as a message to a window that the thread owns. The
 * constructor starts the thread and waits until the loop has tried to make its window. Run then
 * posts a heap closure, which the window procedure takes over and runs. RunAndWait adds a signal
 * and carries an exception's text back.
 */
#include "bench/MessageThread.h"

#include "platform/win32/MessageQueue.h"
#include "platform/win32/Window.h"

#include <memory>
#include <utility>

namespace pondmark {

namespace bench {

namespace {

// lParam: a heap std::function<void()> that the procedure runs and deletes.
constexpr win32::UINT kRunJob = win32::WM_USER + 300;

win32::LRESULT HostProcedure(win32::HWND window, win32::UINT message, win32::WPARAM wParam, win32::LPARAM lParam)
{
    if (message != kRunJob)
        return win32::DefWindowProc(window, message, wParam, lParam);
    std::unique_ptr<std::function<void()>> job(reinterpret_cast<std::function<void()>*>(lParam));
    // The job reports its own failures; nothing may leave a window procedure.
    try {
        (*job)();
    } catch (...) {
    }
    return 0;
}

}

MessageThread::MessageThread()
{
    m_thread.emplace([this] { Loop(); });
    if (!m_ready.Wait() || m_window == 0)
        throw JobFailure("the message thread did not start");
}

MessageThread::~MessageThread()
{
    // PostQuitMessage acts on the calling thread's queue, so it has to run as a job there.
    Run([] { win32::PostQuitMessage(0); });
    m_thread.reset();
}

void MessageThread::Loop()
{
    m_window = win32::CreateWindow(&HostProcedure);
    // Set after m_window is stored, and also when it is 0, so that the constructor wakes at once
    // on a failure.
    m_ready.Set();
    if (m_window == 0)
        return;
    win32::MSG message;
    while (win32::GetMessage(&message, 0, 0, 0) > 0)
        (void)win32::DispatchMessage(&message);
    (void)win32::DestroyWindow(m_window);
}

void MessageThread::Run(std::function<void()> job)
{
    auto* carried = new std::function<void()>(std::move(job));
    if (!win32::PostMessage(m_window, kRunJob, 0, reinterpret_cast<win32::LPARAM>(carried))) {
        // The message never got into the queue, so the closure still belongs here.
        delete carried;
        throw JobFailure("the message thread's window is gone");
    }
}

void MessageThread::RunAndWait(std::function<void()> job)
{
    Signal done;
    std::string failure;
    Run([&] {
        try {
            job();
        } catch (const std::exception& error) {
            failure = error.what();
        }
        done.Set();
    });
    if (!done.Wait())
        throw JobFailure("a job on the message thread did not end");
    if (!failure.empty())
        throw JobFailure(failure);
}

}

}  // namespace pondmark
