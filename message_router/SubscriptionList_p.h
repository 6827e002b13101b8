#pragma once

// MessageList, the router's subscriptions to its window's messages, kept so that a message
// reaches the subscribers that act on it without a look at the others: a window with ten
// thousand socket components pays per notification what it pays with one.
//
// The entries stay in the order they were made, each with a sequence number that grows with
// every entry. Beside them the list keeps routes: which entries act on every message, which on
// a given message number (MessageSubscriber::MessagesActedOn), and, for the message numbers a
// subscriber is keyed on (MessageSubscriber::MessagesKeyed), which entries act on a given
// wParam of that message (the subscriber's key, SetKey: a component's socket handle for its
// socket notifications). A removed entry leaves a gap that keeps every other entry where it
// was while a dispatch walks the list, and the gaps are closed between dispatches; so removing
// an entry costs no shifting of the others, and a dispatch can tell how a removal under way
// changes what it visits (see clsMessageDispatch.cpp).
//
// Not guarded: the router's window's thread only. Part of clsMessage, not an interface of its
// own.

#include "message_router/clsMessage.h"

#include <cstddef>
#include <cstdint>
#include <optional>
#include <unordered_map>
#include <vector>

namespace pondmark {

namespace detail {

class SubscriberLink;

class SubscriptionList {
public:
    // One entry as the dispatch reaches it: its place in the order, and its subscriber's link.
    // The link lives as long as the entry.
    struct Route {
        std::uint64_t seq;
        SubscriberLink* link;
    };

    SubscriptionList() = default;
    SubscriptionList(const SubscriptionList&) = delete;
    SubscriptionList& operator=(const SubscriptionList&) = delete;

    // Entries not removed (withdrawn ones included, until RemoveWithdrawn).
    [[nodiscard]] std::size_t Size() const noexcept { return m_live; }
    [[nodiscard]] bool Empty() const noexcept { return m_live == 0; }
    // Entries not removed whose subscriber has not withdrawn.
    [[nodiscard]] std::int32_t CountSubscribed() const noexcept;
    // The window of the entries (all serve the router's one window); 0 when there are none.
    [[nodiscard]] win32::HWND Window() const noexcept;

    // Appends the entry, after every other; returns its sequence number.
    std::uint64_t Append(MessageEntry entry);
    // Removes every entry of `subscriber`; the walk under way, if any, takes note. The number
    // removed.
    std::size_t RemoveSubscriber(std::intptr_t subscriber);
    // Removes the entries whose subscriber has withdrawn. The number removed.
    std::size_t RemoveWithdrawn();
    // Closes the gaps that removals left once they are half the list, unless a walk is under way.
    void Compact();
    void Clear() noexcept;

    // The dispatch's walk over the list for one message. A removal during it changes what it
    // visits as a walk by position would see it: each entry removed at or before the one being
    // called moves the entries after it down one position, so the walk passes over the next
    // one (`skips`), and the rest of the walk goes by position (`byPosition`).
    struct Walk {
        bool active { false };
        std::uint64_t cursor { 0 };  // the entry being called
        std::size_t end { 0 };       // the positions it visits: the list's end when it began
        std::size_t skips { 0 };
        bool byPosition { false };
        bool removedAny { false };
    };
    [[nodiscard]] Walk& CurrentWalk() noexcept { return m_walk; }

    // The key of `subscriber` for `uMsg`, one of its MessagesKeyed: the wParam of the messages
    // `uMsg` that its entries act on (none: they act on no message `uMsg`). Kept while the
    // subscriber has entries here.
    void SetKey(std::intptr_t subscriber, win32::UINT uMsg, std::optional<win32::WPARAM> key);

    // The routes of the entries that act on (uMsg, wParam), in their order, into `routes`
    // (emptied first). False when uMsg is a keyed message here and no entry has wParam as its
    // key: the message is then for a subscriber whose key the list does not know (one set on
    // another thread), and the caller walks every entry instead.
    [[nodiscard]] bool Collect(win32::UINT uMsg, win32::WPARAM wParam, std::vector<Route>& routes) const;
    // A vector for Collect whose storage stays from one dispatch to the next.
    [[nodiscard]] std::vector<Route>& RoutesOfThisMessage() noexcept { return m_routesOfThisMessage; }

    // The walk over every entry, for the few dispatches that need it: positions from 0 to
    // End(), which stay put until Compact; At() is nullptr for a removed entry.
    [[nodiscard]] std::size_t End() const noexcept { return m_entries.size(); }
    [[nodiscard]] const MessageEntry* At(std::size_t position) const noexcept;
    [[nodiscard]] std::uint64_t SeqAt(std::size_t position) const noexcept { return m_seqs[position]; }
    // The position of the entry with sequence number `seq` (removed or not).
    [[nodiscard]] std::size_t PositionOf(std::uint64_t seq) const noexcept;
    [[nodiscard]] bool Removed(std::uint64_t seq) const noexcept;
    // Whether an entry's call may act on (uMsg, wParam): false for one that declared it does
    // nothing with uMsg, or keyed on uMsg with another key. Such a call would give 0.
    [[nodiscard]] bool ActsOn(const MessageEntry& entry, win32::UINT uMsg, win32::WPARAM wParam) const noexcept;
    // The sequence number of the last entry (below `end`) that delivers and whose subscriber is
    // still subscribed, if any.
    [[nodiscard]] std::optional<std::uint64_t> LastSubscribedBefore(std::size_t end) const noexcept;

private:
    struct KeyOfMessage {
        win32::UINT uMsg;
        win32::WPARAM wParam;
        friend bool operator==(const KeyOfMessage&, const KeyOfMessage&) = default;
    };
    struct KeyHash {
        std::size_t operator()(const KeyOfMessage& key) const noexcept
        {
            return std::hash<std::uint64_t>()(static_cast<std::uint64_t>(key.wParam) * 0x9E3779B97F4A7C15ULL ^ key.uMsg);
        }
    };
    // What the list knows of one subscriber: its keys, and its entries' routes.
    struct Subscriber {
        std::vector<std::pair<win32::UINT, win32::WPARAM>> keys;
        std::vector<Route> routes;
        [[nodiscard]] std::optional<win32::WPARAM> KeyFor(win32::UINT uMsg) const noexcept;
    };

    void AddRoutes(const Route& route, const Subscriber& subscriber);
    void RemoveRoutes(const Route& route, const Subscriber& subscriber);
    [[nodiscard]] std::optional<win32::WPARAM> KeyOf(std::intptr_t subscriber, win32::UINT uMsg) const noexcept;

    std::vector<MessageEntry> m_entries;  // in order; a removed one has subscriber 0 and no link
    std::vector<std::uint64_t> m_seqs;    // each entry's sequence number, ascending
    std::size_t m_live { 0 };
    std::uint64_t m_nextSeq { 1 };
    std::unordered_map<std::intptr_t, Subscriber> m_subscribers;
    // Entries that act on every message.
    std::vector<Route> m_everyMessage;
    // Entries that act on some messages, by message, for the messages they are not keyed on.
    std::unordered_map<win32::UINT, std::vector<Route>> m_byMessage;
    // Entries keyed on a message, by message and key.
    std::unordered_map<KeyOfMessage, std::vector<Route>, KeyHash> m_byKey;
    // The keyed messages, each with the number of entries keyed on it.
    std::unordered_map<win32::UINT, std::size_t> m_keyedMessages;
    Walk m_walk;
    std::vector<Route> m_routesOfThisMessage;
};

}  // namespace detail

}  // namespace pondmark
