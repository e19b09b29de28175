// The root hosts: chrome that belongs to the whole element UI (the side
// drawer, the floating overlay) rather than to one screen. Every published
// root, of any type, passes with its finished view through the registered
// hosts in registration order, each enclosing the view of the one before;
// a host reads its element among the root's direct children. The element
// types a host draws itself are "consumed": the navigation roots leave
// them out of their screens.
//
// A root renderer that draws a bar across the top of its screen tells the
// hosts its height, by root type, so that their own controls sit below it
// without knowing the renderer.
//
// The registry is generic over the view type so that its order and
// snapshot rules are checked without a toolkit; the app's registry is
// FerroRootHostRegistry, over GTK widgets. Registration happens at start-up,
// wrap and consumes while screens are drawn; the lock is never held while
// a host runs, so a host may register another (it takes part from the next
// wrap on).
#pragma once

#include <functional>
#include <map>
#include <mutex>
#include <optional>
#include <set>
#include <string>
#include <string_view>
#include <vector>

#include "node_model.h"

struct _GtkWidget;

namespace ferro {

template <typename View>
class RootHostRegistryOf {
public:
    // Builds the view that encloses 'content' for the root.
    using Host = std::function<View(const NodePtr &root, View content)>;

    static RootHostRegistryOf &shared()
    {
        static auto *registry = new RootHostRegistryOf; // safe first access; never destroyed
        return *registry;
    }

    // Appends the host (a name already present adds a second entry; both
    // wrap) and marks its consumed type, if any.
    void registerHost(std::string name, std::optional<std::string> consumes, Host host)
    {
        std::lock_guard lock(mutex_);
        if (consumes) {
            consumed_.insert(std::move(*consumes));
        }
        entries_.push_back(Entry{std::move(name), std::move(host)});
    }

    // Exact, case-sensitive.
    bool consumes(std::string_view type) const
    {
        std::lock_guard lock(mutex_);
        return consumed_.find(type) != consumed_.end();
    }

    // The content passed through every host, first registered innermost.
    View wrap(const NodePtr &root, View content) const
    {
        std::vector<Entry> snapshot;
        {
            std::lock_guard lock(mutex_);
            snapshot = entries_;
        }
        for (const Entry &entry : snapshot) {
            content = entry.host(root, std::move(content));
        }
        return content;
    }

    // The height of the top bar of a root of 'rootType' whose view is
    // 'content', for the hosts; a later registration for a type replaces
    // the earlier one.
    using HeaderHeight = std::function<double(View content)>;
    void registerHeaderHeight(std::string rootType, HeaderHeight height)
    {
        std::lock_guard lock(mutex_);
        headerHeights_.insert_or_assign(std::move(rootType), std::move(height));
    }

    // 0 for a type without one.
    double headerHeight(std::string_view rootType, View content) const
    {
        HeaderHeight height;
        {
            std::lock_guard lock(mutex_);
            auto it = headerHeights_.find(rootType);
            if (it == headerHeights_.end()) {
                return 0;
            }
            height = it->second;
        }
        return height(std::move(content));
    }

    // Host names in registration order.
    std::vector<std::string> names() const
    {
        std::lock_guard lock(mutex_);
        std::vector<std::string> out;
        for (const Entry &e : entries_) {
            out.push_back(e.name);
        }
        return out;
    }

private:
    struct Entry {
        std::string name;
        Host host;
    };
    mutable std::mutex mutex_;
    std::vector<Entry> entries_;
    std::set<std::string, std::less<>> consumed_;
    std::map<std::string, HeaderHeight, std::less<>> headerHeights_;
};

// The app's registry: hosts over GTK widgets.
using FerroRootHostRegistry = RootHostRegistryOf<_GtkWidget *>;

// The first direct child of 'root' whose type is exactly 'type', or null.
NodePtr firstChildOfType(const NodePtr &root, std::string_view type);

// The chrome font hook: the root renderers turn a "font_name" into a
// PostScript name through it, without depending on the font resolver.
// Set once at start-up (main thread), read while drawing.
struct FerroChromeFontResolver {
    static std::function<std::optional<std::string>(const std::string &family)> resolvePostScriptName;
    // None for an empty name (the hook is not asked) and while the hook is unset.
    static std::optional<std::string> postScriptName(const std::string &family);
};

} // namespace ferro
