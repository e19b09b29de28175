// Element type name -> the routine that draws a node of that type. Filled
// once at start-up from the element-type table; the node view asks it once
// per node it mounts. A type without a routine (one no table names) is
// drawn as a flex container of its children. The routine type is the widget layer's (what it returns
// is a toolkit object), so the registry itself stays toolkit-free.
#pragma once

#include <functional>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <unordered_map>

namespace ferro {

template <typename Routine>
class RendererRegistry {
public:
    static RendererRegistry &shared()
    {
        static RendererRegistry registry;
        return registry;
    }

    // A name already present gets the new routine.
    void registerRenderer(std::string_view name, Routine routine)
    {
        std::lock_guard lock(mutex_);
        renderers_.insert_or_assign(std::string(name), std::move(routine));
    }

    // Exact, case-sensitive; none for a name never registered.
    std::optional<Routine> get(std::string_view name) const
    {
        std::lock_guard lock(mutex_);
        auto it = renderers_.find(std::string(name));
        if (it == renderers_.end()) {
            return std::nullopt;
        }
        return it->second;
    }

    std::size_t size() const
    {
        std::lock_guard lock(mutex_);
        return renderers_.size();
    }

private:
    mutable std::mutex mutex_;
    std::unordered_map<std::string, Routine> renderers_;
};

} // namespace ferro
