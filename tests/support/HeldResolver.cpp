/*
 * Holds lookups inside Answer, where each counts itself and then waits on the same condition
 * variable that WaitUntilAsked watches, until Release lets it look the name up.
 */
#include "tests/support/HeldResolver.h"

namespace pondmark {

namespace testsupport {

HeldResolver::HeldResolver()
{
    winsock::detail::SetLookupResolverForTesting([this](const std::string& name) { return Answer(name); });
}

HeldResolver::~HeldResolver()
{
    // Must come first: a worker still held in Answer would keep the wait below from ending.
    Release();
    // The workers took this resolver with them: none may still call it once it has gone.
    winsock::detail::WaitForLookupWorkers();
    winsock::detail::SetLookupResolverForTesting({});
}

bool HeldResolver::WaitUntilAsked(std::size_t count, std::chrono::seconds safety)
{
    std::unique_lock lock(m_mutex);
    return m_changed.wait_for(lock, safety, [&] { return m_asked >= count; });
}

void HeldResolver::Release()
{
    const std::lock_guard lock(m_mutex);
    m_released = true;
    m_changed.notify_all();
}

winsock::detail::LookupResult HeldResolver::Answer(const std::string& name)
{
    {
        std::unique_lock lock(m_mutex);
        ++m_asked;
        m_changed.notify_all();
        m_changed.wait(lock, [&] { return m_released; });
    }
    // Done outside the lock, so lookups let go together can resolve side by side.
    return winsock::detail::LookUpHost(name);
}

}

}  // namespace pondmark
