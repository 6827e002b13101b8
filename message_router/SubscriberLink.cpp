#include "message_router/SubscriberLink_p.h"

#include <algorithm>
#include <span>
#include <unordered_map>
#include <utility>

namespace pondmark {

namespace detail {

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
    if (!subscriber) {
        // Born withdrawn: its entries are dropped like those of a subscriber that withdrew.
        auto link = std::make_shared<SubscriberLink>(nullptr, nullptr);
        NoteWithdrawal();
        return link;
    }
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
    // From here on no pin looks at the subscriber; the ones that may have looked already are
    // waited for, since the subscriber may be freed as soon as this returns.
    link->m_withdrawn.store(true, std::memory_order_seq_cst);
    std::unique_lock lock(link->m_mutex);
    // The last pin to end after the mark takes the mutex before it tells, so its word cannot
    // fall between this look and the wait.
    link->m_pinsEnded.wait(lock, [&] { return link->m_pinning.load(std::memory_order_seq_cst) == 0; });
    NoteWithdrawal();
    return std::move(link->m_windows);
}

void SubscriberLink::NoteWithdrawal() noexcept
{
    // After the link is marked: a router that reads the new number sees the mark.
    s_withdrawals.fetch_add(1, std::memory_order_release);
}

SubscriberLink::SubscriberLink(runtime::Object* subscriber, MessageSubscriber* typed) noexcept
    : m_key(subscriber)
    , m_subscriber(subscriber)
    , m_typed(typed)
    , m_withdrawn(subscriber == nullptr)
{
    if (!typed)
        return;
    const std::span<const win32::UINT> actedOn = typed->MessagesActedOn();
    if (actedOn.empty() || actedOn.size() > m_actedOn.size())
        return;
    m_actsOnSome = true;
    m_actedCount = actedOn.size();
    m_actedOn.fill(actedOn.front());
    std::copy(actedOn.begin(), actedOn.end(), m_actedOn.begin());
    // A key narrows a message the subscriber acts on; one it does not act on needs none.
    for (const win32::UINT keyed : typed->MessagesKeyed()) {
        if (ActsOn(keyed) && !KeyedOn(keyed) && m_keyedCount < m_keyedOn.size())
            m_keyedOn[m_keyedCount++] = keyed;
    }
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

SubscriberLink::Pin SubscriberLink::TryPin() noexcept
{
    if (m_withdrawn.load(std::memory_order_acquire))
        return {};
    // Announced before the look (both sequentially consistent, as the withdrawal's mark and its
    // look at m_pinning are): either the withdrawal sees this attempt and waits for it, or this
    // attempt sees the mark and leaves the subscriber alone.
    m_pinning.fetch_add(1, std::memory_order_seq_cst);
    Pin pin;
    if (!m_withdrawn.load(std::memory_order_seq_cst) && m_subscriber->TryAddRef())
        pin = Pin { runtime::Ref<runtime::Object>::Adopt(m_subscriber), m_typed };
    if (m_pinning.fetch_sub(1, std::memory_order_seq_cst) == 1 && m_withdrawn.load(std::memory_order_seq_cst)) {
        const std::lock_guard lock(m_mutex);
        m_pinsEnded.notify_all();
    }
    return pin;
}

}  // namespace detail

}  // namespace pondmark
