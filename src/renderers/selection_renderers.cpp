/*
 * Builds four choice controls out of plain buttons and keeps each in step with its node. A
 * subclass makes its root widget, hands it to ChoiceContent and calls refresh() at the end of its
 * constructor; theme changes and taps call it again later. refresh() reads the props, rebuilds the
 * buttons if the items changed (the chip keeps its one button), gives the published value to
 * value_ and styles the buttons by value_.shown(). A tap goes the other way: tapped() passes the
 * choice to value_, which holds the function that sends the event, and then calls refresh().
 */
#include "selection_renderers.h"

#include <algorithm>

#include "accessibility.h"
#include "choice_buttons.h"
#include "control_look.h"
#include "chosen_value.h"
#include "css_text.h"
#include "element_bridge.h"
#include "icon_image.h"
#include "main_loop_clock.h"
#include "refreshed_content.h"
#include "widget_css.h"

namespace ferro {

namespace {

constexpr const char *kButtonsKey = "ferro-choice-buttons";

// The item buttons, kept on the content widget for choiceButtonsOf.
void noteButtons(GtkWidget *widget, std::vector<GtkWidget *> *buttons)
{
    g_object_set_data(G_OBJECT(widget), kButtonsKey, buttons);
}

const FerroUITokens &tokensFor(ColorScheme scheme) { return FerroUITheme::shared().resolve(scheme); }

// Shared by the four controls: the widget, the theme watch, the scheme.
class ChoiceContent : public RefreshedContent {
public:
    // refresh() is virtual and cannot reach the subclass while this constructor runs, so each
    // subclass calls it itself once its widgets exist.
    explicit ChoiceContent(const FerroUINode &node, GtkWidget *root)
        : RefreshedContent(node), root_(root), theme_([this] { refresh(); })
    {
        // Takes over the floating reference of the new widget, so root_ stays valid as long as
        // this object, whatever its parent does; the destructor gives it back. The next line
        // stores the address of buttons_ and not a copy, so later rebuilds show through it.
        g_object_ref_sink(root_);
        noteButtons(root_, &buttons_);
    }
    ~ChoiceContent() override
    {
        // Cleared before the vector goes: if someone else still holds the widget,
        // choiceButtonsOf() would otherwise follow a dangling pointer.
        noteButtons(root_, nullptr);
        g_object_unref(root_);
    }
    GtkWidget *widget() override { return root_; }

protected:
    // Read from the node at each tap, so a callback id that came with a newer node is the one
    // used.
    uint32_t callback() const { return uint32_t(node_->props.getCallbackId("on_change")); }

    // Has to stay above css_, which is initialised from it, as members are set up in the order
    // they are declared.
    GtkWidget *root_;
    std::vector<GtkWidget *> buttons_;
    WidgetCss css_{root_};

private:
    ThemeWatch theme_;
};

// ---- button group ----------------------------------------------------------------

class ButtonGroupContent final : public ChoiceContent {
public:
    explicit ButtonGroupContent(const FerroUINode &node)
        : ChoiceContent(node, gtk_box_new(GTK_ORIENTATION_HORIZONTAL, 0))
    {
        gtk_widget_add_css_class(root_, "ferro-button-group");
        refresh();
    }

private:
    void refresh() override
    {
        const GenericProps &p = node_->props;
        const StringList options = p.getStringList("options");
        // An empty list needs no widgets, so there is no built_ flag here: the first list with
        // entries differs from the empty options_ and gets built.
        if (options != options_ || buttons_.empty() != options.empty()) {
            rebuild(options);
        }
        if (options.empty()) {
            return; // nothing drawn, nothing kept in step
        }
        // The published value goes in before the loop reads value_.shown(); the other way round
        // the buttons would be painted from the state before it.
        value_.published(p.getInt("value", 0));
        const bool disabled = p.getBool("disabled");
        const FerroUITokens &t = tokensFor(scheme_);
        for (std::size_t i = 0; i < buttons_.size(); ++i) {
            // An index outside the list selects nothing: with three options, 0 to 2 mark a
            // segment, while -1 or 3 leaves them all unmarked.
            const bool selected = value_.shown() == int64_t(i);
            setCssClass(buttons_[i], "selected", selected);
            gtk_widget_set_sensitive(buttons_[i], !disabled);
            gtk_accessible_update_state(GTK_ACCESSIBLE(buttons_[i]), GTK_ACCESSIBLE_STATE_SELECTED, gboolean(selected),
                                        -1);
        }
        gtk_widget_set_opacity(root_, disabled ? 0.5 : 1.0);
        // The corner rules below for the first, last and only child weigh the same, so the later
        // one wins where several match. A single button is all three at once and gets four round
        // corners from the only-child rule, which therefore has to come last.
        const std::string r = cssNumber(t.radiusMd);
        css_.set(".ferro-button-group { border: 1px solid " + cssColor(t.outline) + "; border-radius: " + r +
                 "px; }\n.ferro-button-group > button { border-radius: 0; padding: 10px 16px; color: " +
                 cssColor(t.onSurface) +
                 "; background: none; font-weight: 500; }\n"
                 ".ferro-button-group > button.selected { background-color: " +
                 cssColor(t.primary) + "; color: " + cssColor(t.onPrimary) +
                 "; }\n.ferro-button-group > button:first-child { border-radius: " + r + "px 0 0 " + r +
                 "px; }\n.ferro-button-group > button:last-child { border-radius: 0 " + r + "px " + r +
                 "px 0; }\n.ferro-button-group > button:only-child { border-radius: " + r +
                 "px; }\n.ferro-button-group > separator { min-width: 1px; min-height: 36px; "
                 "background-color: " +
                 cssColor(t.outline) + "; }");
        applyA11yLabel(root_, p.getString("a11y_label"));
    }

    void rebuild(const StringList &options)
    {
        clearBox(root_);
        buttons_.clear();
        options_ = options;
        for (std::size_t i = 0; i < options.size(); ++i) {
            // Separators go only between buttons, so the box begins and ends with a button, as the
            // corner rules need. Three options make five children with the buttons at places 0, 2
            // and 4, which is why the handler takes its index from the loop and not from the box.
            if (i > 0) {
                GtkWidget *sep = gtk_separator_new(GTK_ORIENTATION_VERTICAL);
                gtk_widget_set_valign(sep, GTK_ALIGN_CENTER);
                gtk_box_append(GTK_BOX(root_), sep);
            }
            GtkWidget *b = choiceButtonNew(GTK_ACCESSIBLE_ROLE_BUTTON, [this, i] { tapped(i); });
            gtk_button_set_child(GTK_BUTTON(b), plainLabelNew(options[i]));
            gtk_widget_set_hexpand(b, TRUE);
            gtk_box_append(GTK_BOX(root_), b);
            buttons_.push_back(b);
        }
    }

    void tapped(std::size_t i)
    {
        // An insensitive button takes no clicks; this check also covers the handler being run in
        // another way, so a disabled group reports nothing.
        if (node_->props.getBool("disabled")) {
            return;
        }
        value_.choose(int64_t(i), callback());
        refresh();
    }

    StringList options_;
    ChosenValue<int64_t> value_{mainLoopClock(), [this](uint32_t cb, const int64_t &i) {
                                    FerroElementBridge::sendTabChangeEvent(cb, node_->id, uint16_t(i));
                                }};
};

// ---- radio group -----------------------------------------------------------------

class RadioGroupContent final : public ChoiceContent {
public:
    explicit RadioGroupContent(const FerroUINode &node) : ChoiceContent(node, gtk_box_new(GTK_ORIENTATION_VERTICAL, 8))
    {
        gtk_widget_add_css_class(root_, "ferro-radio-group");
        refresh();
    }

private:
    // What one row is built from. The defaulted comparison covers every member, so a change in any
    // of them, "disabled" too, makes refresh() rebuild the rows.
    struct Radio {
        std::string value, label;
        bool disabled;
        bool operator==(const Radio &) const = default;
    };

    void refresh() override
    {
        const GenericProps &p = node_->props;
        std::vector<Radio> radios;
        // Children of other types are skipped and take no index. The index used by buttons_ and
        // tapped() is the place in this list, not the place among the children.
        for (const NodePtr &child : node_->children()) {
            if (child->type == "radio") {
                radios.push_back(Radio{child->props.getString("value"), child->props.getString("label"),
                                       child->props.getBool("disabled")});
            }
        }
        const std::string caption = p.getString("label");
        // The caption sits in the same box as the rows, so a new caption means building all of it
        // again.
        if (radios != radios_ || caption != caption_ || !built_) {
            rebuild(caption, radios);
        }
        value_.published(p.getString("value"));
        const bool groupDisabled = p.getBool("disabled");
        const FerroUITokens &t = tokensFor(scheme_);
        for (std::size_t i = 0; i < buttons_.size(); ++i) {
            // Selection goes by value: two radios with the same value are both marked, and a value
            // that no radio has leaves them all unmarked. rebuild() fills radios_ and buttons_ in
            // the same order and length, so one index serves both.
            const bool selected = value_.shown() == radios_[i].value;
            const bool disabled = groupDisabled || radios_[i].disabled;
            GtkWidget *b = buttons_[i];
            setCssClass(b, "selected", selected);
            gtk_widget_set_sensitive(b, !disabled);
            gtk_widget_set_opacity(b, disabled ? 0.5 : 1.0);
            gtk_accessible_update_state(GTK_ACCESSIBLE(b), GTK_ACCESSIBLE_STATE_CHECKED,
                                        selected ? GTK_ACCESSIBLE_TRISTATE_TRUE : GTK_ACCESSIBLE_TRISTATE_FALSE, -1);
            // Finds the icon by its place, so rebuild() has to append it to the row before the
            // label.
            GtkWidget *icon = gtk_widget_get_first_child(gtk_button_get_child(GTK_BUTTON(b)));
            setIconImage(GTK_IMAGE(icon), selected ? "circle.inset.filled" : "circle");
        }
        css_.set(".ferro-radio-group > label { font-size: " + cssNumber(t.fontSm) +
                 "px; font-weight: 500; color: " + cssColor(t.onSurfaceVariant) +
                 "; }\n.ferro-radio-group button { min-height: 44px; min-width: 44px; padding: 0; }\n"
                 ".ferro-radio-group button image { color: " +
                 cssColor(t.onSurfaceVariant) +
                 "; }\n.ferro-radio-group button.selected image { color: " + cssColor(t.primary) +
                 "; }\n.ferro-radio-group button label { font-size: 17px; color: " + cssColor(t.onSurface) + "; }");
        applyA11yLabel(root_, p.getString("a11y_label"));
        applyA11yHint(root_, p.getString("a11y_hint"));
    }

    void rebuild(const std::string &caption, const std::vector<Radio> &radios)
    {
        built_ = true;
        clearBox(root_);
        buttons_.clear();
        radios_ = radios;
        caption_ = caption;
        if (!caption.empty()) {
            gtk_box_append(GTK_BOX(root_), plainLabelNew(caption));
        }
        for (const Radio &r : radios) {
            // buttons_ was emptied above and grows by one for each radio, so its size here is the
            // index this button is about to get. The value is copied into the handler because the
            // list passed in does not outlive the refresh.
            GtkWidget *b = choiceButtonNew(GTK_ACCESSIBLE_ROLE_RADIO,
                                           [this, v = r.value, i = buttons_.size()] { tapped(i, v); });
            GtkWidget *row = gtk_box_new(GTK_ORIENTATION_HORIZONTAL, 8);
            GtkWidget *icon = gtk_image_new();
            gtk_image_set_pixel_size(GTK_IMAGE(icon), 22);
            gtk_box_append(GTK_BOX(row), icon);
            if (!r.label.empty()) {
                gtk_box_append(GTK_BOX(row), plainLabelNew(r.label));
            }
            gtk_button_set_child(GTK_BUTTON(b), row);
            gtk_widget_set_halign(b, GTK_ALIGN_START);
            gtk_box_append(GTK_BOX(root_), b);
            buttons_.push_back(b);
        }
    }

    void tapped(std::size_t i, const std::string &value)
    {
        // A radio can be disabled alone or with its group. The index, not the value, finds its
        // entry, as several radios may share a value; the bounds test keeps the lookup inside
        // radios_.
        if (node_->props.getBool("disabled") || (i < radios_.size() && radios_[i].disabled)) {
            return;
        }
        value_.choose(value, callback());
        refresh();
    }

    std::vector<Radio> radios_;
    std::string caption_;
    bool built_ = false;
    ChosenValue<std::string> value_{mainLoopClock(), [this](uint32_t cb, const std::string &v) {
                                        FerroElementBridge::sendRadioChangeEvent(cb, node_->id, v);
                                    }};
};

// ---- tab row ---------------------------------------------------------------------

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
        refresh();
    }
    bool fillsProposedWidth() const override { return true; }

private:
    // The accessible label is part of the comparison because only rebuild() puts it on the button;
    // left out, a change to it alone would not reach the widget.
    struct Tab {
        std::string label, icon, a11y;
        bool operator==(const Tab &) const = default;
    };

    void refresh() override
    {
        const GenericProps &p = node_->props;
        std::vector<Tab> tabs;
        std::vector<std::string> labels;
        // Only tabs count towards the index: with the children tab, text, tab, the second tab is 1
        // and not 2.
        for (const NodePtr &child : node_->children()) {
            if (child->type == "tab") {
                tabs.push_back(
                    Tab{child->props.getString("label"), child->props.getString("icon"), tabA11yLabel(*child)});
            }
        }
        if (tabs != tabs_ || !built_) {
            rebuild(tabs);
        }
        // Hides the whole control and not just the row, since the line below would still be drawn
        // under no tabs. It is set on both paths, so the control comes back once there are tabs.
        gtk_widget_set_visible(root_, !tabs.empty());
        if (tabs.empty()) {
            return; // nothing drawn, nothing kept in step
        }
        value_.published(p.getInt("value", 0));
        const FerroUITokens &t = tokensFor(scheme_);
        for (std::size_t i = 0; i < buttons_.size(); ++i) {
            const bool selected = value_.shown() == int64_t(i);
            setCssClass(buttons_[i], "selected", selected);
            gtk_accessible_update_state(GTK_ACCESSIBLE(buttons_[i]), GTK_ACCESSIBLE_STATE_SELECTED, gboolean(selected),
                                        -1);
        }
        // The mark of the selected tab is an inset shadow, 2px along the bottom edge. A shadow
        // takes no room, so moving the selection does not shift the contents as a border would.
        css_.set(".ferro-tab-row button { min-height: 44px; padding: 10px 16px; border-radius: 0; "
                 "color: " +
                 cssColor(t.onSurfaceVariant) + "; box-shadow: none; }\n.ferro-tab-row button.selected { color: " +
                 cssColor(t.primary) + "; box-shadow: inset 0 -2px " + cssColor(t.primary) +
                 "; }\n.ferro-tab-row button label { font-size: " + cssNumber(t.fontSm) +
                 "px; font-weight: 500; }\n.ferro-tab-row > separator { min-height: 1px; "
                 "background-color: " +
                 cssColor(t.outline) + "; }");
        applyA11yLabel(root_, p.getString("a11y_label"));
    }

    void rebuild(const std::vector<Tab> &tabs)
    {
        built_ = true;
        // Only the inner row is emptied; the scroller and the line are made once in the
        // constructor and stay in root_.
        clearBox(row_);
        buttons_.clear();
        tabs_ = tabs;
        for (std::size_t i = 0; i < tabs.size(); ++i) {
            GtkWidget *b = choiceButtonNew(GTK_ACCESSIBLE_ROLE_TAB, [this, i] { tapped(i); });
            GtkWidget *col = gtk_box_new(GTK_ORIENTATION_VERTICAL, 4);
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
    ChosenValue<int64_t> value_{mainLoopClock(), [this](uint32_t cb, const int64_t &i) {
                                    FerroElementBridge::sendTabChangeEvent(cb, node_->id, uint16_t(i));
                                }};
};

// ---- chip ------------------------------------------------------------------------

class ChipContent final : public ChoiceContent {
public:
    explicit ChipContent(const FerroUINode &node)
        : ChoiceContent(node, choiceButtonNew(GTK_ACCESSIBLE_ROLE_BUTTON, [this] { tapped(); }))
    {
        gtk_widget_add_css_class(root_, "ferro-chip");
        gtk_widget_set_halign(root_, GTK_ALIGN_START);
        GtkWidget *row = gtk_box_new(GTK_ORIENTATION_HORIZONTAL, 6);
        icon_ = gtk_image_new();
        gtk_image_set_pixel_size(GTK_IMAGE(icon_), 14);
        label_ = plainLabelNew("");
        gtk_box_append(GTK_BOX(row), icon_);
        gtk_box_append(GTK_BOX(row), label_);
        gtk_button_set_child(GTK_BUTTON(root_), row);
        buttons_.push_back(root_);
        refresh();
    }

private:
    void refresh() override
    {
        const GenericProps &p = node_->props;
        value_.published(p.getBool("value"));
        const bool selected = value_.shown();
        const bool disabled = p.getBool("disabled");
        const std::string icon = p.getString("icon");
        // Hidden and not just left blank: a visible empty image would keep its 14 pixels and the
        // gap of 6 before the label.
        gtk_widget_set_visible(icon_, !icon.empty());
        if (!icon.empty()) {
            setIconImage(GTK_IMAGE(icon_), icon);
        }
        gtk_label_set_text(GTK_LABEL(label_), p.getString("label").c_str());
        gtk_widget_set_sensitive(root_, !disabled);
        gtk_widget_set_opacity(root_, disabled ? 0.5 : 1.0);
        setCssClass(root_, "selected", selected);
        gtk_accessible_update_state(GTK_ACCESSIBLE(root_), GTK_ACCESSIBLE_STATE_PRESSED,
                                    selected ? GTK_ACCESSIBLE_TRISTATE_TRUE : GTK_ACCESSIBLE_TRISTATE_FALSE, -1);
        applyA11yValue(root_, selected ? "Selected" : "Not selected");
        applyA11yLabel(root_, p.getString("a11y_label"));
        applyA11yHint(root_, p.getString("a11y_hint"));

        const FerroUITokens &t = tokensFor(scheme_);
        const int64_t glass = p.getInt("glass", 0);
        // Looks at the low 32 bits of the style's colour; all of them zero counts as no
        // background.
        const bool userBg = node_->style && (node_->style->bgColor & 0xFFFFFFFFLL) != 0;
        const Argb fill = selected ? t.primary : t.surfaceVariant;
        const Argb text = selected ? t.onPrimary : t.onSurface;
        const Argb border = selected ? t.primary : t.outline;
        std::string background;
        // Glass is tried first and wins over a background from the style. 0xB3 is 179 of 255,
        // about 70% opaque, and 0x66 is 102, or 40%: a surface of 0xFFFAFAFA becomes 0xB3FAFAFA
        // with a glass value of 1 and 0x66FAFAFA with 9.
        if (glass & 1) {
            // No glass here: a translucent surface stands in for the material.
            background = cssColor((t.surface & 0x00FFFFFFu) | ((glass & 8) ? 0x66000000u : 0xB3000000u));
        } else if (!userBg) {
            background = cssColor(fill);
        } else {
            // Leaves the style's own background uncovered; the border and text colours still
            // differ between a selected chip and an unselected one.
            background = "transparent";
        }
        css_.set(".ferro-chip { min-height: 32px; margin: 6px 0; padding: 6px 12px; border-radius: 9999px; "
                 "border: 1px solid " +
                 cssColor(border) + "; background: " + background + "; color: " + cssColor(text) +
                 "; box-shadow: none; }\n.ferro-chip label { font-size: " + cssNumber(t.fontSm) +
                 "px; font-weight: 500; }");
    }

    void tapped()
    {
        if (node_->props.getBool("disabled")) {
            return;
        }
        // Flips the value on show and not the published prop, which may still be the older one, so
        // two quick taps go on and off again.
        const bool now = !value_.shown();
        value_.choose(now, callback());
        refresh();
    }

    GtkWidget *icon_ = nullptr, *label_ = nullptr;
    ChosenValue<bool> value_{mainLoopClock(), [this](uint32_t cb, const bool &v) {
                                 FerroElementBridge::sendToggleChangeEvent(cb, node_->id, v);
                             }};
};

} // namespace

std::string tabA11yLabel(const FerroUINode &tab)
{
    const std::string own = tab.props.getString("a11y_label");
    if (!own.empty()) {
        return own;
    }
    // An empty result is enough for a tab with visible text, as GTK can name a button from the
    // label inside it.
    if (!tab.props.getString("label").empty()) {
        return {};
    }
    // For example, "shopping_cart-fill" gives "shopping cart fill". A tab without an icon as well
    // ends up with an empty string.
    std::string icon = tab.props.getString("icon");
    std::replace(icon.begin(), icon.end(), '_', ' ');
    std::replace(icon.begin(), icon.end(), '-', ' ');
    return icon;
}

std::unique_ptr<NodeContent> makeButtonGroupContent(const FerroUINode &node)
{
    return std::make_unique<ButtonGroupContent>(node);
}
std::unique_ptr<NodeContent> makeRadioGroupContent(const FerroUINode &node)
{
    return std::make_unique<RadioGroupContent>(node);
}
std::unique_ptr<NodeContent> makeTabRowContent(const FerroUINode &node)
{
    return std::make_unique<TabRowContent>(node);
}
std::unique_ptr<NodeContent> makeChipContent(const FerroUINode &node) { return std::make_unique<ChipContent>(node); }

std::vector<GtkWidget *> choiceButtonsOf(GtkWidget *contentWidget)
{
    // Hands out a copy, so the caller's list does not change under it at the next rebuild, though
    // the old buttons in it may be gone by then. A widget without the key gives an empty list.
    auto *buttons = static_cast<std::vector<GtkWidget *> *>(g_object_get_data(G_OBJECT(contentWidget), kButtonsKey));
    return buttons ? *buttons : std::vector<GtkWidget *>{};
}

} // namespace ferro
