#include "navigation_registration.h"

#include "font_resolver.h"
#include "node_renderer.h"
#include "root_host_registry.h"
#include "root_stack_renderer.h"
#include "tree_renderer.h"

namespace ferro {

void registerNavigationRenderers()
{
    registerBuiltInRenderers();
    NodeRendererRegistry::shared().registerRenderer("ferro_root_stack", makeRootStackContent);
}

void registerFerroUIChrome()
{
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
