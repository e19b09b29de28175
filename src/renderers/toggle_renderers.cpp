/*
 * Draws two boolean controls whose value passes through a ControlSync<bool>. User input goes to
 * sync_.userChanged, and the hooks given to sync_ send the event and show a value on the widget.
 * On an update the content stores the new node, rebinds sync_ to its id and applies the properties
 * again; a change of theme or scheme only restyles. The node is kept as a plain pointer and read
 * again on later restyles and taps, so it must stay alive until the next update replaces it. The
 * toggle's drawn value lives in its GtkSwitch, while the checkbox draws from sync_.local().
 */
#include "toggle_renderers.h"

#include "accessibility.h"
#include "localized.h"
#include "control_style.h"
#include "control_sync.h"
#include "css_text.h"
#include "element_bridge.h"
#include "icon_image.h"
#include "main_loop_clock.h"
#include "text_runs.h"
#include "widget_css.h"

namespace ferro {

namespace {

// Only the callback id comes from the node; the other settings keep their defaults.
SyncSettings boolSettings(const FerroUINode &node)
{
    SyncSettings s;
    s.onChange = node.props.getCallbackId("on_change");
    return s;
}

ControlSync<bool>::Rules boolRules(SyncForm form)
{
    ControlSync<bool>::Rules rules;
    rules.form = form;
    return rules;
}

// A title and a switch in a row. A flip of the switch reaches sync_ through "notify::active", and
// sync_ writes values back through show(), which silences that handler for the moment.
class ToggleContent final : public NodeContent {
public:
    explicit ToggleContent(const FerroUINode &node)
        : node_(&node), watch_([this] { restyle(); }),
          sync_(mainLoopClock(), boolRules(SyncForm::observer),
                ControlSync<bool>::Hooks{
                    .send = [](uint32_t cb, uint32_t id,
                               const bool &v) { FerroElementBridge::sendToggleChangeEvent(cb, id, v); },
                    .show = [this](const bool &v) { show(v); },
                    .adopted = nullptr,
                },
                node.id)
    {
        box_ = gtk_box_new(GTK_ORIENTATION_HORIZONTAL, 12);
        // Takes a reference of our own, so the box lives until the destructor even when it is
        // removed from its parent.
        g_object_ref_sink(box_);
        gtk_widget_add_css_class(box_, "ferro-toggle");
        title_ = gtk_label_new(nullptr);
        gtk_label_set_xalign(GTK_LABEL(title_), 0);
        gtk_label_set_wrap(GTK_LABEL(title_), TRUE);
        // The title takes the spare width, which pushes the switch to the far end of the row.
        gtk_widget_set_hexpand(title_, TRUE);
        switch_ = gtk_switch_new();
        gtk_widget_set_valign(switch_, GTK_ALIGN_CENTER);
        gtk_box_append(GTK_BOX(box_), title_);
        gtk_box_append(GTK_BOX(box_), switch_);
        css_ = std::make_unique<WidgetCss>(switch_);
        // Connected before apply(), because publishing a value there may call show(), which blocks
        // this handler by its id.
        notify_ = g_signal_connect(switch_, "notify::active", G_CALLBACK(+[](GObject *w, GParamSpec *, gpointer self) {
                                       static_cast<ToggleContent *>(self)->sync_.userChanged(
                                           gtk_switch_get_active(GTK_SWITCH(w)));
                                   }),
                                   this);
        apply();
    }
    ~ToggleContent() override
    {
        // The order matters: sync_ stops first so its hooks cannot reach a dying widget, then the
        // handler holding this object's pointer is cut, then the style goes while its switch still
        // exists, and our reference is dropped last.
        sync_.dispose();
        g_signal_handler_disconnect(switch_, notify_);
        css_.reset();
        g_object_unref(box_);
    }

    GtkWidget *widget() override { return box_; }
    bool fillsProposedWidth() const override { return true; }
    void update(const FerroUINode &node) override
    {
        node_ = &node;
        // The sync takes the new node's id before apply() configures it and publishes the value.
        sync_.rebind(node.id);
        apply();
    }
    void colorSchemeChanged(ColorScheme scheme) override
    {
        scheme_ = scheme;
        restyle();
    }

private:
    void apply()
    {
        const GenericProps &p = node_->props;
        gtk_label_set_text(GTK_LABEL(title_), p.getString("label").c_str());
        // A hidden child takes no spacing in a box, so an empty title leaves no 12 pixel gap
        // before the switch.
        gtk_widget_set_visible(title_, !p.getString("label").empty());
        gtk_widget_set_sensitive(switch_, !p.getBool("disabled"));
        // The switch is announced by its title, or by "a11y_label" instead
        // (never both: a label beside the relation is read after it).
        const std::string a11yLabel = p.getString("a11y_label");
        // The relation is touched only when the choice changes. The flag starts false, so a first
        // pass without "a11y_label" sets the relation, and a first pass with one leaves it unset.
        if (a11yLabel.empty() != labelledByTitle_) {
            labelledByTitle_ = a11yLabel.empty();
            if (labelledByTitle_) {
                // The null pointer ends the list of labelling widgets, and -1 ends the list of
                // relations.
                gtk_accessible_update_relation(GTK_ACCESSIBLE(switch_), GTK_ACCESSIBLE_RELATION_LABELLED_BY, title_,
                                               nullptr, -1);
            } else {
                gtk_accessible_reset_relation(GTK_ACCESSIBLE(switch_), GTK_ACCESSIBLE_RELATION_LABELLED_BY);
            }
        }
        applyA11yLabel(switch_, a11yLabel);
        applyA11yHint(switch_, p.getString("a11y_hint"));
        restyle();
        // The callback id is set before the value is published, so a change that comes out of
        // publishing is handled with this node's callback.
        sync_.configure(boolSettings(*node_));
        sync_.published(p.getBool("value"));
    }

    void restyle()
    {
        const FerroUITokens &t = FerroUITheme::shared().resolve(scheme_);
        // Only the checked state is tinted; an unchecked switch keeps the look of the GTK theme.
        css_->set("switch:checked { background-color: " + cssColor(t.primary) + "; }");
    }

    void show(bool on)
    {
        // Setting the switch emits "notify::active" just as a user's flip does. Without the block,
        // a value coming from sync_ would return to it as user input.
        SignalBlock block(switch_, notify_);
        gtk_switch_set_active(GTK_SWITCH(switch_), on);
    }

    const FerroUINode *node_;
    ColorScheme scheme_ = ColorScheme::light;
    ThemeWatch watch_;
    GtkWidget *box_ = nullptr;
    GtkWidget *title_ = nullptr;
    // Whether the labelled-by relation is set on the switch at present.
    bool labelledByTitle_ = false;
    GtkWidget *switch_ = nullptr;
    std::unique_ptr<WidgetCss> css_;
    gulong notify_ = 0;
    ControlSync<bool> sync_;
};

// A plain button that announces itself as a checkbox. It holds no checked state of its own: the
// symbol, its colour and the accessible state are drawn from sync_.local() in restyle().
class CheckboxContent final : public NodeContent {
public:
    explicit CheckboxContent(const FerroUINode &node)
        : node_(&node), watch_([this] { restyle(); }),
          sync_(mainLoopClock(), boolRules(SyncForm::action),
                ControlSync<bool>::Hooks{
                    .send = [](uint32_t cb, uint32_t id,
                               const bool &v) { FerroElementBridge::sendCheckboxChangeEvent(cb, id, v); },
                    .show = [this](const bool &) { restyle(); },
                    .adopted = nullptr,
                },
                node.id)
    {
        // GTK does not let the accessible role change once it is set, so it is given at
        // construction.
        button_ = GTK_WIDGET(g_object_new(GTK_TYPE_BUTTON, "accessible-role", GTK_ACCESSIBLE_ROLE_CHECKBOX, nullptr));
        g_object_ref_sink(button_);
        gtk_button_set_has_frame(GTK_BUTTON(button_), FALSE);
        gtk_widget_add_css_class(button_, "ferro-checkbox");
        gtk_widget_set_size_request(button_, 44, 44);
        GtkWidget *row = gtk_box_new(GTK_ORIENTATION_HORIZONTAL, 8);
        gtk_widget_set_valign(row, GTK_ALIGN_CENTER);
        box_ = gtk_image_new();
        label_ = gtk_label_new(nullptr);
        gtk_label_set_wrap(GTK_LABEL(label_), TRUE);
        gtk_label_set_xalign(GTK_LABEL(label_), 0);
        gtk_box_append(GTK_BOX(row), box_);
        gtk_box_append(GTK_BOX(row), label_);
        gtk_button_set_child(GTK_BUTTON(button_), row);
        buttonCss_ = std::make_unique<WidgetCss>(button_);
        boxCss_ = std::make_unique<WidgetCss>(box_);
        labelCss_ = std::make_unique<WidgetCss>(label_);
        clicked_ = g_signal_connect(
            button_, "clicked",
            G_CALLBACK(+[](GtkButton *, gpointer self) { static_cast<CheckboxContent *>(self)->tapped(); }), this);
        apply();
    }
    ~CheckboxContent() override
    {
        sync_.dispose();
        g_signal_handler_disconnect(button_, clicked_);
        buttonCss_.reset();
        boxCss_.reset();
        labelCss_.reset();
        g_object_unref(button_);
    }

    GtkWidget *widget() override { return button_; }
    void update(const FerroUINode &node) override
    {
        node_ = &node;
        sync_.rebind(node.id);
        apply();
    }
    void colorSchemeChanged(ColorScheme scheme) override
    {
        scheme_ = scheme;
        restyle();
    }

private:
    void apply()
    {
        const GenericProps &p = node_->props;
        const bool disabled = p.getBool("disabled");
        gtk_widget_set_sensitive(button_, !disabled);
        gtk_widget_set_opacity(button_, disabled ? 0.5 : 1.0);
        applyA11yLabel(button_, p.getString("a11y_label"));
        applyA11yHint(button_, p.getString("a11y_hint"));
        sync_.configure(boolSettings(*node_));
        sync_.published(p.getBool("value"));
        // Restyles after publishing, so the symbol follows the value sync_ now holds even if the
        // show hook was not called.
        restyle();
    }

    void tapped()
    {
        // The property is checked here as well, so a click signal emitted on a disabled node
        // changes nothing.
        if (node_->props.getBool("disabled")) {
            return;
        }
        // The new value is the opposite of the one sync_ holds, not something read from the
        // widget. The redraw that follows makes the symbol match without relying on the show hook.
        sync_.userChanged(!sync_.local());
        restyle();
    }

    // Draws everything that depends on the value, the theme or the text scale. It runs on taps, on
    // values shown by sync_, on updates and on theme changes, so it must not change the value
    // itself.
    void restyle()
    {
        const FerroUITokens &t = FerroUITheme::shared().resolve(scheme_);
        const bool checked = sync_.local();
        const double scale = textScale();
        setIconImage(GTK_IMAGE(box_), checked ? "checkmark.square.fill" : "square");
        // Adding 0.5 before the cut rounds to the nearest pixel: a scale of 1.25 gives 27.5 and so
        // 28, and a scale of 1.1 gives 24.2 and so 24.
        gtk_image_set_pixel_size(GTK_IMAGE(box_), int(22 * scale + 0.5));
        // The button's own half opacity is the whole dimming: the theme
        // would fade a disabled symbol once more.
        boxCss_->set("image { color: " + cssColor(checked ? t.primary : t.onSurfaceVariant) +
                     "; -gtk-icon-filter: none; }");
        const std::string label = node_->props.getString("label");
        gtk_label_set_text(GTK_LABEL(label_), label.c_str());
        gtk_widget_set_visible(label_, !label.empty());
        labelCss_->set(
            "label { color: " + cssColor(t.onSurface) + "; " +
            cssFont(fuiScaledFont(17, PANGO_WEIGHT_NORMAL, FontDesign::standard, std::nullopt, false, scheme_)) + " }");
        // With the theme's padding and minimum sizes gone, the 44 x 44 size request is the lower
        // bound of the button.
        buttonCss_->set("button { background: none; padding: 0; min-height: 0; min-width: 0; box-shadow: none; }");
        // A GtkButton has no checked state to report, so assistive technology learns it only from
        // this call and has to be told on each redraw.
        gtk_accessible_update_state(GTK_ACCESSIBLE(button_), GTK_ACCESSIBLE_STATE_CHECKED,
                                    checked ? GTK_ACCESSIBLE_TRISTATE_TRUE : GTK_ACCESSIBLE_TRISTATE_FALSE, -1);
        applyA11yValue(button_, localized(checked ? "Checked" : "Unchecked"));
    }

    const FerroUINode *node_;
    ColorScheme scheme_ = ColorScheme::light;
    ThemeWatch watch_;
    GtkWidget *button_ = nullptr;
    GtkWidget *box_ = nullptr;
    GtkWidget *label_ = nullptr;
    std::unique_ptr<WidgetCss> buttonCss_, boxCss_, labelCss_;
    gulong clicked_ = 0;
    ControlSync<bool> sync_;
};

} // namespace

std::unique_ptr<NodeContent> makeToggleContent(const FerroUINode &node)
{
    return std::make_unique<ToggleContent>(node);
}

std::unique_ptr<NodeContent> makeCheckboxContent(const FerroUINode &node)
{
    return std::make_unique<CheckboxContent>(node);
}

} // namespace ferro
