/*
 * Draws the options as joined buttons with the chosen one filled, and reports a tap by its index.
 * refresh() brings the widgets in line with the props and theme, calling rebuild() only when the
 * options differ; tapped() records the choice in value_ and refreshes at once. value_ takes in
 * both the published value and the user's choice, and its shown() decides which button is marked.
 */
#include "button_group_renderer.h"

#include "css_text.h"
#include "accessibility.h"
#include "choice_buttons.h"
#include "choice_content.h"
#include "chosen_value.h"
#include "element_bridge.h"
#include "icon_image.h"
#include "main_loop_clock.h"

namespace ferro {

namespace {

class ButtonGroupContent final : public ChoiceContent {
public:
    explicit ButtonGroupContent(const FerroUINode &node)
        : ChoiceContent(node, gtk_box_new(GTK_ORIENTATION_HORIZONTAL, 0))
    {
        gtk_widget_add_css_class(root_, "ferro-button-group");
        // Called here and not left to the base constructor, because it uses options_ and value_,
        // which do not exist until this class's members are initialised.
        refresh();
    }

private:
    void refresh() override
    {
        const GenericProps &p = node_->props;
        const StringList options = p.getStringList("options");
        // Buttons are kept while the options stay the same, so an update that changes only the
        // value or colours does not destroy a button that has the focus or is being pressed.
        if (options != options_ || buttons_.empty() != options.empty()) {
            rebuild(options);
        }
        if (options.empty()) {
            // Nothing drawn, nothing kept in step: no border, no label
            // left over from options it had before.
            css_.set("");
            applyA11yLabel(root_, "");
            gtk_widget_set_opacity(root_, 1.0);
            return;
        }
        value_.published(p.getInt("value", 0));
        const bool disabled = p.getBool("disabled");
        const FerroUITokens &t = tokensFor(scheme_);
        for (std::size_t i = 0; i < buttons_.size(); ++i) {
            // An index outside the options marks nothing: with three options, 3 or -1 leaves them
            // all plain. A missing "value" counts as 0, the first button.
            const bool selected = value_.shown() == int64_t(i);
            setCssClass(buttons_[i], "selected", selected);
            gtk_widget_set_sensitive(buttons_[i], !disabled);
            gtk_accessible_update_state(GTK_ACCESSIBLE(buttons_[i]), GTK_ACCESSIBLE_STATE_SELECTED, gboolean(selected),
                                        -1);
        }
        gtk_widget_set_opacity(root_, disabled ? 0.5 : 1.0);
        const std::string r = cssNumber(t.radiusMd);
        // The outer corners are rounded on the end buttons so that a selected fill follows the
        // border. A lone button matches both the first-child and last-child rules, and the later
        // one would leave its left corners square, so the only-child rule must come after them.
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
        // These pointers belong to the box just emptied, so they are dropped before new ones are
        // added.
        buttons_.clear();
        options_ = options;
        for (std::size_t i = 0; i < options.size(); ++i) {
            // Separators go between buttons only, so three options give two. They stay out of
            // buttons_, which keeps its indexes equal to the option indexes.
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
        // Checked against the current props as well as through the widget's sensitivity, so a
        // disabled group changes nothing and reports nothing.
        if (node_->props.getBool("disabled")) {
            return;
        }
        value_.choose(int64_t(i), callback());
        // Moves the highlight right away instead of waiting for PHP to publish the new value.
        refresh();
    }

    StringList options_;
    // The node id is read when the event is sent, so it comes from the node held at that time.
    ChosenValue<int64_t> value_{mainLoopClock(), [this](uint32_t cb, const int64_t &i) {
                                    FerroElementBridge::sendTabChangeEvent(cb, node_->id, uint16_t(i));
                                }};
};

} // namespace

std::unique_ptr<NodeContent> makeButtonGroupContent(const FerroUINode &node)
{
    return std::make_unique<ButtonGroupContent>(node);
}

} // namespace ferro
