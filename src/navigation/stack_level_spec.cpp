/*
 * Reads nodes into plain structs that say what a stack level, a search field or a bar action
 * shows. describeStackLevel() first copies the props, then sorts the children by type into chrome
 * and content, and last derives the title mode, bar scheme and principal title from what it found.
 * Nothing is stored between calls and the nodes are not changed.
 */
#include "stack_level_spec.h"

#include "chrome_rules.h"

namespace ferro {

uint32_t bottomBarBackground(const FerroUINode &firstChild, ColorScheme scheme)
{
    uint32_t color = 0;
    if (scheme == ColorScheme::dark) {
        color = static_cast<uint32_t>(firstChild.props.getColor("dark_bg_color", 0));
    }
    // Reached in the light scheme, and in the dark one when the prop is missing or 0. A child
    // without a style gives 0.
    if (color == 0) {
        color = firstChild.style ? static_cast<uint32_t>(firstChild.style->bgColor) : 0;
    }
    return color;
}

StackLevelSpec describeStackLevel(const FerroUINode &node, const std::function<bool(std::string_view)> &consumes,
                                  const std::function<std::optional<std::string>(const std::string &)> &postScriptName)
{
    const GenericProps &p = node.props;
    StackLevelSpec s;
    s.title = p.getString("title");
    s.subtitle = p.getString("subtitle");
    s.back = p.getBool("back");
    s.backgroundColor = static_cast<uint32_t>(p.getColor("background_color", 0));
    s.textColor = static_cast<uint32_t>(p.getColor("text_color", 0));
    const std::string fontName = p.getString("font_name");
    // A missing hook or an empty name leaves the font unset, which also matters for
    // 'principalTitle' below.
    if (!fontName.empty() && postScriptName) {
        s.fontPostScriptName = postScriptName(fontName);
    }
    s.hideNavBar = p.getBool("hide_nav_bar");

    for (const NodePtr &child : node.children()) {
        if (!child) {
            continue;
        }
        const std::string &type = child->type;
        if (type == "top_bar_action") {
            s.actions.push_back(child);
        } else if (type == "top_bar_title") {
            // The first title node wins; later ones are dropped and do not become content.
            if (!s.titleNode) {
                s.titleNode = child;
            }
        } else if (type == "bottom_bar") {
            if (!s.bottomBar) {
                s.bottomBar = child;
            }
        } else if (!s.content && !(consumes && consumes(type))) {
            // A type that a root host consumes is passed over, so the next plain child can still
            // be the content. Further plain children are ignored.
            s.content = child;
        }
    }

    const std::string mode = p.getString("display_mode", "inline");
    // A title node forces the inline mode whatever "display_mode" says. An unknown mode string
    // falls through and keeps the struct's default, which is inline too.
    if (s.titleNode) {
        s.mode = TitleDisplayMode::inlineTitle;
    } else if (mode == "large") {
        s.mode = TitleDisplayMode::large;
    } else if (mode == "automatic") {
        s.mode = TitleDisplayMode::automatic;
    }
    s.barScheme = barSchemeForText(s.textColor);
    // Needs the final mode and title node, so it comes after both are settled.
    s.principalTitle = !s.titleNode && s.mode == TitleDisplayMode::inlineTitle &&
                       (!s.subtitle.empty() || s.fontPostScriptName.has_value());

    const std::string scroll = p.getString("scroll_behavior");
    // The last field is true for "collapse" and "pinned" and false for other values, a missing one
    // included.
    s.search = SearchFieldSpec{p.getString("search_placeholder"),
                               static_cast<uint32_t>(p.getCallbackId("search_on_query")), node.id,
                               p.getInt("search_debounce_ms", 300), scroll == "collapse" || scroll == "pinned"};
    return s;
}

SearchFieldSpec tabLevelSearchField(const FerroUINode &level)
{
    const GenericProps &p = level.props;
    SearchFieldSpec s{p.getString("nav_search_placeholder"),
                      static_cast<uint32_t>(p.getCallbackId("nav_search_on_query")), level.id,
                      p.getInt("nav_search_debounce_ms", 300), false};
    for (const NodePtr &child : level.children()) {
        if (child && child->type == "bottom_nav_item" && child->props.getBool("search")) {
            // Clearing the placeholder is enough to switch the field off; the other settings may
            // stay.
            s.placeholder.clear();
            break;
        }
    }
    return s;
}

// Entries are read one level deep: an action inside an entry is not followed. Children of other
// types are skipped, and if no entry remains the action is a plain button.
BarActionSpec describeBarAction(const FerroUINode &action)
{
    BarActionSpec a;
    a.icon = action.props.getString("icon", "ellipsis");
    a.onPress = action.onPress;
    a.nodeId = action.id;
    for (const NodePtr &child : action.children()) {
        if (!child || child->type != "top_bar_action") {
            continue;
        }
        BarActionSpec e;
        e.icon = child->props.getString("icon");
        e.label = child->props.getString("label");
        e.divider = child->props.getBool("divider");
        e.destructive = child->props.getBool("destructive");
        e.onPress = child->onPress;
        e.nodeId = child->id;
        a.entries.push_back(std::move(e));
    }
    return a;
}

} // namespace ferro
