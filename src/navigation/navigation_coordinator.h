// The navigation coordinators: they keep the platform navigation stack in
// step with the screens PHP publishes. PHP names the current screen's URI
// in each published navigation root; a coordinator turns that sequence of
// URIs into pushes, pops and pops to the root of 'path', keeps the last
// root node received for each URI so that every level draws from its own
// node, and turns a path the user shortened into one system-back event per
// level removed. Paths PHP caused send nothing: the coordinator compares
// with a snapshot of the path it set itself, written before the path, so
// a path observer that runs at once still sees them equal.
//
// NavigationCoordinator is the stack root's one shared coordinator, rooted
// by the first URI it receives (only reset() unroots it: a stack root
// cannot move its root URI while it stays a stack root). A
// PerTabNavigationCoordinator belongs to one tab, with the tab's url as a
// fixed root and a published cache; TabCoordinatorBag keeps one per tab
// index. Toolkit-free; main thread only.
#pragma once

#include <chrono>
#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

#include "deferred_clock.h"
#include "node_model.h"
#include "observable.h"

namespace ferro {

using NavigationPath = std::vector<std::string>;
using RootNodeCache = std::unordered_map<std::string, NodePtr>;

// What a coordinator uses of the world: its clock and how it tells PHP of
// one level the user removed. Defaults: the main queue, and the element
// protocol's system-back event.
struct NavigationCoordinatorDeps {
    std::shared_ptr<DeferredClock> clock;
    std::function<void()> sendSystemBack;
};

// Stale cache entries live this long after the path change that made them
// stale, so that a level sliding out still has its node to draw.
inline constexpr std::chrono::milliseconds kNavigationEvictionDelay{600};

// The path rules both coordinators share.
class NavigationPathRules : public std::enable_shared_from_this<NavigationPathRules> {
public:
    virtual ~NavigationPathRules() = default;

    // The URIs pushed above the root, bottom first; never holds the root or
    // a duplicate. The stack view writes it when the user goes back, and
    // reports every change to onPathChange.
    Observable<NavigationPath> path;

    // Stores the node for the URI at once (the level can draw before the
    // queued receive moves the path). An empty URI does nothing.
    void cache(const std::string &uri, const NodePtr &node);
    // Applies one published screen: caches it, then (unless this very node
    // object was the last applied) pops to the root, refreshes the top,
    // pops back to the URI when it is on the path, or pushes it.
    void receive(const std::string &uri, const NodePtr &node);
    // The path as the platform stack shows it now: a path shorter than the
    // one last set or adopted sends one system-back event per missing
    // level; any other differing path is adopted silently.
    void onPathChange(const NavigationPath &newPath);

    const RootNodeCache &rootNodeCache() const { return cache_; }
    // The node cached for a URI, or null.
    NodePtr cachedNode(const std::string &uri) const;
    // The path the coordinator last set or adopted.
    const NavigationPath &phpSnapshot() const { return snapshot_; }
    // The root URI, when rooted.
    const std::optional<std::string> &rootUriIfAny() const { return root_; }

protected:
    NavigationPathRules(std::optional<std::string> root, bool rootsOnFirstReceive, NavigationCoordinatorDeps deps);
    // Every write to the cache (store or eviction).
    virtual void cacheChanged() {}
    void clearAll();

private:
    void storeInCache(const std::string &uri, const NodePtr &node);
    void setPath(NavigationPath next);
    void scheduleEviction();
    void evictStaleCacheEntries();

    std::optional<std::string> root_;
    bool rootsOnFirstReceive_;
    NavigationCoordinatorDeps deps_;
    RootNodeCache cache_;
    NavigationPath snapshot_;
    NodePtr lastProcessed_;
};

// The stack root's coordinator.
class NavigationCoordinator final : public NavigationPathRules {
public:
    // The app's one instance (main queue, the element protocol's events).
    static NavigationCoordinator &shared();
    // A separate instance (tests, benchmarks).
    static std::shared_ptr<NavigationCoordinator> make(NavigationCoordinatorDeps deps = {});

    // Absent until the first received URI roots the stack.
    const std::optional<std::string> &rootUri() const { return rootUriIfAny(); }
    // Unrooted again: no root, empty path (published), snapshot and cache.
    // The element reader calls it before a stack root follows another kind
    // of root.
    void reset();

    explicit NavigationCoordinator(NavigationCoordinatorDeps deps);
};

// One tab's coordinator.
class PerTabNavigationCoordinator final : public NavigationPathRules {
public:
    static std::shared_ptr<PerTabNavigationCoordinator> make(std::string rootUri, NavigationCoordinatorDeps deps = {});

    // The tab's url, fixed for the coordinator's life (may be empty: then
    // every URI is pushed or popped to, none is the root).
    const std::string &rootUri() const { return fixedRoot_; }
    // Bumped at every write to the cache, eviction included: the tab's
    // content redraws from it.
    Observable<std::uint64_t> cacheRevision{0};

    PerTabNavigationCoordinator(std::string rootUri, NavigationCoordinatorDeps deps);

private:
    void cacheChanged() override { cacheRevision.set(cacheRevision.get() + 1); }
    std::string fixedRoot_;
};

// The coordinators of one tab shell, by tab index.
class TabCoordinatorBag {
public:
    explicit TabCoordinatorBag(NavigationCoordinatorDeps deps = {}) : deps_(std::move(deps)) {}

    // The kept coordinator of the index while its root URI is the same
    // string; otherwise a fresh one that replaces (and releases) it. An
    // index whose tab went stays in the bag.
    std::shared_ptr<PerTabNavigationCoordinator> coordinator(int index, const std::string &rootUri);
    std::size_t size() const { return coords_.size(); }

private:
    NavigationCoordinatorDeps deps_;
    std::map<int, std::shared_ptr<PerTabNavigationCoordinator>> coords_;
};

} // namespace ferro
