/*
 * Hooks the navigation layer into the shared root host registry, the chrome font resolver and the
 * tree renderer by handing them functions. Host wrappers and header-height functions are
 * registered under a node type, and the tree renderer's root wrapper looks up that same registry,
 * so a mounted root passes through the hosts registered here. The tabs header height depends on
 * which page the tabs root shows at the moment of the call.
 */
#include "navigation_registration.h"

#include "drawer_host.h"
#include "font_resolver.h"
#include "node_widget.h"
#include "overlay_host.h"
#include "per_tab_content.h"
#include "root_host_registry.h"
#include "root_stack_renderer.h"
#include "root_tabs_renderer.h"
#include "search_tab.h"
#include "tree_renderer.h"

namespace ferro {

namespace {

// A tabs root's bar across the top: the shown tab's navigation bar, or the
// search tab's title and field.
double rootTabsHeaderHeight(GtkWidget *rootView)
{
    const RootTabsProbe p = rootTabsProbe(rootView);
    if (!p.visiblePage) {
        return 0;
    }
    if (p.search && p.visiblePage == p.search->widget()) {
        // The header ends at the entry's bottom edge in the root's coordinates: an entry at y 40
        // with height 34 gives 74. Bounds that cannot be computed count as 0.
        graphene_rect_t b;
        return gtk_widget_compute_bounds(p.search->entry(), rootView, &b) ? b.origin.y + b.size.height : 0;
    }
    if (PerTabContent *page = PerTabContent::of(p.visiblePage)) {
        return page->navigationBarHeight();
    }
    return 0;
}

} // namespace

void registerFerroUIChrome()
{
    FerroRootHostRegistry &registry = FerroRootHostRegistry::shared();
    registry.registerHost("ferro-ui.drawer", "ferro_drawer", wrapInDrawerHost);
    registry.registerHost("ferro-ui.floating-overlay", "floating_overlay", wrapInOverlayHost);
    registry.registerHeaderHeight("ferro_root_stack", rootStackHeaderHeight);
    registry.registerHeaderHeight("ferro_root_tabs", rootTabsHeaderHeight);
    FerroChromeFontResolver::resolvePostScriptName = [](const std::string &family) {
        return FerroUIFontResolver::postScriptName(family);
    };
}

void installRootHosts()
{
    // The registry is asked at each wrap, not captured here, so a host registered after this call
    // still takes part.
    FerroTreeRenderer::setRootWrapper(
        [](const NodePtr &root, GtkWidget *content) { return FerroRootHostRegistry::shared().wrap(root, content); });
}

} // namespace ferro
