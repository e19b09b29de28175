/*
 * Draws a group of radio choices as a caption above a column of buttons. refresh() compares the
 * node's radios and caption with those last built, rebuilds the widgets just when they differ, and
 * then updates selection, disabled state and icons in place. A tap runs through tapped() into
 * value_, which supplies the value to show and was given the function that sends the change event;
 * another refresh() then redraws the group. buttons_ and radios_ run in parallel, so one index
 * serves both.
 */
#include "radio_group_renderer.h"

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

class RadioGroupContent final : public ChoiceContent {
public:
    explicit RadioGroupContent(const FerroUINode &node) : ChoiceContent(node, gtk_box_new(GTK_ORIENTATION_VERTICAL, 8))
    {
        gtk_widget_add_css_class(root_, "ferro-radio-group");
        refresh();
    }

private:
    // Comparing all three fields decides whether the buttons are rebuilt, so a changed disabled
    // flag on a single radio replaces the whole column.
    struct Radio {
        std::string value, label;
        bool disabled;
        bool operator==(const Radio &) const = default;
    };

    void refresh() override
    {
        const GenericProps &p = node_->props;
        std::vector<Radio> radios;
        for (const NodePtr &child : node_->children()) {
            // Other child types are skipped, so an index counts radios and not the node's
            // children.
            if (child->type == "radio") {
                radios.push_back(Radio{child->props.getString("value"), child->props.getString("label"),
                                       child->props.getBool("disabled")});
            }
        }
        const std::string caption = p.getString("label");
        // built_ covers the first pass of a group without radios or caption, which would look
        // unchanged next to the empty members.
        if (radios != radios_ || caption != caption_ || !built_) {
            rebuild(caption, radios);
        }
        // Has to come before the loop, which asks shown() which value to mark.
        value_.published(p.getString("value"));
        const bool groupDisabled = p.getBool("disabled");
        const FerroUITokens &t = tokensFor(scheme_);
        for (std::size_t i = 0; i < buttons_.size(); ++i) {
            // Selection goes by value, not by index: two radios with the same value are both
            // marked, and a value that matches none leaves the group without a mark.
            const bool selected = value_.shown() == radios_[i].value;
            const bool disabled = groupDisabled || radios_[i].disabled;
            GtkWidget *b = buttons_[i];
            setCssClass(b, "selected", selected);
            gtk_widget_set_sensitive(b, !disabled);
            gtk_widget_set_opacity(b, disabled ? 0.5 : 1.0);
            gtk_accessible_update_state(GTK_ACCESSIBLE(b), GTK_ACCESSIBLE_STATE_CHECKED,
                                        selected ? GTK_ACCESSIBLE_TRISTATE_TRUE : GTK_ACCESSIBLE_TRISTATE_FALSE, -1);
            // Relies on rebuild() putting the icon first in the row; the label after it is missing
            // when its text is empty.
            GtkWidget *icon = gtk_widget_get_first_child(gtk_button_get_child(GTK_BUTTON(b)));
            setIconImage(GTK_IMAGE(icon), selected ? "circle.inset.filled" : "circle");
        }
        // The child selector keeps the caption's style off the button labels, which sit deeper in
        // the tree and have a rule of their own.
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
        // These are borrowed pointers to children of the box, so they are dropped together with
        // the box's contents.
        buttons_.clear();
        radios_ = radios;
        caption_ = caption;
        if (!caption.empty()) {
            gtk_box_append(GTK_BOX(root_), plainLabelNew(caption));
        }
        for (const Radio &r : radios) {
            // The handler keeps its own copy of the value and the index, so it does not depend on
            // radios_ staying in place. The size before push_back is this button's index: 0 for
            // the first, 1 for the second.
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
        // Asked again at the time of the tap, not left to the button's sensitivity. The bounds
        // check comes first so that radios_ is not read past its end.
        if (node_->props.getBool("disabled") || (i < radios_.size() && radios_[i].disabled)) {
            return;
        }
        value_.choose(value, callback());
        // Brings the buttons in line with what shown() gives after the choice, without waiting for
        // a new node.
        refresh();
    }

    std::vector<Radio> radios_;
    std::string caption_;
    bool built_ = false;
    // The node's id is read when the event is sent, so it belongs to the node held at that moment.
    ChosenValue<std::string> value_{mainLoopClock(), [this](uint32_t cb, const std::string &v) {
                                        FerroElementBridge::sendRadioChangeEvent(cb, node_->id, v);
                                    }};
};

} // namespace

std::unique_ptr<NodeContent> makeRadioGroupContent(const FerroUINode &node)
{
    return std::make_unique<RadioGroupContent>(node);
}

} // namespace ferro
