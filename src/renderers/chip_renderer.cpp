/*
 * Shows a boolean as a pill-shaped button with an optional icon and a label. A tap flips the value
 * through ChosenValue, which reports it to PHP, and then refresh() redraws; a theme change leads
 * to the same refresh(). refresh() reads the node's props again, hands the published value to
 * value_, and derives the widget state, the accessibility texts and the style sheet from what
 * value_ then shows.
 */
#include "chip_renderer.h"

#include "css_text.h"
#include "accessibility.h"
#include "localized.h"
#include "choice_buttons.h"
#include "choice_content.h"
#include "chosen_value.h"
#include "element_bridge.h"
#include "glass_flags.h"
#include "icon_image.h"
#include "main_loop_clock.h"

namespace ferro {

namespace {

class ChipContent final : public ChoiceContent {
public:
    // The click lambda captures this before the object is complete, which works because it runs on
    // a click and not during construction.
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
        // Comes last because refresh() uses icon_ and label_, and the base constructor cannot
        // reach this override.
        refresh();
    }

private:
    void refresh() override
    {
        const GenericProps &p = node_->props;
        // Publishing comes before reading, and the shown value may differ from the prop. After a
        // tap on a chip published as false, the prop is still false; value_ sees no new published
        // value and keeps showing true until PHP changes it.
        value_.published(p.getBool("value"));
        const bool selected = value_.shown();
        const bool disabled = p.getBool("disabled");
        const std::string icon = p.getString("icon");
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
        applyA11yValue(root_, localized(selected ? "Selected" : "Not selected"));
        applyA11yLabel(root_, p.getString("a11y_label"));
        applyA11yHint(root_, p.getString("a11y_hint"));

        const FerroUITokens &t = tokensFor(scheme_);
        const GlassFlags glass = GlassFlags::of(p.getInt("glass", 0));
        // The low 32 bits hold the colour; zero there counts as no background set.
        const bool userBg = node_->style && (node_->style->bgColor & 0xFFFFFFFFLL) != 0;
        const Argb fill = selected ? t.primary : t.surfaceVariant;
        const Argb text = selected ? t.onPrimary : t.onSurface;
        const Argb border = selected ? t.primary : t.outline;
        std::string background;
        // Glass wins over a background of the node's style, and that wins over the chip's own
        // fill, which then turns transparent.
        if (glass.enabled) {
            background = cssColor(glassMaterial(t.surface, glass));
        } else if (!userBg) {
            background = cssColor(fill);
        } else {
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
        // An emitted "clicked", as activateChoice does, reaches this handler even when the button
        // is insensitive, so the prop is tested here too.
        if (node_->props.getBool("disabled")) {
            return;
        }
        const bool now = !value_.shown();
        // With callback 0 the new value is shown but no event is sent.
        value_.choose(now, callback());
        refresh();
    }

    GtkWidget *icon_ = nullptr, *label_ = nullptr;
    // ChosenValue drops the node id its core passes, so the id is read from node_ at the time of
    // sending.
    ChosenValue<bool> value_{mainLoopClock(), [this](uint32_t cb, const bool &v) {
                                 FerroElementBridge::sendToggleChangeEvent(cb, node_->id, v);
                             }};
};

} // namespace

std::unique_ptr<NodeContent> makeChipContent(const FerroUINode &node) { return std::make_unique<ChipContent>(node); }

} // namespace ferro
