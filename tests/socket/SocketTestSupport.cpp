/*
 * Reads from a peer on a second thread while the calling thread keeps dispatching messages, so a
 * sender driven by that thread's queue can finish.
 */
#include "tests/socket/SocketTestSupport.h"

#include <atomic>
#include <thread>

namespace pondmark {

namespace sockettest {

// The lambda's captured locals stay alive because the join comes before the return. A false result
// from the pump is ignored; the join still waits for the reader to end.
std::string ReadWhilePumping(int fd, std::size_t count)
{
    std::string data;
    std::atomic<bool> done { false };
    std::thread reader([&] {
        // The data is written before done is set, and Wake comes last, so the pump finds the flag
        // already true when it is woken.
        data = testsupport::ReadExactly(fd, count);
        done.store(true);
        testsupport::Wake();
    });
    (void)testsupport::PumpUntil([&] { return done.load(); });
    reader.join();
    return data;
}

}

}  // namespace pondmark
