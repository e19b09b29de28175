/*
 * Holds the process's one set of service callbacks: installing swaps in a complete new set under a
 * mutex, and readers get shared ownership of the current one.
 */
#include "element_services.h"

#include <mutex>

namespace ferro {

namespace {
std::mutex g_mutex;
std::shared_ptr<const ElementServices> &slot()
{
    // Starts with an empty set, so elementServices() has something to return before any install.
    static auto *s = new std::shared_ptr<const ElementServices>(std::make_shared<const ElementServices>());
    return *s;
}
} // namespace

void setElementServices(ElementServices services)
{
    auto next = std::make_shared<const ElementServices>(std::move(services));
    std::lock_guard<std::mutex> lock(g_mutex);
    slot() = std::move(next);
}

std::shared_ptr<const ElementServices> elementServices()
{
    std::lock_guard<std::mutex> lock(g_mutex);
    return slot();
}

} // namespace ferro
