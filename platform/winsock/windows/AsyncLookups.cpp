// WSAAsyncGetHostByName and WSACancelAsyncRequest on the system's own asynchronous lookup.
//
// The system writes its answer into a buffer and posts the completion from a thread of its
// own, whenever the lookup ends; a caller's buffer written so could be freed memory by then (a
// component released after its cancel). So the system writes into a buffer of the layer's, and
// the caller's buffer is written on the window's thread just before the completion is handed
// out, never after WSACancelAsyncRequest, laid out afresh (HostEntry_p.h) so that an answer
// that does not fit completes with WSAENOBUFS as the layer promises, whatever the system's own
// rules for the buffer's size.

#include "platform/winsock/Winsock.h"

#include "platform/winsock/HostEntry_p.h"
#include "platform/winsock/HostLookup_p.h"
#include "platform/winsock/LookupTestHooks_p.h"
#include "platform/winsock/Startup_p.h"
#include "platform/winsock/windows/AsyncLookups_p.h"
#include "platform/winsock/windows/SystemWinsock_p.h"

#include "platform/win32/MessageQueue.h"
#include "platform/win32/Window.h"
#include "platform/win32/windows/SystemMessages_p.h"

#include <cstring>
#include <deque>
#include <memory>
#include <mutex>
#include <string>
#include <string_view>
#include <thread>
#include <unordered_map>
#include <utility>

namespace pondmark {

namespace winsock {

namespace {

enum class LookupState { Pending, Cancelled, Delivered };

struct Lookup {
    HANDLE handle { 0 };
    ::HANDLE system { nullptr };  // null for a lookup that the layer answers itself
    win32::UINT number { 0 };
    win32::HWND window { 0 };
    win32::UINT message { 0 };
    char* buffer { nullptr };
    int length { 0 };
    // Guarded by the registry's lock.
    LookupState state { LookupState::Pending };
    detail::LookupResult answer;  // a lookup that the layer answers itself
    // Where the system writes; pointer-aligned for the hostent at its start.
    alignas(alignof(::hostent)) char systemBuffer[MAXGETHOSTSTRUCT] {};
};

struct Registry {
    // A cancelled lookup is kept (its buffer may still be written) until its completion comes,
    // or, should the system truly cancel it, until this many newer ones were cancelled.
    static constexpr std::size_t kCancelledKept = 256;
    std::mutex mutex;
    std::unordered_map<HANDLE, std::shared_ptr<Lookup>> byHandle;    // pending and delivered
    std::unordered_map<win32::UINT, std::shared_ptr<Lookup>> byNumber;  // until the completion
    std::deque<std::shared_ptr<Lookup>> cancelled;
    HANDLE last { 0 };
};

// Never destroyed: a system thread may still complete a lookup while the process exits.
Registry& TheRegistry()
{
    static Registry* const registry = new Registry;
    return *registry;
}

// Under the lock: delivered lookups whose window has gone can no longer be cancelled usefully.
void ForgetDeliveredLocked(Registry& registry)
{
    for (auto it = registry.byHandle.begin(); it != registry.byHandle.end();) {
        if (it->second->state == LookupState::Delivered && !win32::IsWindow(it->second->window))
            it = registry.byHandle.erase(it);
        else
            ++it;
    }
}

// Under the lock.
void CancelLocked(Registry& registry, const std::shared_ptr<Lookup>& lookup)
{
    lookup->state = LookupState::Cancelled;
    registry.byHandle.erase(lookup->handle);
    if (lookup->system != nullptr)
        (void)::WSACancelAsyncRequest(lookup->system);
    registry.cancelled.push_back(lookup);
    while (registry.cancelled.size() > Registry::kCancelledKept) {
        registry.byNumber.erase(registry.cancelled.front()->number);
        registry.cancelled.pop_front();
    }
}

// RFC 6761: "invalid" and its subdomains never resolve, and nobody need be asked.
[[nodiscard]] bool IsInvalidName(std::string_view name) noexcept
{
    constexpr std::string_view kInvalid = "invalid";
    std::string lower;
    for (const char c : name)
        lower.push_back(c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c);
    if (!lower.empty() && lower.back() == '.')
        lower.pop_back();
    return lower == kInvalid || (lower.size() > kInvalid.size() && lower.ends_with(".invalid"));
}

// What the system wrote, as the layer lays it out again.
[[nodiscard]] detail::HostInfo ReadSystemEntry(const Lookup& lookup)
{
    detail::HostInfo host;
    ::hostent entry {};
    std::memcpy(&entry, lookup.systemBuffer, sizeof entry);
    if (entry.h_name != nullptr)
        host.name = entry.h_name;
    if (entry.h_length != 4 || entry.h_addr_list == nullptr)
        return host;
    for (char** address = entry.h_addr_list; *address != nullptr; ++address) {
        std::uint32_t value = 0;
        std::memcpy(&value, *address, sizeof value);
        host.addresses.push_back(value);
    }
    return host;
}

// A lookup that the layer answers itself (a name that never resolves, or a test's resolver):
// resolved on a worker, completed through the window's queue like the system's.
void AnswerOnWorker(const std::shared_ptr<Lookup>& lookup, std::string name, detail::LookupResolver resolver)
{
    detail::LookupWorkerStarting();
    std::thread([lookup, name = std::move(name), resolver = std::move(resolver)] {
        detail::LookupResult answer;
        if (resolver)
            answer = resolver(name);
        else
            answer.error = WSAHOST_NOT_FOUND;
        {
            auto& registry = TheRegistry();
            std::lock_guard lock(registry.mutex);
            lookup->answer = std::move(answer);
        }
        (void)win32::PostMessage(lookup->window, lookup->number, 0, 0);
        detail::LookupWorkerFinished();
    }).detach();
}

}

namespace detail {

bool IsLookupCompletion(const win32::MSG& message)
{
    auto& registry = TheRegistry();
    std::lock_guard lock(registry.mutex);
    return registry.byNumber.contains(message.message);
}

bool TranslateLookupCompletion(win32::MSG& message, bool take)
{
    auto& registry = TheRegistry();
    std::lock_guard lock(registry.mutex);
    const auto found = registry.byNumber.find(message.message);
    if (found == registry.byNumber.end())
        return false;
    const auto lookup = found->second;
    if (lookup->system != nullptr && message.wParam != reinterpret_cast<win32::WPARAM>(lookup->system))
        return false;
    if (!take) {
        if (lookup->state != LookupState::Pending)
            return false;
        const int error = lookup->system != nullptr ? WSAGETASYNCERROR(message.lParam) : lookup->answer.error;
        message.hwnd = lookup->window;
        message.message = lookup->message;
        message.wParam = static_cast<win32::WPARAM>(lookup->handle);
        message.lParam = WSAMAKEASYNCREPLY(0, error);
        return true;
    }
    registry.byNumber.erase(found);
    if (lookup->state != LookupState::Pending) {
        std::erase(registry.cancelled, lookup);  // its buffer is written no more
        return false;
    }
    int error = 0;
    HostInfo host;
    if (lookup->system != nullptr) {
        error = WSAGETASYNCERROR(message.lParam);
        if (error == 0)
            host = ReadSystemEntry(*lookup);
    } else {
        error = lookup->answer.error;
        host = std::move(lookup->answer.host);
    }
    int needed = 0;
    if (error == 0 && host.addresses.empty())
        error = WSANO_DATA;
    if (error == 0) {
        // An entry cut to the buffer, or refused, says what the whole entry needs.
        const auto size = HostEntrySize(host);
        if (size > static_cast<std::size_t>(lookup->length))
            needed = size > 0xFFFF ? 0xFFFF : static_cast<int>(size);
        if (!WriteHostEntry(host, lookup->buffer, static_cast<std::size_t>(lookup->length)))
            error = WSAENOBUFS;
    }
    lookup->state = LookupState::Delivered;
    message.hwnd = lookup->window;
    message.message = lookup->message;
    message.wParam = static_cast<win32::WPARAM>(lookup->handle);
    message.lParam = WSAMAKEASYNCREPLY(needed, error);
    return true;
}

void CancelAllLookups()
{
    auto& registry = TheRegistry();
    std::lock_guard lock(registry.mutex);
    std::vector<std::shared_ptr<Lookup>> pending;
    for (const auto& [handle, lookup] : registry.byHandle) {
        if (lookup->state == LookupState::Pending)
            pending.push_back(lookup);
    }
    for (const auto& lookup : pending)
        CancelLocked(registry, lookup);
    registry.byHandle.clear();
}

std::size_t LookupsKept()
{
    auto& registry = TheRegistry();
    std::lock_guard lock(registry.mutex);
    ForgetDeliveredLocked(registry);
    return registry.byHandle.size();
}

}

HANDLE WSAAsyncGetHostByName(win32::HWND window, win32::UINT message, const char* name, char* buffer, int length)
{
    if (!detail::RequireStarted())
        return 0;
    if (!win32::IsWindow(window)) {
        (void)detail::Fail(WSAEINVAL);
        return 0;
    }
    if (name == nullptr || buffer == nullptr || length <= 0) {
        (void)detail::Fail(WSAEFAULT);
        return 0;
    }
    auto lookup = std::make_shared<Lookup>();
    lookup->number = win32::detail::SystemNotificationNumber();
    lookup->window = window;
    lookup->message = message;
    lookup->buffer = buffer;
    lookup->length = length;
    auto& registry = TheRegistry();
    std::unique_lock lock(registry.mutex);
    ForgetDeliveredLocked(registry);
    do {
        registry.last = registry.last == 0x7FFFFFFF ? 1 : registry.last + 1;
    } while (registry.byHandle.contains(registry.last));
    lookup->handle = registry.last;
    auto resolver = detail::CurrentLookupResolver();
    if (resolver || IsInvalidName(name)) {
        registry.byHandle.emplace(lookup->handle, lookup);
        registry.byNumber.emplace(lookup->number, lookup);
        lock.unlock();
        AnswerOnWorker(lookup, name, std::move(resolver));
        return lookup->handle;
    }
    // Registered before the system may complete it, which it can do before it returns.
    registry.byHandle.emplace(lookup->handle, lookup);
    registry.byNumber.emplace(lookup->number, lookup);
    lookup->system = ::WSAAsyncGetHostByName(win32::detail::SystemWindow(window), lookup->number, name,
                                             lookup->systemBuffer, MAXGETHOSTSTRUCT);
    if (lookup->system == nullptr) {
        const int error = ::WSAGetLastError();
        registry.byHandle.erase(lookup->handle);
        registry.byNumber.erase(lookup->number);
        (void)detail::Fail(error);
        return 0;
    }
    return lookup->handle;
}

int WSACancelAsyncRequest(HANDLE task)
{
    if (!detail::RequireStarted())
        return SOCKET_ERROR;
    auto& registry = TheRegistry();
    std::lock_guard lock(registry.mutex);
    const auto found = registry.byHandle.find(task);
    if (found == registry.byHandle.end())
        return detail::Fail(WSAEINVAL);
    const auto lookup = found->second;
    if (lookup->state == LookupState::Delivered)
        return detail::Fail(WSAEALREADY);
    CancelLocked(registry, lookup);
    return 0;
}

}

}  // namespace pondmark
