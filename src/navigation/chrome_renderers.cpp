/*
 * Binds five node type names to the factory functions that build their content, all in the one
 * shared registry, so that a tree node of such a type finds its factory by name.
 */
#include "chrome_renderers.h"

#include "bottom_nav_renderer.h"
#include "modal_renderer.h"
#include "node_renderer.h"
#include "root_tabs_renderer.h"
#include "top_bar_renderer.h"

namespace ferro {

void registerChromeRenderers()
{
    NodeRendererRegistry &registry = NodeRendererRegistry::shared();
    registry.registerRenderer("ferro_root_tabs", makeRootTabsContent);
    registry.registerRenderer("top_bar", makeTopBarContent);
    registry.registerRenderer("bottom_nav", makeBottomNavContent);
    registry.registerRenderer("side_nav", makeSideNavContent);
    registry.registerRenderer("modal", makeModalContent);
}

} // namespace ferro
