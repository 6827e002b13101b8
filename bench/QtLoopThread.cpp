/*
 * Runs jobs in order on a Qt event loop by queueing them to an object that lives in that thread.
 */
#include "bench/QtLoopThread.h"

#include "bench/ProcessorPin.h"

#include <utility>

namespace pondmark {

namespace bench {

LoopThread::LoopThread()
{
    m_thread.start();
    m_home = new QObject;
    m_home->moveToThread(&m_thread);
    // Before any job.
    Run([] { PinToTheJobsProcessors(); });
}

LoopThread::~LoopThread()
{
    QObject* home = m_home;
    // Blocks until the loop has deleted the object with its children, so this must not run on that
    // thread.
    QMetaObject::invokeMethod(home, [home] { delete home; }, Qt::BlockingQueuedConnection);
    m_thread.quit();
    m_thread.wait();
}

void LoopThread::Run(std::function<void()> job)
{
    QMetaObject::invokeMethod(m_home, std::move(job), Qt::QueuedConnection);
}

}

}  // namespace pondmark
