#include "socket/LiveComponents_p.h"

#include "socket/clsWinSock.h"

#include <mutex>
#include <unordered_set>

namespace pondmark::detail {

namespace livecomponents {

namespace {

struct Table {
    std::mutex mutex;
    std::unordered_set<std::intptr_t> identities;
};

Table& TheTable()
{
    static Table table;
    return table;
}

}

void Add(const clsWinSock* component)
{
    Table& table = TheTable();
    std::lock_guard lock(table.mutex);
    table.identities.insert(runtime::ObjPtr(component));
}

void Remove(const clsWinSock* component)
{
    Table& table = TheTable();
    std::lock_guard lock(table.mutex);
    table.identities.erase(runtime::ObjPtr(component));
}

runtime::Ref<clsWinSock> Pin(std::intptr_t identity)
{
    Table& table = TheTable();
    std::lock_guard lock(table.mutex);
    if (!table.identities.contains(identity))
        return {};
    // Listed, so its release has not gone past Remove, which waits for this lock: the object
    // is there to be asked, and a count of 0 means its release has begun.
    auto* component = reinterpret_cast<clsWinSock*>(identity);
    if (!component->TryAddRef())
        return {};
    return runtime::Ref<clsWinSock>::Adopt(component);
}

}

}  // namespace pondmark::detail
