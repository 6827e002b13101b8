/*
 * Times a run of address reads, either through the bare calls or through one component, and
 * returns the mean in microseconds, so 500 reads in 0.01 s give 20.
 */
#include "bench/AddressBench.h"

#include "bench/BareAddress.h"
#include "bench/Harness.h"
#include "platform/runtime/Object.h"
#include "socket/clsWinSock.h"

#include <string>

namespace pondmark {

namespace bench::address {

double BareCalls(int reads)
{
    std::size_t seen = 0;
    const auto start = Clock::now();
    for (int i = 0; i < reads; ++i)
        seen += BareLocalAddress().size();
    const auto end = Clock::now();
    // The summed lengths are 0 only if every read came back empty. A call with `reads` at 0 also
    // ends here, before the division below.
    if (seen == 0)
        throw JobFailure("no interface carries the default route");
    return SecondsBetween(start, end) * 1e6 / reads;
}

double LocalIP(int reads)
{
    // Created once, as the window creates it: the start of Winsock is not part of a read.
    const runtime::Ref<clsWinSock> socket = runtime::MakeRef<clsWinSock>();
    std::size_t seen = 0;
    const auto start = Clock::now();
    for (int i = 0; i < reads; ++i)
        seen += socket->LocalIP().size();
    const auto end = Clock::now();
    if (seen == 0)
        throw JobFailure("LocalIP found no address");
    return SecondsBetween(start, end) * 1e6 / reads;
}

}

}  // namespace pondmark
