/*
 * Replaces the program's operator new and delete with malloc and free, and lets a thread make its
 * own allocations fail.
 */
#include "tests/platform/runtime/FailingAllocator.h"

#include <cstddef>
#include <cstdlib>
#include <new>

namespace {

thread_local bool t_allocationsFail = false;

}

namespace pondmark::testalloc {

void FailAllocationsOnThisThread(bool fail) noexcept
{
    t_allocationsFail = fail;
}

}

void* operator new(std::size_t size)
{
    if (t_allocationsFail)
        throw std::bad_alloc();
    // malloc(0) may return null, which operator new must not do, so size 0 asks for one byte.
    if (void* memory = std::malloc(size == 0 ? 1 : size))
        return memory;
    throw std::bad_alloc();
}

void operator delete(void* memory) noexcept
{
    std::free(memory);
}

void operator delete(void* memory, std::size_t) noexcept
{
    std::free(memory);
}
