// The root host registry over a plain view type: a view is the text of
// how it was wrapped, so the nesting order reads off the result.
#include <gtest/gtest.h>

#include <string>

#include "root_host_registry.h"

namespace ferro {
namespace {

using Registry = RootHostRegistryOf<std::string>;

NodePtr node(uint32_t id, std::string type, NodeList children = {})
{
    return FerroUINode::make(id, std::move(type), std::nullopt, std::nullopt, GenericProps{}, 0, 0,
                             std::move(children));
}

// Makes a host that ignores the node and puts its name around the content: named("drawer") turns
// "content" into "drawer(content)". The name is captured by value, since the host outlives the
// argument.
Registry::Host named(const std::string &name)
{
    return [name](const NodePtr &, std::string content) { return name + "(" + content + ")"; };
}

TEST(RootHostRegistry, WrapsInRegistrationOrderFirstInnermost)
{
    Registry r;
    auto root = node(1, "column");
    EXPECT_EQ(r.wrap(root, "content"), "content");
    r.registerHost("ferro-ui.drawer", "ferro_drawer", named("drawer"));
    r.registerHost("ferro-ui.floating-overlay", "floating_overlay", named("overlay"));
    // Each host gets the result of the one registered before it, so the last one registered ends
    // up outermost.
    EXPECT_EQ(r.wrap(root, "content"), "overlay(drawer(content))");
    // The same name twice: both wrap.
    r.registerHost("ferro-ui.drawer", "ferro_drawer", named("drawer2"));
    EXPECT_EQ(r.wrap(root, "content"), "drawer2(overlay(drawer(content)))");
    EXPECT_EQ(r.names(), (std::vector<std::string>{"ferro-ui.drawer", "ferro-ui.floating-overlay", "ferro-ui.drawer"}));
}

TEST(RootHostRegistry, ConsumesExactTypesOnceRegistered)
{
    Registry r;
    EXPECT_FALSE(r.consumes("ferro_drawer"));
    r.registerHost("ferro-ui.drawer", "ferro_drawer", named("drawer"));
    // A host without a type still wraps but consumes nothing. The empty type in the cases below
    // checks that a missing type is not taken for an empty string.
    r.registerHost("plain", std::nullopt, named("plain"));
    struct Case {
        const char *type;
        bool consumed;
    };
    for (const Case &c : {Case{"ferro_drawer", true}, Case{"Ferro_Drawer", false}, Case{"ferro_drawer ", false},
                          Case{"floating_overlay", false}, Case{"", false}}) {
        EXPECT_EQ(r.consumes(c.type), c.consumed) << c.type;
    }
}

TEST(RootHostRegistry, AHostRegisteredDuringAWrapJoinsFromTheNext)
{
    Registry r;
    bool added = false;
    r.registerHost("adder", std::nullopt, [&](const NodePtr &, std::string content) {
        // The host runs on every wrap, so the flag limits it to one registration; without it each
        // wrap would add another "late" host.
        if (!added) {
            added = true;
            r.registerHost("late", "late_type", named("late")); // the lock is not held here
            // The new type is consumed at once, although the wrap now running does not use the new
            // host.
            EXPECT_TRUE(r.consumes("late_type"));
        }
        return "adder(" + content + ")";
    });
    auto root = node(1, "column");
    // The running wrap keeps to the hosts it started with, so "late" first shows in the second
    // call.
    EXPECT_EQ(r.wrap(root, "c"), "adder(c)");
    EXPECT_EQ(r.wrap(root, "c"), "late(adder(c))");
}

TEST(RootHostRegistry, HeaderHeightsByExactRootTypeTheLatestWins)
{
    Registry r;
    EXPECT_EQ(r.headerHeight("ferro_root_stack", "content"), 0);
    // The height is computed from the content passed in: "content" has 7 characters, hence 7
    // below. A root type with no entry gives 0.
    r.registerHeaderHeight("ferro_root_stack", [](std::string content) { return double(content.size()); });
    EXPECT_EQ(r.headerHeight("ferro_root_stack", "content"), 7);
    EXPECT_EQ(r.headerHeight("ferro_root_tabs", "content"), 0);
    EXPECT_EQ(r.headerHeight("Ferro_Root_Stack", "content"), 0);
    // Unlike hosts, which add up, a second height for the same type replaces the first.
    r.registerHeaderHeight("ferro_root_stack", [](std::string) { return 44.0; });
    EXPECT_EQ(r.headerHeight("ferro_root_stack", "content"), 44);
}

TEST(RootHostRegistry, FirstChildOfTypeLooksAtDirectChildrenOnly)
{
    auto first = node(2, "ferro_drawer");
    auto second = node(3, "ferro_drawer");
    auto nested = node(5, "ferro_drawer");
    // The nested drawer comes before the direct ones in document order, so a search that went into
    // the column would return it and fail the next line.
    auto root = node(1, "ferro_root_stack", {node(4, "column", {nested}), first, second});
    EXPECT_EQ(firstChildOfType(root, "ferro_drawer"), first);
    EXPECT_EQ(firstChildOfType(node(6, "column", {node(7, "column", {nested})}), "ferro_drawer"), nullptr);
    EXPECT_EQ(firstChildOfType(nullptr, "ferro_drawer"), nullptr);
}

TEST(FerroChromeFontResolver, AsksTheHookOnlyForANameWhileSet)
{
    int asked = 0;
    // The hook is static and shared by the whole process, so the test first clears whatever may be
    // set.
    FerroChromeFontResolver::resolvePostScriptName = nullptr;
    EXPECT_EQ(FerroChromeFontResolver::postScriptName("DejaVu Serif"), std::nullopt);
    FerroChromeFontResolver::resolvePostScriptName = [&](const std::string &family) -> std::optional<std::string> {
        ++asked;
        return family == "DejaVu Serif" ? std::optional<std::string>("DejaVuSerif") : std::nullopt;
    };
    EXPECT_EQ(FerroChromeFontResolver::postScriptName(""), std::nullopt);
    // An empty family name is answered without calling the hook.
    EXPECT_EQ(asked, 0);
    EXPECT_EQ(FerroChromeFontResolver::postScriptName("DejaVu Serif"), std::optional<std::string>("DejaVuSerif"));
    EXPECT_EQ(FerroChromeFontResolver::postScriptName("Nope"), std::nullopt);
    // Both non-empty names were asked for, including the one the hook did not find.
    EXPECT_EQ(asked, 2);
    // The hook refers to the local counter, so it must be cleared before the test returns.
    FerroChromeFontResolver::resolvePostScriptName = nullptr;
}

} // namespace
} // namespace ferro
