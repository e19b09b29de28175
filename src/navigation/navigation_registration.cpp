#include "navigation_registration.h"

#include "drawer_host.h"
#include "font_resolver.h"
#include "overlay_host.h"
#include "root_host_registry.h"
#include "root_stack_renderer.h"
#include "tree_renderer.h"

namespace ferro {

void registerFerroUIChrome()
{
    FerroRootHostRegistry &registry = FerroRootHostRegistry::shared();
    registry.registerHost("ferro-ui.drawer", "ferro_drawer", wrapInDrawerHost);
    registry.registerHost("ferro-ui.floating-overlay", "floating_overlay", wrapInOverlayHost);
    registry.registerHeaderHeight("ferro_root_stack", rootStackHeaderHeight);
    FerroChromeFontResolver::resolvePostScriptName = [](const std::string &family) {
        return FerroUIFontResolver::postScriptName(family);
    };
}

void installRootHosts()
{
    FerroTreeRenderer::setRootWrapper(
        [](const NodePtr &root, GtkWidget *content) { return FerroRootHostRegistry::shared().wrap(root, content); });
}

} // namespace ferro
