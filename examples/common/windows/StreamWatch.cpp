#include "StreamWatch.h"

#include "examples/common/ExampleWindow.h"
#include "platform/win32/MessageQueue.h"

#include <map>
#include <mutex>
#include <utility>

namespace pondmark {

namespace example {

namespace {

// Below the program's own messages, above the socket component's.
constexpr win32::UINT kStreamMessage = kFirstProgramMessage - 1;

struct Armed {
    win32::HWND window { 0 };
    int stream { 0 };
    std::uint32_t events { 0 };
    StreamWatch::Callback* callback { nullptr };  // the watch's own, used on the window's thread
};

struct Registry {
    std::mutex mutex;
    std::map<int, StreamWatch::Probe> probes;
    // By the watch's id, which is never used again: a message still queued for a watch that
    // has gone finds nothing.
    std::map<std::uint64_t, Armed> watches;
    std::uint64_t lastId { 0 };
};

Registry& TheRegistry()
{
    // Never destroyed: a stream's thread may still notify while the process ends.
    static Registry& registry = *new Registry;
    return registry;
}

// With the registry's lock held: tells the watch of `id` about `events` if it is armed for them.
void TellLocked(std::uint64_t id, Armed& armed, std::uint32_t events) noexcept
{
    const std::uint32_t wanted = armed.events & events & (kStreamReadable | kStreamWritable);
    if (wanted == 0)
        return;
    if ((armed.events & kStreamOnce) != 0)
        armed.events = 0;
    (void)win32::PostMessage(armed.window, kStreamMessage, static_cast<win32::WPARAM>(id), static_cast<win32::LPARAM>(wanted));
}

}

StreamWatch::StreamWatch(win32::HWND window, int stream, Callback callback)
    : m_window(window)
    , m_stream(stream)
    , m_callback(std::move(callback))
{
}

std::unique_ptr<StreamWatch> StreamWatch::Create(win32::HWND window, int stream, std::uint32_t events, Callback callback)
{
    auto& registry = TheRegistry();
    {
        const std::lock_guard lock(registry.mutex);
        if (!registry.probes.contains(stream))
            return nullptr;
    }
    std::unique_ptr<StreamWatch> watch(new StreamWatch(window, stream, std::move(callback)));
    {
        const std::lock_guard lock(registry.mutex);
        watch->m_id = ++registry.lastId;
        registry.watches.emplace(watch->m_id, Armed { window, stream, 0, &watch->m_callback });
    }
    watch->SetEvents(events);
    return watch;
}

StreamWatch::~StreamWatch()
{
    auto& registry = TheRegistry();
    const std::lock_guard lock(registry.mutex);
    registry.watches.erase(m_id);
}

void StreamWatch::SetEvents(std::uint32_t events)
{
    auto& registry = TheRegistry();
    StreamWatch::Probe probe;
    {
        const std::lock_guard lock(registry.mutex);
        registry.watches.at(m_id).events = events;
        probe = registry.probes.at(m_stream);
    }
    // Level-triggered, as epoll: a stream that is ready already is told at once. The probe
    // takes the stream's own lock, never with the registry's.
    const std::uint32_t ready = probe ? probe() : 0;
    if (ready == 0)
        return;
    const std::lock_guard lock(registry.mutex);
    const auto found = registry.watches.find(m_id);
    if (found != registry.watches.end())
        TellLocked(m_id, found->second, ready);
}

void StreamWatch::AddStream(int stream, Probe probe)
{
    auto& registry = TheRegistry();
    const std::lock_guard lock(registry.mutex);
    registry.probes[stream] = std::move(probe);
}

void StreamWatch::Notify(int stream, std::uint32_t events) noexcept
{
    auto& registry = TheRegistry();
    const std::lock_guard lock(registry.mutex);
    for (auto& [id, armed] : registry.watches) {
        if (armed.stream == stream)
            TellLocked(id, armed, events);
    }
}

bool DispatchStreamMessage(win32::UINT message, win32::WPARAM wParam, win32::LPARAM lParam)
{
    if (message != kStreamMessage)
        return false;
    StreamWatch::Callback* callback = nullptr;
    {
        auto& registry = TheRegistry();
        const std::lock_guard lock(registry.mutex);
        const auto found = registry.watches.find(static_cast<std::uint64_t>(wParam));
        if (found == registry.watches.end())
            return true;  // its watch has gone
        callback = found->second.callback;
    }
    // Watches are destroyed on this thread only, so the callback outlives the call's start; a
    // callback may destroy its own watch.
    const StreamWatch::Callback call = *callback;
    call(static_cast<std::uint32_t>(lParam));
    return true;
}

}

}  // namespace pondmark
