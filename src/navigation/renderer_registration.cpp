/*
 * Fills the renderer registries: root types go in by fixed name, vocabulary types through a
 * routine chosen for each by routineFor, and chrome last. installRendererRegistration only stores
 * the three steps for the bridge to run, while registerNativeRenderers runs the same steps itself,
 * in the same order.
 */
#include "renderer_registration.h"

#include <mutex>
#include <optional>
#include <string_view>

#include "bottom_nav_renderer.h"
#include "bridge_registration.h"
#include "console_log.h"
#include "element_renderers.h"
#include "element_types.h"
#include "gesture_area.h"
#include "modal_renderer.h"
#include "navigation_registration.h"
#include "node_renderer.h"
#include "root_stack_renderer.h"
#include "root_tabs_renderer.h"
#include "top_bar_renderer.h"

namespace ferro {

namespace {

// An empty result means no routine is known for the type, which registerPluginRenderers logs
// instead of registering.
std::optional<NodeRendererRoutine> routineFor(const ElementType &type)
{
    // Tested before the names, so a type flagged this way gets the empty routine even if its name
    // also matches a case below.
    if (type.drawsNothing) {
        return emptyRendererRoutine();
    }
    const std::string_view name = type.name;
    if (name == "column" || name == "row" || name == "canvas" || name == "stack") {
        return childContainerRoutine();
    }
    if (name == "gesture_area") {
        return NodeRendererRoutine(makeGestureArea);
    }
    if (name == "top_bar") {
        return NodeRendererRoutine(makeTopBarContent);
    }
    if (name == "bottom_nav") {
        return NodeRendererRoutine(makeBottomNavContent);
    }
    if (name == "side_nav") {
        return NodeRendererRoutine(makeSideNavContent);
    }
    if (name == "modal") {
        return NodeRendererRoutine(makeModalContent);
    }
    // Names without a case above are looked up among the plain element renderers, which may have
    // none.
    return elementRendererRoutine(name);
}

void registerChrome()
{
    registerFerroUIChrome();
    installRootHosts();
}

} // namespace

void registerRootRenderers()
{
    NodeRendererRegistry &registry = NodeRendererRegistry::shared();
    registry.registerRenderer("ferro_root_stack", makeRootStackContent);
    registry.registerRenderer("ferro_root_tabs", makeRootTabsContent);
    // At the top of a tree they are drawn directly, with no node view.
    registerRootRenderer("ferro_root_stack", makeRootStackRenderer);
    registerRootRenderer("ferro_root_tabs", makeRootTabsRenderer);
    registry.registerRenderer("bottom_bar", emptyRendererRoutine());
}

void registerPluginRenderers()
{
    installNodeModifiers();
    registerElementContainerLayouts();
    NodeRendererRegistry &registry = NodeRendererRegistry::shared();
    for (const ElementType &type : kPluginElementTypes) {
        if (std::optional<NodeRendererRoutine> routine = routineFor(type)) {
            registry.registerRenderer(type.name, std::move(*routine));
        } else {
            // Every type of the vocabulary has a renderer; this line means one was left out of the build.
            consoleLog("FerroUI: no renderer for element type \"" + std::string(type.name) + "\"");
        }
    }
}

// Nothing is registered here; the steps are only assigned, so this has to run before the bridge
// runs them.
void installRendererRegistration()
{
    RendererRegistrationSteps &steps = rendererRegistrationSteps();
    steps.registerRootRenderers = registerRootRenderers;
    steps.registerPluginRenderers = registerPluginRenderers;
    steps.registerFerroUIChrome = registerChrome;
}

void registerNativeRenderers()
{
    // The flag covers only calls to this function: steps run directly or through the bridge do not
    // set it.
    static std::once_flag once;
    std::call_once(once, [] {
        registerRootRenderers();
        registerPluginRenderers();
        registerChrome();
    });
}

} // namespace ferro
