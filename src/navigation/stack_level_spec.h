// What one level of the root stack shows, read from its node without a
// toolkit: the bar's title, subtitle, colours, font and title mode, the
// chrome children (actions, title view, bottom bar) and the content, and
// the search field's settings. The level widget draws exactly this.
#pragma once

#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "node_model.h"
#include "search_debounce.h"
#include "theme_tokens.h"

namespace ferro {

enum class TitleDisplayMode { inlineTitle, large, automatic };

struct StackLevelSpec {
    std::string title;
    std::string subtitle;
    bool back = false;            // the bottom level's own back button
    uint32_t backgroundColor = 0; // ARGB; 0: the default bar
    uint32_t textColor = 0;       // ARGB; 0: the default text colour
    std::optional<std::string> fontPostScriptName;
    TitleDisplayMode mode = TitleDisplayMode::inlineTitle;
    // The bar's scheme from the text colour's luminance (a light text asks
    // for the dark scheme); none without a text colour.
    std::optional<ColorScheme> barScheme;
    // The title and subtitle drawn as the bar's centre (inline mode with a
    // subtitle or a found font, and no title view).
    bool principalTitle = false;
    bool hideNavBar = false;
    NodeList actions;  // "top_bar_action" children, in order
    NodePtr titleNode; // first "top_bar_title"
    NodePtr bottomBar; // first "bottom_bar"
    NodePtr content;   // first other child not consumed by a root host
    SearchFieldSpec search;
};

// 'consumes' tells the element types a root host draws itself;
// 'postScriptName' resolves "font_name" (the chrome font hook).
StackLevelSpec describeStackLevel(const FerroUINode &node, const std::function<bool(std::string_view)> &consumes,
                                  const std::function<std::optional<std::string>(const std::string &)> &postScriptName);

// The bar search field of one level of a tab's stack: none (an empty
// placeholder) when the level carries the search tab's item, whose own
// field serves the search; else the level's "nav_search_*" props.
SearchFieldSpec tabLevelSearchField(const FerroUINode &level);

// The bottom bar's background: in the dark scheme the bar's first child's
// "dark_bg_color", else (or when that is 0) its style's background; 0 for
// clear.
uint32_t bottomBarBackground(const FerroUINode &firstChild, ColorScheme scheme);

// A top-bar action's menu entry, or the action itself.
struct BarActionSpec {
    std::string icon; // element icon name (the action's default "ellipsis", an entry's "")
    std::string label;
    bool divider = false;
    bool destructive = false;
    uint32_t onPress = 0;
    uint32_t nodeId = 0;
    std::vector<BarActionSpec> entries; // a menu when not empty
};
BarActionSpec describeBarAction(const FerroUINode &action);

} // namespace ferro
