#include "element_renderers.h"

#include "node_renderer.h"
#include "pressable_renderer.h"
#include "scroll_renderers.h"

namespace ferro {

namespace {

void scrolling(NodeRendererRegistry &registry, const char *type, ScrollingKind kind)
{
    registry.registerRenderer(type, [kind](const FerroUINode &node) { return makeScrollingContent(kind, node); });
}

} // namespace

void registerElementRenderers()
{
    registerBuiltInRenderers();
    NodeRendererRegistry &registry = NodeRendererRegistry::shared();
    scrolling(registry, "scroll_view", ScrollingKind::scrollView);
    scrolling(registry, "lazy_grid", ScrollingKind::grid);
    scrolling(registry, "carousel", ScrollingKind::carousel);
    scrolling(registry, "refreshable", ScrollingKind::refreshable);
    registry.registerRenderer("pressable", makePressableContent);
}

} // namespace ferro
