// "ferro_root_tabs": the tab shell PHP publishes whole with every screen.
// A bar of our own at the bottom (flat toggle buttons with icon, title and
// a text badge) over the tab pages; each regular tab's page owns its own
// stack, driven by the tab's coordinator; a search tab comes last when
// shown. The tab that owns "current_uri" is selected and its coordinator
// gets the tree (cached at once, received on the next main-queue turn).
// Taps reach PHP as presses of the items' callbacks, through TabSelection.
// The whole shell (pages, bars, their content) draws in the desktop's
// scheme, or in the dark one whatever the desktop when "dark" is true.
//
// Platform behaviour this desktop follows where the platforms' versions
// differ: the tab accessory is drawn (above the bar), and the tab labels
// follow "label_visibility" and "font_name".
#pragma once

#include <memory>
#include <string>

#include "node_renderer.h"
#include "tree_renderer.h"

namespace ferro {

class PerTabContent;
class SearchTab;
class TabSelection;

std::unique_ptr<NodeContent> makeRootTabsContent(const FerroUINode &node);
// The same shell drawn directly as a tree's root.
std::unique_ptr<RootRenderer> makeRootTabsRenderer(const NodePtr &root, const std::shared_ptr<RenderContext> &screen);

// For tests and benchmarks, found from the shell's widget (a node view's
// content widget, or the tree renderer's root widget).
struct RootTabsProbe {
    TabSelection *selection = nullptr;
    GtkWidget *bar = nullptr;
    // The bar's button of a tab value, or null.
    std::function<GtkWidget *(const std::string &value)> button;
    // The page of a regular tab index, or null.
    std::function<PerTabContent *(int index)> page;
    SearchTab *search = nullptr;
    // The page on show.
    GtkWidget *visiblePage = nullptr;
};
RootTabsProbe rootTabsProbe(GtkWidget *content);

} // namespace ferro
