#pragma once

// An object of each thread's own, made on the thread's first use and destroyed when the thread
// ends: what a thread_local object with a destructor would be, were that sound here. With this
// toolchain it is not: MinGW's emulated TLS gives a thread's thread_local storage back at the
// thread's end before the destructors of the objects in it have run, and such a destructor then
// works on freed memory that another thread may have been given meanwhile (a worker's end then
// faulted in the system's thread-detach callbacks, which Wine swallows, and the process hung at
// its exit on the lock that the faulting thread held). The system's fibre-local storage calls
// its callback at the thread's end before any of that, with the object still whole.
//
// Only a plain pointer is kept in thread_local storage; each T has one ThreadOwned.

#include "platform/win32/windows/SystemHeaders_p.h"

#include <memory>

namespace pondmark {

// ntdll's answer to whether the process is ending (documented, though no header of MinGW's
// declares it).
extern "C" BOOLEAN NTAPI RtlDllShutdownInProgress();

namespace win32::detail {

template <typename T>
class ThreadOwned {
public:
    ThreadOwned() noexcept : m_slot(::FlsAlloc(&Destroy)) {}
    // The slot stays the process's: threads may still end after static destructors have run.
    ~ThreadOwned() = default;
    ThreadOwned(const ThreadOwned&) = delete;
    ThreadOwned& operator=(const ThreadOwned&) = delete;

    // The calling thread's object. Should the system have no slot to give, the object outlives
    // its thread: a few bytes not given back, never a destructor on freed memory.
    [[nodiscard]] T& Get()
    {
        if (t_object == nullptr) {
            auto object = std::make_unique<T>();
            if (m_slot != FLS_OUT_OF_INDEXES)
                (void)::FlsSetValue(m_slot, object.get());
            t_object = object.release();
        }
        return *t_object;
    }

private:
    // On the ending thread itself; at the process's end also on the thread that ends it, after
    // the system has ended every other thread where it stood (one may have held the heap's or
    // Winsock's lock): the object is then left to go with the process.
    static void WINAPI Destroy(void* object)
    {
        if (RtlDllShutdownInProgress())
            return;
        if (t_object == object)
            t_object = nullptr;
        delete static_cast<T*>(object);
    }

    static inline thread_local T* t_object = nullptr;
    const DWORD m_slot;
};

}

}  // namespace pondmark
