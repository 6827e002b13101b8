#include "tests/support/AnsweringResolver.h"

#include "platform/winsock/LookupTestHooks_p.h"
#include "platform/winsock/Winsock.h"

#include <utility>

namespace pondmark {

namespace testsupport {

AnsweringResolver::AnsweringResolver(std::string name, winsock::detail::HostInfo host)
    : m_name(std::move(name))
    , m_host(std::move(host))
{
    winsock::detail::SetLookupResolverForTesting([this](const std::string& asked) { return Answer(asked); });
}

AnsweringResolver::~AnsweringResolver()
{
    // The workers took this resolver with them: none may still call it once it has gone.
    winsock::detail::WaitForLookupWorkers();
    winsock::detail::SetLookupResolverForTesting({});
}

winsock::detail::LookupResult AnsweringResolver::Answer(const std::string& name) const
{
    if (name != m_name)
        return { winsock::WSAHOST_NOT_FOUND, {} };
    return { 0, m_host };
}

}

}  // namespace pondmark
