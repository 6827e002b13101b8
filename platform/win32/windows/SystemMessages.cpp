/*
 * Hands out notification numbers in rotation and passes notifications to the one installed
 * translator, sharing both between threads through atomics instead of a lock.
 */
#include "platform/win32/windows/SystemMessages_p.h"

#include <atomic>

namespace pondmark {

namespace win32::detail {

namespace {

std::atomic<SystemNotificationTranslator> g_translator { nullptr };
std::atomic<UINT> g_nextNumber { kSystemNotificationFirst };

}

UINT SystemNotificationNumber() noexcept
{
    constexpr UINT kCount = kSystemNotificationLast - kSystemNotificationFirst + 1;
    const UINT taken = g_nextNumber.fetch_add(1, std::memory_order_relaxed);
    // The counter itself runs on past the range: 0xC000 gives offset 0x1000 % 0x1000 = 0, so
    // 0xB000 again.
    return kSystemNotificationFirst + (taken - kSystemNotificationFirst) % kCount;
}

void SetSystemNotificationTranslator(SystemNotificationTranslator translator) noexcept
{
    g_translator.store(translator, std::memory_order_release);
}

bool TranslateSystemNotification(MSG& message, bool take)
{
    const auto translator = g_translator.load(std::memory_order_acquire);
    // Until a translator is installed, false drops the notification.
    return translator != nullptr && translator(message, take);
}

}

}  // namespace pondmark
