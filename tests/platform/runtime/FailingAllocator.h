#pragma once

// The test program's allocator, which a test can make fail on one thread, to show that what it
// calls needs no allocation. Defined in a file of its own, so that no call is inlined with it.

namespace pondmark {

namespace testalloc {

// While set, every operator new of the calling thread throws std::bad_alloc.
void FailAllocationsOnThisThread(bool fail) noexcept;

// Sets it for as long as it lives.
class FailingAllocations {
public:
    FailingAllocations() noexcept { FailAllocationsOnThisThread(true); }
    ~FailingAllocations() { FailAllocationsOnThisThread(false); }
    FailingAllocations(const FailingAllocations&) = delete;
    FailingAllocations& operator=(const FailingAllocations&) = delete;
};

}

}  // namespace pondmark
