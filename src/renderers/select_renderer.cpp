/*
 * Draws a drop-down field and keeps it in step with its node. The constructor builds the widgets
 * once; refresh() then writes the props, the value and the theme colours into them, whether the
 * constructor, the theme watch or a choice calls it. Only the popover's entries are made anew, by
 * rebuild(), when the options differ. A click on an entry runs chosen(), which hands the option to
 * value_ and then has refresh() show the outcome.
 */
#include "select_renderer.h"

#include "css_text.h"
#include "widget_css.h"
#include <optional>

#include "content_key.h"
#include "accessibility.h"
#include "choice_buttons.h"
#include "control_look.h"
#include "chosen_value.h"
#include "element_bridge.h"
#include "icon_image.h"
#include "main_loop_clock.h"
#include "popover_field.h"
#include "refreshed_content.h"

namespace ferro {

namespace {

constexpr const char *kContentKey = "ferro-select-content";

class SelectContent final : public RefreshedContent {
public:
    explicit SelectContent(const FerroUINode &node) : RefreshedContent(node), theme_([this] { refresh(); })
    {
        root_ = captionedColumnNew("ferro-select", kContentKey, this, &caption_);
        // root_ exists only from here on, which is why css_ is optional. refresh() uses css_
        // unchecked, so this has to come before the call that ends the constructor.
        css_.emplace(root_);

        GtkWidget *face = gtk_box_new(GTK_ORIENTATION_HORIZONTAL, 6);
        shown_ = plainLabelNew("");
        gtk_widget_set_hexpand(shown_, TRUE);
        gtk_label_set_ellipsize(GTK_LABEL(shown_), PANGO_ELLIPSIZE_END);
        gtk_box_append(GTK_BOX(face), shown_);
        gtk_box_append(GTK_BOX(face), symbolImage("chevron.up.chevron.down", 16));

        entries_ = gtk_box_new(GTK_ORIENTATION_VERTICAL, 0);
        GtkWidget *scroller = gtk_scrolled_window_new();
        // The list is as tall as its entries up to 360 and scrolls past that: five entries of 40
        // make 200, while twenty would make 800 and are held to 360. It never scrolls sideways, so
        // it needs the width of its widest entry.
        gtk_scrolled_window_set_policy(GTK_SCROLLED_WINDOW(scroller), GTK_POLICY_NEVER, GTK_POLICY_AUTOMATIC);
        gtk_scrolled_window_set_propagate_natural_height(GTK_SCROLLED_WINDOW(scroller), TRUE);
        gtk_scrolled_window_set_max_content_height(GTK_SCROLLED_WINDOW(scroller), 360);
        gtk_scrolled_window_set_child(GTK_SCROLLED_WINDOW(scroller), entries_);

        button_ = popoverButtonNew(face, scroller);
        gtk_menu_button_set_always_show_arrow(GTK_MENU_BUTTON(button_), FALSE);
        gtk_widget_set_hexpand(button_, TRUE);
        gtk_box_append(GTK_BOX(root_), button_);
        popover_ = GTK_WIDGET(gtk_menu_button_get_popover(GTK_MENU_BUTTON(button_)));
        gtk_popover_set_has_arrow(GTK_POPOVER(popover_), FALSE);
        refresh();
    }
    ~SelectContent() override
    {
        // Another holder of a reference may keep the widget alive after this object, so the key is
        // cleared first and a lookup cannot find a dead pointer.
        g_object_set_data(G_OBJECT(root_), kContentKey, nullptr);
        gtk_menu_button_popdown(GTK_MENU_BUTTON(button_));
        g_object_unref(root_);
    }

    GtkWidget *widget() override { return root_; }
    bool fillsProposedWidth() const override { return true; }

    GtkWidget *button() const { return button_; }
    GtkWidget *shown() const { return shown_; }
    const std::vector<GtkWidget *> &entries() const { return entryButtons_; }

private:
    void refresh() override
    {
        const GenericProps &p = node_->props;
        const StringList options = p.getStringList("options");
        // Comparing with the options last built keeps the entry widgets, even in an open popover,
        // through refreshes that change only the value or the theme.
        if (options != options_ || !built_) {
            rebuild(options);
        }
        value_.published(p.getString("value"));
        showCaption(caption_, p.getString("label"));
        // An empty value counts as no choice and shows the placeholder in its own colour, so an
        // option that is itself an empty string looks unchosen too.
        const bool empty = value_.shown().empty();
        const std::string text = empty ? p.getString("placeholder") : value_.shown();
        gtk_label_set_text(GTK_LABEL(shown_), text.c_str());
        setCssClass(button_, "placeholder", empty);
        const bool disabled = p.getBool("disabled");
        gtk_widget_set_sensitive(button_, !disabled);
        gtk_widget_set_opacity(button_, disabled ? 0.6 : 1.0);
        // Passes the value and not the text drawn, so a placeholder is not announced as a choice.
        applyA11yValue(button_, value_.shown());
        applyA11yLabel(button_, p.getString("a11y_label"));
        applyA11yHint(button_, p.getString("a11y_hint"));

        const FerroUITokens &t = FerroUITheme::shared().resolve(scheme_);
        css_->set(captionCss("ferro-select", t) +
                  outlinedFieldCss(".ferro-select > menubutton > button", t, t.onSurface) +
                  ".ferro-select > menubutton > button label { font-size: 17px; }\n"
                  ".ferro-select > menubutton.placeholder > button, .ferro-select image { color: " +
                  cssColor(t.onSurfaceVariant) + "; }");
    }

    void rebuild(const StringList &options)
    {
        built_ = true;
        options_ = options;
        clearBox(entries_);
        entryButtons_.clear();
        for (const std::string &option : options) {
            // Each handler holds its own copy of the option, since the list passed in is a local
            // of refresh() and gone by the time of a click.
            GtkWidget *b = choiceButtonNew(GTK_ACCESSIBLE_ROLE_MENU_ITEM, [this, option] { chosen(option); });
            gtk_button_set_child(GTK_BUTTON(b), plainLabelNew(option));
            gtk_box_append(GTK_BOX(entries_), b);
            entryButtons_.push_back(b);
        }
    }

    void chosen(const std::string &option)
    {
        // The entries are plain buttons and not menu items, so a click does not close the popover
        // by itself.
        gtk_menu_button_popdown(GTK_MENU_BUTTON(button_));
        value_.choose(option, uint32_t(node_->props.getCallbackId("on_change")));
        refresh();
    }

    ThemeWatch theme_;
    std::optional<WidgetCss> css_;
    GtkWidget *root_ = nullptr, *caption_ = nullptr, *button_ = nullptr, *shown_ = nullptr;
    GtkWidget *popover_ = nullptr, *entries_ = nullptr;
    std::vector<GtkWidget *> entryButtons_;
    StringList options_;
    bool built_ = false;
    ChosenValue<std::string> value_{mainLoopClock(), [this](uint32_t cb, const std::string &v) {
                                        FerroElementBridge::sendSelectChangeEvent(cb, node_->id, v);
                                    }};
};

} // namespace

std::unique_ptr<NodeContent> makeSelectContent(const FerroUINode &node)
{
    return std::make_unique<SelectContent>(node);
}

GtkWidget *selectMenuButtonOf(GtkWidget *w)
{
    return contentPart<SelectContent>(w, kContentKey, &SelectContent::button);
}
GtkWidget *selectShownLabelOf(GtkWidget *w)
{
    return contentPart<SelectContent>(w, kContentKey, &SelectContent::shown);
}
std::vector<GtkWidget *> selectEntriesOf(GtkWidget *w)
{
    return contentPart<SelectContent>(w, kContentKey, &SelectContent::entries);
}

} // namespace ferro
