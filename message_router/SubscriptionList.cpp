/*
 * Files each subscription under the messages it acts on and gathers, for one message, the routes
 * to call in subscription order. Append numbers an entry and files its route under every message,
 * one message, or one message and key; SetKey refiles routes when a key changes, and
 * RemoveSubscriber takes them out and blanks the entry. Collect merges the three kinds for a
 * dispatch. Routes name entries by sequence number, not position, so Compact can close gaps
 * without touching them. The binary searches rely on those numbers staying in ascending order.
 */
#include "message_router/SubscriptionList_p.h"

#include "message_router/SubscriberLink_p.h"

#include <algorithm>
#include <utility>

namespace pondmark {

namespace detail {

namespace {

using Route = SubscriptionList::Route;

// Routes stay in the order of their entries: inserted where their sequence number goes.
void InsertInOrder(std::vector<Route>& routes, const Route& route)
{
    // A new entry has the highest number and goes last, but SetKey may file an older one: 5 goes
    // between 2 and 7.
    const auto at = std::ranges::lower_bound(routes, route.seq, {}, &Route::seq);
    routes.insert(at, route);
}

void EraseRoute(std::vector<Route>& routes, std::uint64_t seq) noexcept
{
    const auto at = std::ranges::lower_bound(routes, seq, {}, &Route::seq);
    // The search stops at the first number not below seq, which may belong to another entry, so
    // the match is checked before erasing.
    if (at != routes.end() && at->seq == seq)
        routes.erase(at);
}

// Erases the route from the vector that `key` names in `map`, and the vector once empty.
template<typename Map, typename Key>
void EraseRouteFrom(Map& map, const Key& key, std::uint64_t seq) noexcept
{
    const auto found = map.find(key);
    if (found == map.end())
        return;
    EraseRoute(found->second, seq);
    // Collect and ActsOn take the presence of a key in m_byKey to mean that some entry has it, so
    // an emptied vector must not stay behind.
    if (found->second.empty())
        map.erase(found);
}

// Merges the sorted route lists into `out`, in order.
void Merge(std::initializer_list<const std::vector<Route>*> lists, std::vector<Route>& out)
{
    out.clear();
    for (const std::vector<Route>* list : lists) {
        if (list == nullptr || list->empty())
            continue;
        // Kept as an offset because the insert may move the storage. With 1, 4 in out and 2, 6 to
        // add, middle is 2 and the merge gives 1, 2, 4, 6.
        const auto middle = static_cast<std::ptrdiff_t>(out.size());
        out.insert(out.end(), list->begin(), list->end());
        if (middle > 0)
            std::ranges::inplace_merge(out, out.begin() + middle, {}, &Route::seq);
    }
}

}

std::optional<win32::WPARAM> SubscriptionList::Subscriber::KeyFor(win32::UINT uMsg) const noexcept
{
    for (const auto& [message, key] : keys)
        if (message == uMsg)
            return key;
    // No value means that no key is set, which differs from a key of 0.
    return std::nullopt;
}

std::int32_t SubscriptionList::CountSubscribed() const noexcept
{
    // Gaps have no link, and withdrawn entries stay in the list until RemoveWithdrawn, so both are
    // left out here.
    return static_cast<std::int32_t>(std::ranges::count_if(m_entries, [](const MessageEntry& entry) {
        return entry.link && !entry.link->Withdrawn();
    }));
}

win32::HWND SubscriptionList::Window() const noexcept
{
    // Gaps have lost their window and are passed over. Withdrawn entries still count, so this can
    // name a window while CountSubscribed is 0.
    for (const MessageEntry& entry : m_entries)
        if (entry.link)
            return entry.lngWindow;
    return 0;
}

std::uint64_t SubscriptionList::Append(MessageEntry entry)
{
    // Clear does not reset the counter, so a number from before it is not given to a new entry.
    const std::uint64_t seq = m_nextSeq++;
    // Reserved first, so that a failure leaves every structure as it was.
    m_entries.reserve(m_entries.size() + 1);
    m_seqs.reserve(m_seqs.size() + 1);
    Subscriber& subscriber = m_subscribers[entry.lngSubscriber];
    const Route route { seq, entry.link.get() };
    // An entry that does not deliver gets no dispatch route, but is still listed under its
    // subscriber below, so that RemoveSubscriber finds it.
    if (entry.booDeliver != 0 && entry.link)
        AddRoutes(route, subscriber);
    subscriber.routes.push_back(route);
    m_entries.push_back(std::move(entry));
    m_seqs.push_back(seq);
    ++m_live;
    return seq;
}

void SubscriptionList::AddRoutes(const Route& route, const Subscriber& subscriber)
{
    const std::span<const win32::UINT> actedOn = route.link->ActedOn();
    if (actedOn.empty()) {
        InsertInOrder(m_everyMessage, route);
        return;
    }
    for (const win32::UINT uMsg : actedOn) {
        if (!route.link->KeyedOn(uMsg)) {
            InsertInOrder(m_byMessage[uMsg], route);
            continue;
        }
        // Counted even while no key is set: Collect must know that the message is keyed in order
        // to report a wParam that no entry here has as its key.
        ++m_keyedMessages[uMsg];
        if (const auto key = subscriber.KeyFor(uMsg))
            InsertInOrder(m_byKey[KeyOfMessage { uMsg, *key }], route);
    }
}

// Mirrors AddRoutes, and finds keyed routes by the subscriber's present key. It therefore has to
// run while the keys still match the filed routes and the entry still holds its link.
void SubscriptionList::RemoveRoutes(const Route& route, const Subscriber& subscriber)
{
    const std::span<const win32::UINT> actedOn = route.link->ActedOn();
    if (actedOn.empty()) {
        EraseRoute(m_everyMessage, route.seq);
        return;
    }
    for (const win32::UINT uMsg : actedOn) {
        if (!route.link->KeyedOn(uMsg)) {
            EraseRouteFrom(m_byMessage, uMsg, route.seq);
            continue;
        }
        // When the last entry keyed on the message goes, Collect stops treating the message as
        // keyed.
        if (const auto found = m_keyedMessages.find(uMsg); found != m_keyedMessages.end() && --found->second == 0)
            m_keyedMessages.erase(found);
        if (const auto key = subscriber.KeyFor(uMsg))
            EraseRouteFrom(m_byKey, KeyOfMessage { uMsg, *key }, route.seq);
    }
}

std::size_t SubscriptionList::RemoveSubscriber(std::intptr_t subscriber)
{
    const auto found = m_subscribers.find(subscriber);
    if (found == m_subscribers.end())
        return 0;
    Subscriber& entries = found->second;
    std::size_t count = 0;
    while (!entries.routes.empty()) {
        // Copied, since the erase on the next line ends the life of the element.
        const Route route = entries.routes.front();
        entries.routes.erase(entries.routes.begin());
        MessageEntry& entry = m_entries[PositionOf(route.seq)];
        if (entry.booDeliver != 0 && entry.link)
            RemoveRoutes(route, entries);
        // Blanked only after RemoveRoutes, which reads the link through the route's plain pointer.
        // Subscriber 0 with no link is what marks a gap.
        entry = MessageEntry {};
        --m_live;
        ++count;
        if (m_walk.active) {
            m_walk.removedAny = true;
            // While entry 5 is being called, removing 3 and 5 makes skips 2; removing 8 only sets
            // removedAny.
            if (route.seq <= m_walk.cursor) {
                ++m_walk.skips;
                m_walk.byPosition = true;
            }
        }
    }
    // The subscriber's keys go with it, so they must be set again after a new subscription.
    m_subscribers.erase(subscriber);
    return count;
}

std::size_t SubscriptionList::RemoveWithdrawn()
{
    // Gathered first, because RemoveSubscriber blanks entries. A subscriber with three entries is
    // listed three times; the first call removes all three and the other two add 0.
    std::vector<std::intptr_t> withdrawn;
    for (const MessageEntry& entry : m_entries)
        if (entry.link && entry.link->Withdrawn())
            withdrawn.push_back(entry.lngSubscriber);
    std::size_t count = 0;
    for (const std::intptr_t subscriber : withdrawn)
        count += RemoveSubscriber(subscriber);
    return count;
}

void SubscriptionList::Compact()
{
    // Only once gaps make up half the list, so that each removal costs a constant share.
    if (m_walk.active || (m_entries.size() - m_live) * 2 < m_entries.size())
        return;
    // With 10 positions, 6 live entries leave the list alone (8 is below 10), while 5 live ones
    // get this far.
    std::size_t kept = 0;
    for (std::size_t position = 0; position < m_entries.size(); ++position) {
        if (!m_entries[position].link && m_entries[position].lngSubscriber == 0)
            continue;
        if (kept != position) {
            // Entry and number move together and keep their order, so one position serves both
            // vectors and PositionOf can still search.
            m_entries[kept] = std::move(m_entries[position]);
            m_seqs[kept] = m_seqs[position];
        }
        ++kept;
    }
    m_entries.resize(kept);
    m_seqs.resize(kept);
}

void SubscriptionList::Clear() noexcept
{
    m_entries.clear();
    // The routes cleared further down may by now point to links that are gone; clearing them does
    // not read those pointers.
    m_seqs.clear();
    m_live = 0;
    m_subscribers.clear();
    m_everyMessage.clear();
    m_byMessage.clear();
    m_byKey.clear();
    m_keyedMessages.clear();
}

void SubscriptionList::SetKey(std::intptr_t subscriber, win32::UINT uMsg, std::optional<win32::WPARAM> key)
{
    const auto found = m_subscribers.find(subscriber);
    // A key is kept only beside entries, so one set before the first subscription is dropped.
    if (found == m_subscribers.end())
        return;
    Subscriber& entries = found->second;
    const std::optional<win32::WPARAM> previous = entries.KeyFor(uMsg);
    if (previous == key)
        return;
    for (const Route& route : entries.routes) {
        const MessageEntry& entry = m_entries[PositionOf(route.seq)];
        // Such entries have no route in m_byKey, so there is nothing to move.
        if (entry.booDeliver == 0 || !entry.link || !entry.link->KeyedOn(uMsg))
            continue;
        // A key that goes from 300 to 412 takes the route out of the list for 300 and files it
        // under 412, at the same place in the order.
        if (previous)
            EraseRouteFrom(m_byKey, KeyOfMessage { uMsg, *previous }, route.seq);
        if (key)
            InsertInOrder(m_byKey[KeyOfMessage { uMsg, *key }], route);
    }
    // The old pair goes first, so that a message has one key at most. The key is stored even if no
    // present entry is keyed on the message, and AddRoutes uses it for later ones.
    std::erase_if(entries.keys, [uMsg](const auto& each) { return each.first == uMsg; });
    if (key)
        entries.keys.emplace_back(uMsg, *key);
}

std::optional<win32::WPARAM> SubscriptionList::KeyOf(std::intptr_t subscriber, win32::UINT uMsg) const noexcept
{
    const auto found = m_subscribers.find(subscriber);
    return found == m_subscribers.end() ? std::nullopt : found->second.KeyFor(uMsg);
}

bool SubscriptionList::Collect(win32::UINT uMsg, win32::WPARAM wParam, std::vector<Route>& routes) const
{
    const std::vector<Route>* keyed = nullptr;
    if (!m_keyedMessages.empty() && m_keyedMessages.contains(uMsg)) {
        const auto found = m_byKey.find(KeyOfMessage { uMsg, wParam });
        // On this path routes is left as it was passed in, so its content says nothing about this
        // message.
        if (found == m_byKey.end())
            return false;
        keyed = &found->second;
    }
    const std::vector<Route>* some = nullptr;
    if (const auto found = m_byMessage.find(uMsg); found != m_byMessage.end())
        some = &found->second;
    Merge({ &m_everyMessage, some, keyed }, routes);
    return true;
}

const MessageEntry* SubscriptionList::At(std::size_t position) const noexcept
{
    const MessageEntry& entry = m_entries[position];
    // Both tests are needed: an entry made for a null subscriber can have a link that was
    // withdrawn from the start, and is not a gap.
    return !entry.link && entry.lngSubscriber == 0 ? nullptr : &entry;
}

std::size_t SubscriptionList::PositionOf(std::uint64_t seq) const noexcept
{
    // For a number that Compact dropped, this gives the next later entry, or End(): with 1, 4, 6
    // in the list, 4 gives 1, 5 gives 2 and 7 gives 3.
    return static_cast<std::size_t>(std::ranges::lower_bound(m_seqs, seq) - m_seqs.begin());
}

bool SubscriptionList::Removed(std::uint64_t seq) const noexcept
{
    const std::size_t position = PositionOf(seq);
    // Covers a number past the end, one whose gap was closed, and one whose gap is still there.
    // The bounds test comes first because the others index by position.
    return position >= m_seqs.size() || m_seqs[position] != seq || At(position) == nullptr;
}

bool SubscriptionList::ActsOn(const MessageEntry& entry, win32::UINT uMsg, win32::WPARAM wParam) const noexcept
{
    if (!entry.link || !entry.link->ActsOn(uMsg))
        return false;
    if (!entry.link->KeyedOn(uMsg))
        return true;
    // A keyed message whose key the list does not know is walked to every entry keyed on it;
    // one the list knows reaches only the entries of that key.
    if (!m_byKey.contains(KeyOfMessage { uMsg, wParam }))
        return true;
    const std::optional<win32::WPARAM> key = KeyOf(entry.lngSubscriber, uMsg);
    // A subscriber with no key for the message does not match, not even for wParam 0.
    return key && *key == wParam;
}

std::optional<std::uint64_t> SubscriptionList::LastSubscribedBefore(std::size_t end) const noexcept
{
    // Clamped because the list may have become shorter than the end the caller noted. Position
    // stays one above the index read, so the unsigned count stops at 0.
    for (std::size_t position = std::min(end, m_entries.size()); position > 0; --position) {
        const MessageEntry& entry = m_entries[position - 1];
        if (entry.link && entry.booDeliver != 0 && entry.lngSubscriber > 0 && !entry.link->Withdrawn())
            return m_seqs[position - 1];
    }
    return std::nullopt;
}

}  // namespace detail

}  // namespace pondmark
