/*
 * Turns a button node into a GTK button, plain or with a menu, and sends its presses. buttonLook()
 * settles colours and sizes from props and tokens without touching a widget; refresh() then
 * applies them, after ensureButton() has made sure the right kind of button exists. The spinner,
 * icons and label live in inner_, which moves from one kind of button to the other, while outer_
 * stays the widget the rest of the tree sees. A theme change runs the same refresh().
 */
#include "button_renderer.h"

#include <vector>

#include "accessibility.h"
#include "action_menu.h"
#include "localized.h"
#include "control_style.h"
#include "css_text.h"
#include "element_bridge.h"
#include "glass_flags.h"
#include "font_resolver.h"
#include "icon_image.h"
#include "refreshed_content.h"
#include "text_runs.h"
#include "widget_css.h"

namespace ferro {

namespace {

// The braces in sizeMetrics() fill these in order, so a reordering here must be matched there:
// "lg" is icon 22, the large font, height 44, padding 8 by 20 and radius 12.
struct SizeMetrics {
    int iconSize;
    double textSize;
    int minHeight;
    int padY, padX;
    int radius;
};

SizeMetrics sizeMetrics(const std::string &size, const FerroUITokens &t)
{
    if (size == "sm") {
        return {14, t.fontSm, 28, 3, 10, 6};
    }
    if (size == "lg") {
        return {22, t.fontLg, 44, 8, 20, 12};
    }
    // The medium set, which also serves an unknown size name.
    return {18, t.fontMd, 34, 5, 14, 8};
}

Argb tintFor(const std::string &variant, const FerroUITokens &t)
{
    if (variant == "secondary") {
        return t.secondary;
    }
    if (variant == "destructive") {
        return t.destructive;
    }
    if (variant == "success") {
        return t.success;
    }
    if (variant == "accent") {
        return t.accent;
    }
    // "primary" and "ghost" both end here; a ghost button needs a tint when its glass look is
    // drawn.
    return t.primary;
}

Argb onTintFor(const std::string &variant, const FerroUITokens &t)
{
    if (variant == "secondary") {
        return t.onSecondary;
    }
    if (variant == "destructive") {
        return t.onDestructive;
    }
    if (variant == "success") {
        return t.onSuccess;
    }
    if (variant == "accent") {
        return t.onAccent;
    }
    if (variant == "ghost") {
        return t.primary;
    }
    return t.onPrimary;
}

std::string knownVariant(const std::string &v)
{
    // "primary" is left out because the fallback returns it. The comparison is exact, so "Ghost"
    // with a capital also becomes "primary".
    for (const char *known : {"secondary", "destructive", "success", "ghost", "accent"}) {
        if (v == known) {
            return v;
        }
    }
    return "primary";
}

} // namespace

ButtonLook buttonLook(const FerroUINode &node, const FerroUITokens &t)
{
    const GenericProps &p = node.props;
    ButtonLook look;
    look.variant = knownVariant(p.getString("variant", "primary"));
    const SizeMetrics m = sizeMetrics(p.getString("size", "md"), t);
    look.iconSize = m.iconSize;
    const float fontSize = p.getFloat("font_size", 0);
    // A positive "font_size" replaces the text size alone; the icon, padding and height still
    // follow "size".
    look.textSize = fontSize > 0 ? double(fontSize) : m.textSize;
    // Loading counts as disabled, for the colours as well as for input.
    look.enabled = !p.getBool("disabled") && !p.getBool("loading");
    const int64_t glass = p.getInt("glass", 0);
    if (GlassFlags::of(glass).enabled) {
        // No glass material here: the bordered styles stand in for it, and
        // its colours do not change while inactive.
        if (glass & 2) {
            look.style = "prominent";
            look.fill = tintFor(look.variant, t);
            look.content = onTintFor(look.variant, t);
        } else {
            look.style = "bordered";
            // Keeps the tint's colour and swaps its alpha for 0x26, 38/255 or about 15 percent:
            // 0xFF336699 becomes 0x26336699.
            look.fill = (tintFor(look.variant, t) & 0x00FFFFFFu) | 0x26000000u;
            look.content = tintFor(look.variant, t);
        }
        return look;
    }
    // The fill stays 0 here, and refresh() draws this style without background, padding or minimum
    // height.
    if (look.variant == "ghost") {
        look.style = "plain";
        look.content = look.enabled ? t.primary : t.onSurfaceVariant;
        return look;
    }
    look.style = "prominent";
    // An inactive button trades its variant's colours for the neutral surface pair, so a disabled
    // "destructive" one looks like any other disabled filled button.
    look.fill = look.enabled ? tintFor(look.variant, t) : t.surfaceVariant;
    look.content = look.enabled ? onTintFor(look.variant, t) : t.onSurfaceVariant;
    return look;
}

namespace {

class ButtonContent final : public RefreshedContent {
public:
    explicit ButtonContent(const FerroUINode &node) : RefreshedContent(node), watch_([this] { refresh(); })
    {
        outer_ = gtk_box_new(GTK_ORIENTATION_HORIZONTAL, 0);
        // A reference of its own keeps outer_ valid until the destructor, even if its parent lets
        // go of it earlier.
        g_object_ref_sink(outer_);
        inner_ = gtk_box_new(GTK_ORIENTATION_HORIZONTAL, 8);
        g_object_ref_sink(inner_); // moves between a plain and a menu button
        gtk_widget_set_halign(inner_, GTK_ALIGN_CENTER);
        spinner_ = gtk_spinner_new();
        leading_ = gtk_image_new();
        label_ = gtk_label_new(nullptr);
        gtk_label_set_wrap(GTK_LABEL(label_), TRUE);
        gtk_label_set_justify(GTK_LABEL(label_), GTK_JUSTIFY_CENTER);
        trailing_ = gtk_image_new();
        for (GtkWidget *w : {spinner_, leading_, label_, trailing_}) {
            gtk_box_append(GTK_BOX(inner_), w);
        }
        spinnerCss_ = std::make_unique<WidgetCss>(spinner_);
        // Comes last because refresh() touches all the widgets made above and creates the button
        // around them.
        refresh();
    }
    ~ButtonContent() override
    {
        if (button_) {
            // The button can outlive this object while a parent still holds outer_, so its click
            // handler must not keep the pointer.
            g_signal_handlers_disconnect_by_data(button_, this);
        }
        // The style helpers are bound to widgets inside outer_ and inner_, so they go before the
        // references that keep those widgets alive.
        spinnerCss_.reset();
        buttonCss_.reset();
        g_object_unref(outer_);
        g_object_unref(inner_);
    }

    GtkWidget *widget() override { return outer_; }
    bool fillsProposedWidth() const override { return fillWidth_; }

private:
    // Makes the button, or replaces it when "has_menu" changes; otherwise it leaves it alone,
    // which preserves focus and any open menu across updates.
    void ensureButton(bool menu)
    {
        if (button_ && menu == isMenu_) {
            return;
        }
        if (button_) {
            g_signal_handlers_disconnect_by_data(button_, this);
            if (isMenu_) {
                // inner_ must be released by the old button before it can be given to the new one,
                // as a GTK widget has one parent at a time. The reference taken in the constructor
                // keeps it alive in between.
                gtk_menu_button_set_child(GTK_MENU_BUTTON(button_), nullptr);
            } else {
                gtk_button_set_child(GTK_BUTTON(button_), nullptr);
            }
            // Dropped while the widget it styles still exists; removing the button from the box
            // may destroy it.
            buttonCss_.reset();
            gtk_box_remove(GTK_BOX(outer_), button_);
        }
        isMenu_ = menu;
        if (menu) {
            button_ = gtk_menu_button_new();
            gtk_menu_button_set_child(GTK_MENU_BUTTON(button_), inner_);
            gtk_menu_button_set_always_show_arrow(GTK_MENU_BUTTON(button_), FALSE);
        } else {
            button_ = gtk_button_new();
            gtk_button_set_child(GTK_BUTTON(button_), inner_);
            g_signal_connect(
                button_, "clicked",
                G_CALLBACK(+[](GtkButton *, gpointer self) { static_cast<ButtonContent *>(self)->pressed(); }), this);
        }
        gtk_widget_set_focus_on_click(button_, TRUE);
        gtk_widget_add_css_class(button_, "ferro-button");
        gtk_box_append(GTK_BOX(outer_), button_);
        // The CSS node that draws the fill: a menu button's inner button.
        GtkWidget *styled = button_;
        if (menu) {
            if (GtkWidget *child = gtk_widget_get_first_child(button_)) {
                styled = child;
            }
        }
        buttonCss_ = std::make_unique<WidgetCss>(styled);
        styled_ = styled;
        lastMenu_.clear();
    }

    void refresh() override
    {
        const FerroUINode &node = *node_;
        const GenericProps &p = node.props;
        const FerroUITokens &t = FerroUITheme::shared().resolve(scheme_);
        // Has to run before the rest, which uses button_ and buttonCss_; both may be replaced
        // here.
        ensureButton(p.getBool("has_menu"));
        const ButtonLook look = buttonLook(node, t);
        const SizeMetrics m = sizeMetrics(p.getString("size", "md"), t);
        const bool loading = p.getBool("loading");

        // Content: spinner or leading icon, label, trailing icon.
        const std::string label = p.getString("label");
        gtk_label_set_text(GTK_LABEL(label_), label.c_str());
        // A hidden child takes no box spacing, so a button with only an icon keeps that icon
        // centred.
        gtk_widget_set_visible(label_, !label.empty());
        gtk_widget_set_visible(spinner_, loading);
        gtk_spinner_set_spinning(GTK_SPINNER(spinner_), loading);
        gtk_widget_set_size_request(spinner_, 16, 16);
        // While loading both icons are hidden and the spinner stands in the leading place; the
        // label stays.
        showIcon(leading_, loading ? std::string() : p.getString("leading_icon"), look.iconSize);
        showIcon(trailing_, loading ? std::string() : p.getString("trailing_icon"), look.iconSize);
        const std::string fontName = p.getString("font_name");
        ScaledFont font = fuiScaledFont(look.textSize, PANGO_WEIGHT_MEDIUM, FontDesign::standard,
                                        fontName.empty() ? std::nullopt : std::optional<std::string>(fontName), false,
                                        scheme_);
        AttrList attrs(pango_attr_list_new());
        // The list takes over each attribute inserted, and the label holds its own reference to
        // the list, so attrs can be released when this method ends.
        pango_attr_list_insert(attrs.get(), pango_attr_font_desc_new(font.font.get()));
        const float px = p.getFloat("line_height_px", 0);
        const float mult = p.getFloat("line_height", 0);
        // A height in pixels wins over the multiplier, and with neither the font's own spacing
        // stays. A multiplier of 1.5 on 16 gives 24, which Pango wants in its own units: 24 * 1024
        // = 24576.
        const double target = px > 0 ? double(px) : mult > 0 ? double(mult) * look.textSize : 0;
        if (target > 0) {
            pango_attr_list_insert(attrs.get(), pango_attr_line_height_new_absolute(int(target * PANGO_SCALE)));
        }
        gtk_label_set_attributes(GTK_LABEL(label_), attrs.get());

        // Look: the fill, content colour and metrics of the variant.
        std::string css = "button { min-height: " + std::to_string(look.style == "plain" ? 0 : m.minHeight) +
                          "px; min-width: 0; border: none; box-shadow: none; outline-color: " +
                          cssColor(t.primary, 0.5) + "; color: " + cssColor(look.content) + "; ";
        if (look.style == "plain") {
            css += "background: none; padding: 0; ";
        } else {
            // The shorthand "background" also clears the gradient image a desktop theme may put on
            // buttons, which would otherwise cover the fill.
            css += "background: " + cssColor(look.fill) + "; padding: " + std::to_string(m.padY) + "px " +
                   std::to_string(m.padX) + "px; border-radius: " + std::to_string(m.radius) + "px; ";
        }
        // The disabled rule repeats the colour because the desktop theme has its own for
        // insensitive buttons, while look.content already allows for the state. Hover lays a thin
        // black over the fill as an image, so no second colour per variant is needed.
        css += "} button:disabled { color: " + cssColor(look.content) +
               "; } button:hover { background-image: " + "image(" + cssColor(0x14000000u) + "); }";
        buttonCss_->set(css);
        spinnerCss_->set("spinner { color: " + cssColor(t.onSurfaceVariant) + "; }");

        gtk_widget_set_sensitive(button_, look.enabled);
        // A node without layout is not stretched. fillsProposedWidth() returns this flag, so the
        // width asked of the layout and the alignment set below agree.
        fillWidth_ = node.layout && node.layout->widthMode == 2;
        gtk_widget_set_hexpand(button_, fillWidth_);
        gtk_widget_set_halign(button_, fillWidth_ ? GTK_ALIGN_FILL : GTK_ALIGN_CENTER);

        applyA11yLabel(button_, p.getString("a11y_label"));
        applyA11yHint(button_, p.getString("a11y_hint"));
        applyA11yValue(button_, loading ? localized("Loading") : std::string());
        gtk_accessible_update_state(GTK_ACCESSIBLE(button_), GTK_ACCESSIBLE_STATE_BUSY, gboolean(loading), -1);

        // Runs after ensureButton(), so button_ is certain to be a menu button here.
        if (isMenu_) {
            rebuildMenu();
        }
    }

    void showIcon(GtkWidget *image, const std::string &name, int size)
    {
        if (name.empty()) {
            // Hidden rather than left blank, so a missing icon leaves no gap beside the label.
            gtk_widget_set_visible(image, FALSE);
            return;
        }
        setIconImage(GTK_IMAGE(image), name);
        gtk_image_set_pixel_size(GTK_IMAGE(image), size);
        gtk_widget_set_visible(image, TRUE);
    }

    // The entries: the "top_bar_action" children in order, drawn by the
    // shared action menu: every divider is a separator line (first, last
    // or doubled ones too), destructive entries are red.
    void rebuildMenu()
    {
        std::vector<NodePtr> entries;
        std::string key;
        for (const NodePtr &child : node_->children()) {
            if (child->type != "top_bar_action") {
                continue;
            }
            entries.push_back(child);
            const GenericProps &cp = child->props;
            // A text fingerprint of the entries: id 7, press 3, label "Share" and icon "send" give
            // "7:3|Share", a \x1f, "send" and a \x1e. The control characters keep "ab" + "c" apart
            // from "a" + "bc". An entry property missing from this key would not update the menu
            // when it alone changes.
            key += std::to_string(child->id) + ":" + std::to_string(child->onPress) +
                   (cp.getBool("divider") ? "|-" : "|") + cp.getString("label") + "\x1f" + cp.getString("icon") +
                   (cp.getBool("destructive") ? "!" : "") + "\x1e";
        }
        // An unchanged menu is kept, so an update does not close it while the user has it open.
        // The popover test covers a menu without entries: its key is empty, just like lastMenu_
        // after a new button, and it would otherwise never get a popover.
        if (key == lastMenu_ && gtk_menu_button_get_popover(GTK_MENU_BUTTON(button_))) {
            return;
        }
        lastMenu_ = key;
        GtkWidget *list = gtk_box_new(GTK_ORIENTATION_VERTICAL, 0);
        for (const NodePtr &entry : entries) {
            gtk_box_append(GTK_BOX(list), actionMenuEntry(*entry));
        }
        GtkWidget *popover = gtk_popover_new();
        gtk_widget_add_css_class(popover, "menu");
        gtk_popover_set_child(GTK_POPOVER(popover), list);
        // Replaces the previous popover, and its entries with it.
        gtk_menu_button_set_popover(GTK_MENU_BUTTON(button_), popover);
    }

    // Connected to the plain button only; a menu button opens its popover and its entries act for
    // themselves.
    void pressed()
    {
        const GenericProps &p = node_->props;
        // Reads the props held at the time of the click, so a press is dropped once the node is
        // disabled or loading.
        if (p.getBool("disabled") || p.getBool("loading")) {
            return;
        }
        int64_t callback = p.getCallbackId("on_press");
        // "on_press" comes first and the node's own press is the fallback; if both are 0 nothing
        // is sent.
        if (callback == 0) {
            callback = node_->onPress;
        }
        if (callback != 0) {
            FerroElementBridge::sendPressEvent(uint32_t(callback), node_->id);
        }
    }

    ThemeWatch watch_;
    GtkWidget *outer_ = nullptr;
    GtkWidget *button_ = nullptr;
    GtkWidget *styled_ = nullptr;
    GtkWidget *inner_ = nullptr;
    GtkWidget *spinner_ = nullptr;
    GtkWidget *leading_ = nullptr;
    GtkWidget *label_ = nullptr;
    GtkWidget *trailing_ = nullptr;
    std::unique_ptr<WidgetCss> buttonCss_;
    std::unique_ptr<WidgetCss> spinnerCss_;
    // The key of the menu now shown; ensureButton() clears it, since a new button starts without
    // one.
    std::string lastMenu_;
    bool isMenu_ = false;
    bool fillWidth_ = false;
};

} // namespace

std::unique_ptr<NodeContent> makeButtonContent(const FerroUINode &node)
{
    return std::make_unique<ButtonContent>(node);
}

} // namespace ferro
