// Element type name -> the routine that draws a node of that type. Filled
// once at start-up from the element-type table; the node view asks it once
// per node it mounts. A type without a routine is drawn as a flex container
// of its children. The routine type is the widget layer's (what it returns
// is a toolkit object), so the registry itself stays toolkit-free.
#pragma once

#include <functional>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <unordered_map>

#include "element_types.h"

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

// Registers the root types, then the element types, in table order, with the
// routine 'routineFor' gives each entry. An entry it has no routine for yet
// (an empty optional) stays unregistered and so draws as a flex container.
template <typename Routine>
void registerElementTypes(RendererRegistry<Routine> &registry,
                          const std::function<std::optional<Routine>(const ElementType &)> &routineFor)
{
    auto add = [&](const ElementType &type) {
        if (std::optional<Routine> routine = routineFor(type)) {
            registry.registerRenderer(type.name, std::move(*routine));
        }
    };
    for (const ElementType &type : kRootElementTypes) {
        add(type);
    }
    for (const ElementType &type : kPluginElementTypes) {
        add(type);
    }
}

} // namespace ferro
