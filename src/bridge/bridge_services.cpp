/*
 * Keeps one immutable set of services behind a mutex; installing another swaps the pointer, so a
 * caller still holding the earlier set can go on using it.
 */
#include "bridge_services.h"

#include <mutex>

namespace ferro {

namespace {
std::mutex g_mutex;
std::shared_ptr<const BridgeServices> &slot()
{
    static auto *s = new std::shared_ptr<const BridgeServices>(std::make_shared<const BridgeServices>());
    return *s;
}
} // namespace

void setBridgeServices(BridgeServices services)
{
    auto next = std::make_shared<const BridgeServices>(std::move(services));
    std::lock_guard<std::mutex> lock(g_mutex);
    slot() = std::move(next);
}

std::shared_ptr<const BridgeServices> bridgeServices()
{
    std::lock_guard<std::mutex> lock(g_mutex);
    return slot();
}

} // namespace ferro
