#include "node_renderer.h"

#include <map>
#include <mutex>
#include <string>

#include "gesture_area.h"

namespace ferro {

namespace {

class EmptyContent final : public NodeContent {
public:
    GtkWidget *widget() override { return nullptr; }
    void update(const FerroUINode &) override {}
};

std::map<std::string, ContainerLayout, std::less<>> &containerLayouts()
{
    static auto *layouts = new std::map<std::string, ContainerLayout, std::less<>>;
    return *layouts;
}

} // namespace

void registerContainerLayout(std::string_view type, ContainerLayout layout)
{
    containerLayouts().insert_or_assign(std::string(type), std::move(layout));
}

const ContainerLayout *containerLayoutFor(std::string_view type)
{
    auto &layouts = containerLayouts();
    auto it = layouts.find(type);
    return it == layouts.end() ? nullptr : &it->second;
}

void registerBuiltInRenderers()
{
    static std::once_flag once;
    std::call_once(once, [] {
        registerElementTypes<NodeRendererRoutine>(
            NodeRendererRegistry::shared(), [](const ElementType &type) -> std::optional<NodeRendererRoutine> {
                if (type.drawsNothing) {
                    return NodeRendererRoutine([](const FerroUINode &) { return std::make_unique<EmptyContent>(); });
                }
                if (type.name == "gesture_area") {
                    return NodeRendererRoutine(makeGestureArea);
                }
                return std::nullopt;
            });
    });
}

} // namespace ferro
