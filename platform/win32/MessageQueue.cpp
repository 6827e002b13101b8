#include "platform/win32/MessageQueue.h"

#include "platform/win32/Dispatch_p.h"
#include "platform/win32/Thread.h"
#include "platform/win32/ThreadQueue_p.h"
#include "platform/win32/WindowRegistry_p.h"

#include <memory>
#include <optional>
#include <utility>

namespace pondmark {

namespace win32 {

using detail::Delivery;
using detail::MessageFilter;
using detail::SentMessage;
using detail::ThreadQueue;
using detail::Windows;

namespace {

thread_local bool t_inSendMessage = false;

// Restores the calling thread's InSendMessage answer when a nested call ends, however it ends.
class InSendScope {
public:
    explicit InSendScope(bool sent) noexcept : m_previous(std::exchange(t_inSendMessage, sent)) { }
    InSendScope(const InSendScope&) = delete;
    InSendScope& operator=(const InSendScope&) = delete;
    ~InSendScope() { t_inSendMessage = m_previous; }

private:
    bool m_previous;
};

// Handles one message that another thread sent, and always lets the sender go on.
void Deliver(SentMessage& sent)
{
    LRESULT result = 0;
    struct Reply {
        SentMessage& sent;
        const LRESULT& result;
        ~Reply() { sent.sender->Complete(sent, result); }
    } const reply { sent, result };
    // The window may have been destroyed since the message was sent; then nobody answers.
    const auto& message = sent.message;
    const auto procedure = Windows().ProcedureOn(message.hwnd, GetCurrentThreadId());
    if (procedure != nullptr)
        result = detail::CallProcedure(procedure, Delivery::Sent, message.hwnd, message.message, message.wParam,
                                       message.lParam);
}

void HandleSentMessages(ThreadQueue& queue)
{
    while (const auto sent = queue.TakeSent())
        Deliver(*sent);
}

// One look at the queue: sent messages are handled first, then the watched descriptors'
// callbacks run (they post the notifications), then a posted message, the quit request or an
// expired timer is taken. `watches` false leaves the callbacks for the next look.
std::optional<MSG> Step(ThreadQueue& queue, const MessageFilter& filter, bool remove, std::uint64_t& arrivals,
                        bool watches = true)
{
    HandleSentMessages(queue);
    if (watches)
        queue.RunReadyWatches();
    return queue.TakePosted(filter, remove, arrivals);
}

}

namespace detail {

LRESULT CallProcedure(WNDPROC procedure, Delivery delivery, HWND window, UINT message, WPARAM wParam, LPARAM lParam)
{
    const InSendScope scope(delivery == Delivery::Sent);
    return procedure(window, message, wParam, lParam);
}

void CallTimerProcedure(TIMERPROC procedure, HWND window, UINT_PTR id, DWORD time)
{
    const InSendScope scope(false);
    procedure(window, WM_TIMER, id, time);
}

}

BOOL PostMessage(HWND window, UINT message, WPARAM wParam, LPARAM lParam) noexcept
{
    const MSG posted { window, message, wParam, lParam, detail::TickCount() };
    try {
        // Window 0 posts to the calling thread itself, as on Windows.
        if (window == 0) {
            auto* const queue = detail::CurrentQueue();
            return queue != nullptr && queue->Post(posted) ? TRUE : FALSE;
        }
        const auto target = Windows().Find(window);
        return target && target->queue->Post(posted) ? TRUE : FALSE;
    } catch (...) {
        // No room in the queue, as Windows answers a full one: the post fails, and says so.
        SetLastError(ERROR_NOT_ENOUGH_QUOTA);
        return FALSE;
    }
}

LRESULT SendMessage(HWND window, UINT message, WPARAM wParam, LPARAM lParam)
{
    // A window of this thread is called at once; only another thread's needs its queue.
    if (const auto procedure = Windows().ProcedureOn(window, GetCurrentThreadId()))
        return detail::CallProcedure(procedure, Delivery::Sent, window, message, wParam, lParam);
    auto target = Windows().Find(window);
    if (!target)
        return 0;
    if (target->threadId == GetCurrentThreadId())
        return detail::CallProcedure(target->procedure, Delivery::Sent, window, message, wParam, lParam);

    auto self = detail::CurrentQueueShared();
    if (!self)
        return 0;
    const auto sent = std::make_shared<SentMessage>(SentMessage { MSG { window, message, wParam, lParam, detail::TickCount() }, self });
    const auto receiver = std::move(target->queue);
    if (!receiver->Enqueue(sent))
        return 0;

    // While waiting, messages that other threads send to this one are handled, so that two
    // threads sending to each other both get their answers.
    for (;;) {
        std::uint64_t arrivals = 0;
        HandleSentMessages(*self);
        if (self->ReplyArrived(*sent, arrivals))
            return sent->result;
        self->Wait(arrivals, false);
    }
}

BOOL GetMessage(MSG* msg, HWND window, UINT filterMin, UINT filterMax)
{
    auto* const queue = detail::CurrentQueue();
    if (msg == nullptr || queue == nullptr || (window != 0 && !Windows().Contains(window)))
        return -1;
    const MessageFilter filter { window, filterMin, filterMax };
    // The watched descriptors are looked at before a message is taken, so that what they
    // post comes in order. With nothing queued there is nothing to keep in order, and the wait
    // below ends at once for a ready descriptor: the look before it is saved, which is most of
    // the time a system call that finds nothing (the thread has just handled what woke it).
    bool watches = !queue->NothingQueued();
    for (;;) {
        std::uint64_t arrivals = 0;
        if (const auto found = Step(*queue, filter, true, arrivals, watches)) {
            *msg = *found;
            return found->message == WM_QUIT ? FALSE : TRUE;
        }
        queue->Wait(arrivals, true);
        watches = true;
    }
}

BOOL PeekMessage(MSG* msg, HWND window, UINT filterMin, UINT filterMax, UINT removeFlags)
{
    auto* const queue = detail::CurrentQueue();
    if (msg == nullptr || queue == nullptr)
        return FALSE;
    std::uint64_t arrivals = 0;
    const auto found = Step(*queue, MessageFilter { window, filterMin, filterMax }, (removeFlags & PM_REMOVE) != 0, arrivals);
    if (!found)
        return FALSE;
    *msg = *found;
    return TRUE;
}

LRESULT DispatchMessage(const MSG* msg)
{
    if (msg == nullptr)
        return 0;
    if (msg->message == WM_TIMER && msg->lParam != 0) {
        // lParam is a raw value; only a procedure that was given to SetTimer is called.
        const auto procedure = reinterpret_cast<TIMERPROC>(msg->lParam);
        if (Windows().IsKnownTimerProcedure(procedure))
            detail::CallTimerProcedure(procedure, msg->hwnd, msg->wParam, msg->time);
        return 0;
    }
    const auto procedure = Windows().ProcedureOn(msg->hwnd, GetCurrentThreadId());
    if (procedure == nullptr)
        return 0;
    return detail::CallProcedure(procedure, Delivery::Posted, msg->hwnd, msg->message, msg->wParam, msg->lParam);
}

void PostQuitMessage(int exitCode)
{
    if (auto* const queue = detail::CurrentQueue())
        queue->PostQuit(exitCode);
}

BOOL InSendMessage()
{
    return t_inSendMessage ? TRUE : FALSE;
}

int GetMessageQueueFd()
{
    auto* const queue = detail::CurrentQueue();
    return queue != nullptr ? queue->PublicFd() : -1;
}

int RemovePostedMessages(HWND window, UINT message, WPARAM wParam)
{
    const auto target = Windows().Find(window);
    return target ? target->queue->RemovePosted(window, message, wParam) : 0;
}

}

}  // namespace pondmark
