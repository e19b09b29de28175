#include "node_renderer.h"

#include <mutex>

namespace ferro {

namespace {

class EmptyContent final : public NodeContent {
public:
    GtkWidget *widget() override { return nullptr; }
    void update(const FerroUINode &) override {}
};

} // namespace

void registerBuiltInRenderers()
{
    static std::once_flag once;
    std::call_once(once, [] {
        registerElementTypes<NodeRendererRoutine>(
            NodeRendererRegistry::shared(), [](const ElementType &type) -> std::optional<NodeRendererRoutine> {
                if (type.drawsNothing) {
                    return NodeRendererRoutine([](const FerroUINode &) { return std::make_unique<EmptyContent>(); });
                }
                return std::nullopt;
            });
    });
}

} // namespace ferro
