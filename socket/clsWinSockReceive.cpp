#include "socket/clsWinSock.h"

#include "platform/runtime/AnsiText.h"
#include "socket/NoBuffers_p.h"
#include "socket/WinSockEvents_p.h"
#include "socket/clsWinSock_p.h"

#include <algorithm>
#include <limits>
#include <span>

namespace pondmark::detail {

namespace {

// Each read takes at most this many bytes; what did not fit comes with the next FD_READ.
constexpr std::size_t kReadBufferLength = 110000;

[[nodiscard]] std::int32_t Count(std::size_t size) noexcept
{
    return static_cast<std::int32_t>(std::min<std::size_t>(size, std::numeric_limits<std::int32_t>::max()));
}

}

void clsWinSockPrivate::ReadIncoming()
{
    std::int32_t bytesTotal = 0;
    bool noRoom = false;
    {
        std::lock_guard lock(m_receiveMutex);
        if (bytReceived.Size() >= static_cast<std::size_t>(m_receiveLimit.load())) {
            // Held at the limit: without the read that would answer this notification the
            // system asks for none again, its buffers fill, and TCP holds the peer back until
            // GetData has made room.
            m_readPaused = true;
            return;
        }
        // The lock is held around the read, which goes straight into the buffer's room where
        // it can: a DisConnect on the pump's worker meanwhile would otherwise free that storage.
        // The room is made before the read, so that no byte taken from the system can be lost
        // for want of memory. Without it the bytes stay with the system and reading waits, as
        // at the limit, until a take (or a new limit) asks again.
        std::span<std::uint8_t> room;
        noRoom = !StepSucceeds([&] { room = bytReceived.ReadRoom(kReadBufferLength); });
        if (noRoom) {
            m_readPaused = true;
        } else {
            const int received = winsock::recv(m_SocketHandle.load(), reinterpret_cast<char*>(room.data()),
                                               static_cast<int>(room.size()), 0);
            // A failed read is not reported: the data, if any, comes with the next FD_READ.
            if (received == winsock::SOCKET_ERROR)
                return;
            bytReceived.CommitRead(static_cast<std::size_t>(received));
            bytesTotal = Count(bytReceived.Size());
        }
    }
    if (noRoom) {
        ReportNoBuffers();
        return;
    }
    m_shared->events.Raise([bytesTotal](clsWinSockEvents& listener) { listener.DataArrival(bytesTotal); });
}

std::int32_t clsWinSockPrivate::BytesReceived() const
{
    std::lock_guard lock(m_receiveMutex);
    return Count(bytReceived.Size());
}

void clsWinSockPrivate::PeekData(runtime::Variant& varData, std::int32_t enmType, std::int32_t& lngMaxLen)
{
    TakeReceived(varData, enmType, lngMaxLen, TakeMode::Peek);
}

void clsWinSockPrivate::GetData(runtime::Variant& varData, std::int32_t enmType, std::int32_t& lngMaxLen)
{
    TakeReceived(varData, enmType, lngMaxLen, TakeMode::Take);
}

void clsWinSockPrivate::PeekDataUpTo(runtime::Variant& varData, std::int32_t& lngMaxLen)
{
    TakeReceived(varData, runtime::VT_BYTE_ARRAY, lngMaxLen, TakeMode::PeekUpTo);
}

void clsWinSockPrivate::GetDataUpTo(runtime::Variant& varData, std::int32_t& lngMaxLen)
{
    TakeReceived(varData, runtime::VT_BYTE_ARRAY, lngMaxLen, TakeMode::TakeUpTo);
}

void clsWinSockPrivate::TakeReceived(runtime::Variant& varData, std::int32_t enmType, std::int32_t& lngMaxLen, TakeMode mode)
{
    if (m_SocketHandle.load() == winsock::INVALID_SOCKET)
        return;
    if (enmType != runtime::VT_BSTR && enmType != runtime::VT_BYTE_ARRAY) {
        varData = runtime::Variant();
        return;
    }

    const bool take = mode == TakeMode::Take || mode == TakeMode::TakeUpTo;
    bool resume = false;
    bool taken = false;
    {
        std::lock_guard lock(m_receiveMutex);
        taken = StepSucceeds([&] { TakeReceivedLocked(varData, enmType, lngMaxLen, mode); });
        resume = take && ResumeReadingLocked();
    }
    // Short of memory for the copy or the text, nothing was taken and nothing written back:
    // the bytes stay held for the next call.
    if (!taken)
        ReportNoBuffers();
    if (resume)
        AskForReads();
}

void clsWinSockPrivate::TakeReceivedLocked(runtime::Variant& varData, std::int32_t enmType, std::int32_t& lngMaxLen,
                                    TakeMode mode)
{
    // What may run short (the copy, the text) comes first; the caller's variables and the
    // buffer change only once it has all been made.
    const bool take = mode == TakeMode::Take || mode == TakeMode::TakeUpTo;
    const std::int32_t total = Count(bytReceived.Size());
    std::int32_t clamped = lngMaxLen;
    if (clamped <= 0 || clamped > total)
        clamped = total;
    auto count = static_cast<std::size_t>(clamped);

    if (enmType == runtime::VT_BSTR) {
        // At most the length asked for: a text take never loses the bytes it does not return.
        // A character cut in two by the length, or not yet fully received, stays held whole.
        const std::span<const std::uint8_t> wanted = bytReceived.Held().first(count);
        count = runtime::CompleteCharacterPrefix(wanted);
        runtime::Variant text = runtime::Variant::FromText(runtime::FromAnsi(wanted.first(count)));
        varData = std::move(text);
        if (take)
            bytReceived.Drop(count);
        lngMaxLen = static_cast<std::int32_t>(count);
        return;
    }
    // Bytes: every held byte, whatever the length says (which stays as clamped); the bounded
    // takes give at most the length, and the count given.
    const bool bounded = mode == TakeMode::PeekUpTo || mode == TakeMode::TakeUpTo;
    if (!bounded)
        count = bytReceived.Size();
    runtime::Variant bytes;
    if (take && count == bytReceived.Size()) {
        // Everything is taken: the buffer's storage itself, where that is worth it.
        bytes = runtime::Variant::FromBytes(bytReceived.TakeAll());
    } else {
        bytes = runtime::Variant::FromBytes(bytReceived.Copy(count));
        if (take)
            bytReceived.Drop(count);
    }
    varData = std::move(bytes);
    lngMaxLen = bounded ? static_cast<std::int32_t>(count) : clamped;
}

std::int32_t clsWinSockPrivate::ReceiveLimit() const noexcept
{
    return m_receiveLimit.load();
}

void clsWinSockPrivate::ReceiveLimit(std::int32_t lngNewValue)
{
    if (lngNewValue <= 0)
        return;
    bool resume = false;
    {
        std::lock_guard lock(m_receiveMutex);
        m_receiveLimit.store(lngNewValue);
        resume = ResumeReadingLocked();
    }
    if (resume)
        AskForReads();
}

bool clsWinSockPrivate::ResumeReadingLocked() noexcept
{
    if (!m_readPaused || bytReceived.Size() >= static_cast<std::size_t>(m_receiveLimit.load()))
        return false;
    m_readPaused = false;
    return true;
}

void clsWinSockPrivate::ForgetReceived()
{
    std::lock_guard lock(m_receiveMutex);
    bytReceived.Clear();
    m_readPaused = false;
}

void clsWinSockPrivate::AskForReads()
{
    // Selecting the same events again enables each of them afresh, as Winsock does: a read
    // notification follows at once for the data that has been waiting.
    const winsock::SOCKET socket = m_SocketHandle.load();
    const win32::HWND owner = m_Owner.load();
    if (socket == winsock::INVALID_SOCKET || owner == 0)
        return;
    if (CallOrNoBuffers([&] { return winsock::WSAAsyncSelect(socket, owner, WSKMSG_SELECT, ConnectionEvents()); },
                        winsock::SOCKET_ERROR) != 0)
        ReportLastError();
}

long clsWinSockPrivate::ConnectionEvents() const noexcept
{
    return TimerMode() || m_writableAsked.load() ? kConnectionEvents : kConnectionEvents & kWithoutWritable;
}

long clsWinSockPrivate::ListeningEvents() const noexcept
{
    return TimerMode() ? kListeningEvents : kListeningEvents & kWithoutWritable;
}

void clsWinSockPrivate::AskForWritable()
{
    const winsock::SOCKET socket = m_SocketHandle.load();
    const win32::HWND owner = m_Owner.load();
    if (socket == winsock::INVALID_SOCKET || owner == 0 || m_writableAsked.exchange(true))
        return;
    // Selecting anew, the socket is watched for room at once: a send that found it full before
    // this call still gets its FD_WRITE. A socket that DisConnect closed meanwhile is no failure.
    if (CallOrNoBuffers([&] { return winsock::WSAAsyncSelect(socket, owner, WSKMSG_SELECT, kConnectionEvents); },
                        winsock::SOCKET_ERROR) != 0 &&
        m_SocketHandle.load() == socket)
        ReportLastError();
}

}  // namespace pondmark::detail
