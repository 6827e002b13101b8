#include "message_router/SubscriberLink_p.h"

#include <algorithm>
#include <unordered_map>
#include <utility>

namespace {

// The live links by subscriber. A link leaves when its last entry has gone, or when its
// subscriber withdraws; a link is never destroyed while this mutex is held.
struct Registry {
    std::mutex mutex;
    std::unordered_map<const runtime::Object*, std::weak_ptr<SubscriberLink>> links;
};

Registry& TheRegistry()
{
    static Registry registry;
    return registry;
}

}

std::shared_ptr<SubscriberLink> SubscriberLink::For(runtime::Object* subscriber, MessageSubscriber* typed)
{
    if (!subscriber)
        return std::make_shared<SubscriberLink>(nullptr, nullptr);
    Registry& registry = TheRegistry();
    std::lock_guard lock(registry.mutex);
    std::weak_ptr<SubscriberLink>& slot = registry.links[subscriber];
    std::shared_ptr<SubscriberLink> link = slot.lock();
    if (!link) {
        link = std::make_shared<SubscriberLink>(subscriber, typed);
        slot = link;
    }
    return link;
}

std::vector<win32::HWND> SubscriberLink::Withdraw(const runtime::Object* subscriber)
{
    std::shared_ptr<SubscriberLink> link;
    {
        Registry& registry = TheRegistry();
        std::lock_guard lock(registry.mutex);
        const auto it = registry.links.find(subscriber);
        if (it == registry.links.end())
            return {};
        link = it->second.lock();
        registry.links.erase(it);
    }
    if (!link)
        return {};
    std::lock_guard lock(link->m_mutex);
    link->m_subscriber = nullptr;
    link->m_typed = nullptr;
    link->m_withdrawn.store(true, std::memory_order_release);
    return std::move(link->m_windows);
}

SubscriberLink::SubscriberLink(runtime::Object* subscriber, MessageSubscriber* typed) noexcept
    : m_key(subscriber)
    , m_subscriber(subscriber)
    , m_typed(typed)
    , m_withdrawn(subscriber == nullptr)
{
}

SubscriberLink::~SubscriberLink()
{
    if (!m_key)
        return;
    Registry& registry = TheRegistry();
    std::lock_guard lock(registry.mutex);
    // A new link may stand for the same address by now; only an expired slot is this one's.
    if (const auto it = registry.links.find(m_key); it != registry.links.end() && it->second.expired())
        registry.links.erase(it);
}

void SubscriberLink::NoteWindow(win32::HWND window)
{
    if (window == 0)
        return;
    std::lock_guard lock(m_mutex);
    if (std::find(m_windows.begin(), m_windows.end(), window) == m_windows.end())
        m_windows.push_back(window);
}

SubscriberLink::Pin SubscriberLink::TryPin()
{
    std::lock_guard lock(m_mutex);
    if (!m_subscriber || !m_subscriber->TryAddRef())
        return {};
    return Pin { runtime::Ref<runtime::Object>::Adopt(m_subscriber), m_typed };
}
