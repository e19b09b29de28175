// The program's own start-up registration (the steps handed to the bridge,
// then the bridge's registration run), in a process where nothing else
// registered: every element type answers a routine, and the node
// modifiers' slots are in place before any tree renderer exists.
#include <gtest/gtest.h>
#include <gtk/gtk.h>

#include <string_view>
#include <vector>

#include "bridge_registration.h"
#include "element_types.h"
#include "node_modifiers.h"
#include "node_renderer.h"
#include "renderer_registration.h"

namespace ferro {
namespace {

std::vector<std::string_view> allTypes()
{
    std::vector<std::string_view> names;
    for (const ElementType &t : kRootElementTypes) {
        names.push_back(t.name);
    }
    for (const ElementType &t : kPluginElementTypes) {
        names.push_back(t.name);
    }
    return names;
}

bool slotSet(ModifierSlot slot)
{
    const NodeModifierHooks &h = nodeModifiers()[std::size_t(slot)];
    return h.mounted || h.updated || h.transform || h.snapshot || h.snapshotContent;
}

TEST(RendererRegistration, TheProgramsStartUpGivesEveryTypeItsRoutineAndTheModifiers)
{
    gtk_init();
    const std::vector<std::string_view> names = allTypes();
    ASSERT_EQ(names.size(), 57u);
    const ModifierSlot modifiers[] = {ModifierSlot::ContentTransition, ModifierSlot::Animation, ModifierSlot::Gesture,
                                      ModifierSlot::PressFeedback};
    for (std::string_view name : {"column", "text", "ferro_root_stack"}) {
        ASSERT_FALSE(NodeRendererRegistry::shared().get(name)) << name << " registered before the start-up";
    }
    for (ModifierSlot slot : modifiers) {
        ASSERT_FALSE(slotSet(slot)) << int(slot) << " set before the start-up";
    }

    installRendererRegistration();
    registerBridgeFunctions();

    std::vector<std::string_view> missing;
    for (std::string_view name : names) {
        if (!NodeRendererRegistry::shared().get(name)) {
            missing.push_back(name);
        }
    }
    EXPECT_TRUE(missing.empty()) << missing.size() << " types without a routine, first " << missing.front();
    for (std::string_view name : {"column", "row", "canvas", "stack"}) {
        EXPECT_TRUE(NodeRendererRegistry::shared().get(name)) << name;
    }
    for (ModifierSlot slot : modifiers) {
        EXPECT_TRUE(slotSet(slot)) << "modifier slot " << int(slot) << " not installed by the start-up";
    }
}

} // namespace
} // namespace ferro
