#include "platform/winsock/windows/Sockets_p.h"

#include "platform/winsock/Startup_p.h"

#include "platform/win32/MessageQueue.h"
#include "platform/win32/windows/SystemMessages_p.h"

#include <map>
#include <unordered_map>
#include <utility>

namespace pondmark {

namespace winsock::detail {

namespace {

struct Table {
    std::mutex mutex;
    std::unordered_map<SOCKET, std::shared_ptr<SocketEntry>> sockets;
    std::map<std::pair<SystemSocket, win32::UINT>, std::shared_ptr<SocketEntry>> byNotification;
    SOCKET last { 0 };
};

Table& TheTable()
{
    // Never destroyed: workers may still send on their sockets while the process ends.
    static Table& table = *new Table;
    return table;
}


// The error that a close leaves for the reader: 0 for a graceful close, the reset's error
// otherwise. Windows reports a reset in FD_CLOSE itself; Wine reports 0 and leaves the reset
// to the next recv, which a peek finds without taking anything.
[[nodiscard]] int CloseError(SystemSocket system) noexcept
{
    char byte = 0;
    if (::recv(system, &byte, 1, MSG_PEEK) != SOCKET_ERROR)
        return 0;
    const int error = ::WSAGetLastError();
    return error == WSAEWOULDBLOCK ? 0 : error;
}

void ForgetLocked(Table& table, const std::shared_ptr<SocketEntry>& entry)
{
    table.sockets.erase(entry->handle);
    for (auto it = table.byNotification.begin(); it != table.byNotification.end();) {
        if (it->second == entry)
            it = table.byNotification.erase(it);
        else
            ++it;
    }
}

void Close(const std::shared_ptr<SocketEntry>& entry)
{
    std::vector<std::function<void()>*> wakers;
    bool lingerWouldFail = false;
    {
        std::lock_guard lock(entry->mutex);
        entry->closed = true;
        wakers = entry->wakers;
        lingerWouldFail = entry->nonBlocking && entry->options.lingerWaits;
    }
    // Windows refuses to close a non-blocking socket that lingers with a timeout while data
    // is unsent (WSAEWOULDBLOCK, and the socket stays open); the layer closes at once and the
    // system sends the rest in the background, as a close without lingering does.
    if (lingerWouldFail) {
        const ::linger graceful { 0, 0 };
        (void)::setsockopt(entry->system, SOL_SOCKET, SO_LINGER, reinterpret_cast<const char*>(&graceful), sizeof graceful);
    }
    (void)::closesocket(entry->system);
    for (auto* wake : wakers)
        (*wake)();
}

}

bool DataWaiting(SystemSocket system) noexcept
{
    ::u_long waiting = 0;
    return ioctlsocket(system, static_cast<long>(FIONREAD), &waiting) == 0 && waiting > 0;
}

std::shared_ptr<SocketEntry> AddSocket(SystemSocket system)
{
    auto entry = std::make_shared<SocketEntry>();
    entry->system = system;
    entry->number = win32::detail::SystemNotificationNumber();
    auto& table = TheTable();
    std::lock_guard lock(table.mutex);
    // Counted upwards, skipping those in use, and not reused until the count wraps.
    for (int tries = 0; tries < 0x7FFFFFFF; ++tries) {
        table.last = table.last == 0x7FFFFFFF ? 1 : table.last + 1;
        if (!table.sockets.contains(table.last)) {
            entry->handle = table.last;
            table.sockets.emplace(entry->handle, entry);
            table.byNotification[{ system, entry->number }] = entry;
            return entry;
        }
    }
    (void)::closesocket(system);
    return nullptr;
}

std::shared_ptr<SocketEntry> FindSocket(SOCKET s)
{
    if (!RequireStarted())
        return nullptr;
    auto& table = TheTable();
    std::lock_guard lock(table.mutex);
    const auto found = table.sockets.find(s);
    if (found == table.sockets.end()) {
        (void)Fail(WSAENOTSOCK);
        return nullptr;
    }
    return found->second;
}

void AddNotificationKey(const std::shared_ptr<SocketEntry>& entry, win32::UINT number)
{
    auto& table = TheTable();
    std::lock_guard lock(table.mutex);
    if (table.sockets.contains(entry->handle))
        table.byNotification[{ entry->system, number }] = entry;
}

bool CloseSocket(SOCKET s)
{
    std::shared_ptr<SocketEntry> entry;
    {
        auto& table = TheTable();
        std::lock_guard lock(table.mutex);
        const auto found = table.sockets.find(s);
        if (found == table.sockets.end())
            return false;
        entry = found->second;
        ForgetLocked(table, entry);
    }
    Close(entry);
    return true;
}

void CloseAllSockets()
{
    std::unordered_map<SOCKET, std::shared_ptr<SocketEntry>> all;
    {
        auto& table = TheTable();
        std::lock_guard lock(table.mutex);
        all.swap(table.sockets);
        table.byNotification.clear();
    }
    for (auto& [handle, entry] : all)
        Close(entry);
}

std::size_t SocketsKept()
{
    auto& table = TheTable();
    std::lock_guard lock(table.mutex);
    return table.sockets.size();
}

void PostEvent(SocketEntry& entry, long event, int error)
{
    Selection selection;
    {
        std::lock_guard lock(entry.mutex);
        if (entry.closed || (entry.selection.events & event) == 0)
            return;
        if (event == FD_CONNECT && std::exchange(entry.connectSeen, true))
            return;
        selection = entry.selection;
    }
    (void)win32::PostMessage(selection.window, selection.message, static_cast<win32::WPARAM>(entry.handle),
                             WSAMAKESELECTREPLY(event, error));
}

void AfterReceive(SocketEntry& entry)
{
    bool more = false;
    {
        std::lock_guard lock(entry.mutex);
        if (!entry.closeDeferred)
            return;
        more = DataWaiting(entry.system);
        if (!more)
            entry.closeDeferred = false;
    }
    // Once the system has reported the close it posts no FD_READ for what is left (Wine does
    // not, and Windows need not): the layer asks for each read itself until the last byte.
    if (more)
        PostEvent(entry, FD_READ, 0);
    else
        PostEvent(entry, FD_CLOSE, CloseError(entry.system));
}

bool TranslateSocketNotification(win32::MSG& message, bool take)
{
    std::shared_ptr<SocketEntry> entry;
    {
        auto& table = TheTable();
        std::lock_guard lock(table.mutex);
        const auto found = table.byNotification.find({ static_cast<SystemSocket>(message.wParam), message.message });
        if (found == table.byNotification.end())
            return false;  // its socket was closed: the notification is stale
        entry = found->second;
    }
    long event = WSAGETSELECTEVENT(message.lParam);
    int error = WSAGETSELECTERROR(message.lParam);
    std::lock_guard lock(entry->mutex);
    if (entry->closed || (entry->selection.events & event) == 0)
        return false;
    // The system may report a graceful close while bytes still wait; the reader would take
    // the close for the end and lose them.
    if (event == FD_CLOSE && error == 0) {
        if (DataWaiting(entry->system)) {
            // The close waits for the last byte to be read, and the reader is asked for the
            // next read instead (see AfterReceive).
            if ((entry->selection.events & FD_READ) == 0)
                return false;
            if (take)
                entry->closeDeferred = true;
            event = FD_READ;
        } else {
            error = CloseError(entry->system);
        }
    }
    if (event == FD_CONNECT && (take ? std::exchange(entry->connectSeen, true) : entry->connectSeen))
        return false;
    message.hwnd = entry->selection.window;
    message.message = entry->selection.message;
    message.wParam = static_cast<win32::WPARAM>(entry->handle);
    message.lParam = WSAMAKESELECTREPLY(event, error);
    return true;
}

}

}  // namespace pondmark
