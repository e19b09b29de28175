/*
 * Draws a node's "tab" children as a sideways strip of buttons over a thin line and reports a
 * tapped one by its index. refresh() collects the tabs, makes the buttons again only when a label,
 * icon or accessible name differs, then marks the button whose index value_ shows. A tap is handed
 * to value_ and goes through refresh() as well, so published and tapped choices reach the buttons
 * by the same path.
 */
#include "tab_row_renderer.h"

#include "css_text.h"
#include <algorithm>

#include "accessibility.h"
#include "choice_buttons.h"
#include "choice_content.h"
#include "chosen_value.h"
#include "element_bridge.h"
#include "icon_image.h"
#include "main_loop_clock.h"

namespace ferro {

namespace {

// buttons_[i] stands for tabs_[i], and i is also the value that is published and reported: tabs
// are known by position, not by id.
class TabRowContent final : public ChoiceContent {
public:
    explicit TabRowContent(const FerroUINode &node) : ChoiceContent(node, gtk_box_new(GTK_ORIENTATION_VERTICAL, 0))
    {
        gtk_widget_add_css_class(root_, "ferro-tab-row");
        scroller_ = gtk_scrolled_window_new();
        // Scrolls sideways without bars; never taller than its tabs.
        gtk_scrolled_window_set_policy(GTK_SCROLLED_WINDOW(scroller_), GTK_POLICY_EXTERNAL, GTK_POLICY_NEVER);
        gtk_scrolled_window_set_propagate_natural_height(GTK_SCROLLED_WINDOW(scroller_), TRUE);
        row_ = gtk_box_new(GTK_ORIENTATION_HORIZONTAL, 0);
        gtk_scrolled_window_set_child(GTK_SCROLLED_WINDOW(scroller_), row_);
        line_ = gtk_separator_new(GTK_ORIENTATION_HORIZONTAL);
        gtk_box_append(GTK_BOX(root_), scroller_);
        gtk_box_append(GTK_BOX(root_), line_);
        // Needs row_, which rebuild() fills. Called from the constructor, the virtual call runs
        // this class's version.
        refresh();
    }
    bool fillsProposedWidth() const override { return true; }

private:
    // What a button is made from. The comparison covers all three strings, so a change in one of
    // them leads to rebuild(), while a new selection does not.
    struct Tab {
        std::string label, icon, a11y;
        bool operator==(const Tab &) const = default;
    };

    void refresh() override
    {
        const GenericProps &p = node_->props;
        std::vector<Tab> tabs;
        std::vector<std::string> labels;
        for (const NodePtr &child : node_->children()) {
            // Children of other types take no index: with a tab, something else and a tab, the
            // second tab is 1.
            if (child->type == "tab") {
                tabs.push_back(
                    Tab{child->props.getString("label"), child->props.getString("icon"), tabA11yLabel(*child)});
            }
        }
        // built_ lets the first pass through even with no tabs, when the new list equals the empty
        // tabs_.
        if (tabs != tabs_ || !built_) {
            rebuild(tabs);
        }
        gtk_widget_set_visible(root_, !tabs.empty());
        if (tabs.empty()) {
            return; // nothing drawn, nothing kept in step
        }
        // With no "value" the first tab is published. A shown value past the end, say 5 with three
        // tabs, matches no index below and leaves none selected.
        value_.published(p.getInt("value", 0));
        const FerroUITokens &t = tokensFor(scheme_);
        for (std::size_t i = 0; i < buttons_.size(); ++i) {
            const bool selected = value_.shown() == int64_t(i);
            setCssClass(buttons_[i], "selected", selected);
            gtk_accessible_update_state(GTK_ACCESSIBLE(buttons_[i]), GTK_ACCESSIBLE_STATE_SELECTED, gboolean(selected),
                                        -1);
        }
        // The selected tab's underline is an inset shadow, which takes no layout space, so
        // selecting a tab does not change its height.
        css_.set(".ferro-tab-row button { min-height: 44px; padding: 10px 16px; border: none; border-radius: 0; "
                 "color: " +
                 cssColor(t.onSurfaceVariant) + "; box-shadow: none; }\n.ferro-tab-row button.selected { color: " +
                 cssColor(t.primary) + "; box-shadow: inset 0 -2px " + cssColor(t.primary) +
                 "; }\n.ferro-tab-row button label { font-size: " + cssNumber(t.fontSm) +
                 "px; font-weight: 500; }\n.ferro-tab-row > separator { min-height: 1px; "
                 "background-color: " +
                 cssColor(t.outline) + "; }");
        applyA11yLabel(root_, p.getString("a11y_label"));
    }

    // Each button keeps its index by value. That stays right because a changed list comes back
    // here and replaces them all.
    void rebuild(const std::vector<Tab> &tabs)
    {
        built_ = true;
        clearBox(row_);
        buttons_.clear();
        tabs_ = tabs;
        for (std::size_t i = 0; i < tabs.size(); ++i) {
            GtkWidget *b = choiceButtonNew(GTK_ACCESSIBLE_ROLE_TAB, [this, i] { tapped(i); });
            GtkWidget *col = gtk_box_new(GTK_ORIENTATION_VERTICAL, 4);
            // A tab with neither icon nor label still gets its button, so the indexes after it
            // hold.
            if (!tabs[i].icon.empty()) {
                gtk_box_append(GTK_BOX(col), iconImageForName(tabs[i].icon, 16));
            }
            if (!tabs[i].label.empty()) {
                GtkWidget *l = plainLabelNew(tabs[i].label);
                gtk_label_set_xalign(GTK_LABEL(l), 0.5f);
                gtk_box_append(GTK_BOX(col), l);
            }
            gtk_button_set_child(GTK_BUTTON(b), col);
            applyA11yLabel(b, tabs[i].a11y);
            gtk_box_append(GTK_BOX(row_), b);
            buttons_.push_back(b);
        }
    }

    void tapped(std::size_t i)
    {
        value_.choose(int64_t(i), callback());
        refresh();
    }

    GtkWidget *scroller_ = nullptr, *row_ = nullptr, *line_ = nullptr;
    std::vector<Tab> tabs_;
    bool built_ = false;
    // The node's id is read when the event goes out, not when this member is made.
    ChosenValue<int64_t> value_{mainLoopClock(), [this](uint32_t cb, const int64_t &i) {
                                    FerroElementBridge::sendTabChangeEvent(cb, node_->id, uint16_t(i));
                                }};
};

} // namespace

std::string tabA11yLabel(const FerroUINode &tab)
{
    const std::string own = tab.props.getString("a11y_label");
    if (!own.empty()) {
        return own;
    }
    if (!tab.props.getString("label").empty()) {
        return {};
    }
    // "arrow-back_ios" is read as "arrow back ios"; without an icon the result is empty too.
    std::string icon = tab.props.getString("icon");
    std::replace(icon.begin(), icon.end(), '_', ' ');
    std::replace(icon.begin(), icon.end(), '-', ' ');
    return icon;
}

std::unique_ptr<NodeContent> makeTabRowContent(const FerroUINode &node)
{
    return std::make_unique<TabRowContent>(node);
}

} // namespace ferro
