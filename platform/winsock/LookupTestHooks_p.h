#pragma once

// Test hooks for the host lookups; the product never sets them. A test may put a resolver of
// its own in place of LookUpHost, to hold a lookup under way for as long as it likes, and may
// wait until every lookup worker has finished, so that what a late worker would do has happened
// before the test looks.

#include "platform/Export.h"
#include "platform/winsock/HostLookup_p.h"

#include <cstddef>
#include <functional>
#include <string>

namespace pondmark {

namespace winsock::detail {

using LookupResolver = std::function<LookupResult(const std::string& name)>;

// The resolver the lookup workers started from now on call; empty puts LookUpHost back. A
// worker takes its copy when it starts, so whatever the resolver refers to must outlast every
// worker that took it (WaitForLookupWorkers).
PONDMARK_TEST_EXPORT void SetLookupResolverForTesting(LookupResolver resolver);

// Blocks until no lookup worker is running: each has returned from its resolver and let go of
// its lookup.
PONDMARK_TEST_EXPORT void WaitForLookupWorkers();

// The lookups the layer still keeps (under way, or delivered to a window that still exists).
[[nodiscard]] PONDMARK_TEST_EXPORT std::size_t LookupsKept();

// For the lookups: the resolver a new worker calls, and the count of workers running, raised
// before a worker is started (so that a wait right after the start sees it) and lowered as the
// last thing the worker does.
[[nodiscard]] LookupResolver CurrentLookupResolver();
void LookupWorkerStarting() noexcept;
void LookupWorkerFinished() noexcept;

}

}  // namespace pondmark
