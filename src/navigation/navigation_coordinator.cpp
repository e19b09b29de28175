/*
 * Turns a sequence of published URIs into edits of an observable path, and shortened paths into
 * back events. receive() caches the node, works out the new path, and writes the snapshot before
 * the path; onPathChange() compares against that snapshot, so only changes from elsewhere count as
 * the user's. Path changes from receive() also queue a delayed clean-up of nodes that are no
 * longer reachable. The stack and the tabs share these rules and differ in how they get a root and
 * in whether cache writes are announced.
 */
#include "navigation_coordinator.h"

#include <algorithm>
#include <unordered_set>

#include "console_log.h"
#include "element_bridge.h"

namespace ferro {

namespace {

// Fills in only what the caller left empty, so a test can replace the clock and keep the default
// event, or the reverse.
NavigationCoordinatorDeps withDefaults(NavigationCoordinatorDeps deps)
{
    if (!deps.clock) {
        deps.clock = DeferredClock::mainQueue();
    }
    if (!deps.sendSystemBack) {
        deps.sendSystemBack = [] { FerroElementBridge::sendSystemBackEvent(); };
    }
    return deps;
}

} // namespace

NavigationPathRules::NavigationPathRules(std::optional<std::string> root, bool rootsOnFirstReceive,
                                         NavigationCoordinatorDeps deps)
    : root_(std::move(root)), rootsOnFirstReceive_(rootsOnFirstReceive), deps_(withDefaults(std::move(deps)))
{
}

NodePtr NavigationPathRules::cachedNode(const std::string &uri) const
{
    auto it = cache_.find(uri);
    return it == cache_.end() ? nullptr : it->second;
}

void NavigationPathRules::storeInCache(const std::string &uri, const NodePtr &node)
{
    cache_.insert_or_assign(uri, node);
    cacheChanged();
}

void NavigationPathRules::cache(const std::string &uri, const NodePtr &node)
{
    if (uri.empty()) {
        return;
    }
    storeInCache(uri, node);
}

void NavigationPathRules::receive(const std::string &uri, const NodePtr &node)
{
    if (uri.empty()) {
        return;
    }
    // Stored before the check for a repeated node, so even a plain redraw reaches cacheChanged().
    storeInCache(uri, node);
    if (lastProcessed_ == node) {
        return; // a redraw of what is already applied
    }
    // Compared by pointer, not by content. Holding the node here also keeps its address from being
    // reused by a new one, which would then pass for a repeat.
    lastProcessed_ = node;

    if (!root_) {
        if (rootsOnFirstReceive_) {
            root_ = uri;
            snapshot_.clear();
            // Rooted for good: a later URI is pushed or popped to, never a
            // new root, until a root of another kind comes in between.
            consoleLog("NavigationCoordinator: stack rooted at " + uri +
                       "; another root URI needs a non-stack root published in between");
            return;
        }
    }
    const NavigationPath &current = path.get();
    if (root_ && uri == *root_) {
        if (!current.empty()) {
            // Emptied before the path, so an observer running inside the write finds both equal
            // and reports no removed levels.
            snapshot_.clear();
            setPath({});
        }
        snapshot_ = path.get();
        scheduleEviction();
        return;
    }
    // A new node for the screen already on top: the cache has it, the path stays, and nothing
    // becomes stale.
    if (!current.empty() && current.back() == uri) {
        snapshot_ = current;
        return;
    }
    NavigationPath next;
    if (auto it = std::find(current.begin(), current.end(), uri); it != current.end()) {
        // Keeps the URI itself and drops what lies above it: with a, b, c on the path, receiving b
        // leaves a, b, while receiving d gives a, b, c, d.
        next.assign(current.begin(), it + 1);
    } else {
        next = current;
        next.push_back(uri);
    }
    // The snapshot first: an observer that runs inside the path write sees
    // its own change and sends nothing.
    snapshot_ = next;
    setPath(std::move(next));
    scheduleEviction();
}

void NavigationPathRules::setPath(NavigationPath next) { path.set(std::move(next)); }

void NavigationPathRules::onPathChange(const NavigationPath &newPath)
{
    if (newPath == snapshot_) {
        return;
    }
    // Signed, because a longer path gives a negative count and the loop must then send nothing.
    // From a, b, c to a it is 2, so two events go out.
    const auto removed = static_cast<long>(snapshot_.size()) - static_cast<long>(newPath.size());
    // The snapshot before the events: a sink that comes back here (a test,
    // a synchronous writer) sees the adopted path.
    snapshot_ = newPath;
    for (long i = 0; i < removed; ++i) {
        deps_.sendSystemBack();
    }
}

void NavigationPathRules::scheduleEviction()
{
    // The queued task must not keep the coordinator alive. This needs an object owned by a
    // shared_ptr, as make() gives; otherwise the weak pointer is empty and nothing is evicted.
    std::weak_ptr<NavigationPathRules> weak = weak_from_this();
    deps_.clock->after(kNavigationEvictionDelay, [weak] {
        if (auto self = weak.lock()) {
            self->evictStaleCacheEntries();
        }
    });
}

// What to keep is decided when the delay ends, not when it was queued, so a URI pushed again in
// the meantime keeps its node.
void NavigationPathRules::evictStaleCacheEntries()
{
    std::unordered_set<std::string> keep(path.get().begin(), path.get().end());
    if (root_) {
        keep.insert(*root_);
    }
    // Collected first, because erasing inside the loop would invalidate its iterator.
    std::vector<std::string> stale;
    for (const auto &[uri, node] : cache_) {
        if (!keep.contains(uri)) {
            stale.push_back(uri);
        }
    }
    for (const std::string &uri : stale) {
        cache_.erase(uri);
        cacheChanged();
    }
}

void NavigationPathRules::clearAll()
{
    // The snapshot before the path, as in receive: the reset must not read
    // as levels the user removed.
    root_.reset();
    snapshot_.clear();
    path.set({});
    cache_.clear();
    // Forgotten too, so that the same node object can root the stack again after a reset.
    lastProcessed_.reset();
}

// ---- the stack's coordinator ---------------------------------------------------

NavigationCoordinator::NavigationCoordinator(NavigationCoordinatorDeps deps)
    : NavigationPathRules(std::nullopt, true, std::move(deps))
{
}

NavigationCoordinator &NavigationCoordinator::shared()
{
    // Lives as long as the process; queued evictions hold it weakly.
    static auto *instance = new std::shared_ptr<NavigationCoordinator>(make());
    return **instance;
}

std::shared_ptr<NavigationCoordinator> NavigationCoordinator::make(NavigationCoordinatorDeps deps)
{
    return std::make_shared<NavigationCoordinator>(std::move(deps));
}

void NavigationCoordinator::reset() { clearAll(); }

// ---- per tab ---------------------------------------------------------------------

PerTabNavigationCoordinator::PerTabNavigationCoordinator(std::string rootUri, NavigationCoordinatorDeps deps)
    : NavigationPathRules(rootUri.empty() ? std::nullopt : std::optional<std::string>(rootUri), false, std::move(deps)),
      fixedRoot_(std::move(rootUri))
{
}

std::shared_ptr<PerTabNavigationCoordinator> PerTabNavigationCoordinator::make(std::string rootUri,
                                                                               NavigationCoordinatorDeps deps)
{
    return std::make_shared<PerTabNavigationCoordinator>(std::move(rootUri), std::move(deps));
}

std::shared_ptr<PerTabNavigationCoordinator> TabCoordinatorBag::coordinator(int index, const std::string &rootUri)
{
    auto it = coords_.find(index);
    if (it != coords_.end() && it->second->rootUri() == rootUri) {
        return it->second;
    }
    auto fresh = PerTabNavigationCoordinator::make(rootUri, deps_);
    // The bag lets go of the old coordinator, but a caller still holding it keeps it alive. The
    // new one starts with an empty path and cache.
    coords_.insert_or_assign(index, fresh);
    return fresh;
}

} // namespace ferro
