#pragma once

// A thread with a Qt event loop, and an object living in it that owns whatever a job makes
// there. Jobs are handed over with Run; the objects go, in the thread, before it ends. Needs a
// QCoreApplication on the main thread.

#include <QObject>
#include <QThread>

#include <functional>

namespace pondmark {

namespace bench {

class LoopThread {
public:
    // The thread runs on the processors of the pin that holds as it starts, if any.
    LoopThread();
    LoopThread(const LoopThread&) = delete;
    LoopThread& operator=(const LoopThread&) = delete;
    ~LoopThread();

    // Runs `job` in the thread; it may make children of Home().
    void Run(std::function<void()> job);
    [[nodiscard]] QObject* Home() const noexcept { return m_home; }

private:
    QThread m_thread;
    QObject* m_home { nullptr };
};

}

}  // namespace pondmark
