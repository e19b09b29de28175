/*
 * Builds a horizontal GTK bar with one button per navigation item from a UI node, and a
 * null-widget content for the side navigation. The bar's constructor makes the box and asks for a
 * rebuild; fill() then reads colours, visibility and font from the node and appends the buttons.
 * badgedIcon draws the icon part and takes an optional badge whose absent, empty and text forms
 * mean no mark, a dot and a capsule. A click changes nothing here: it sends the item's press
 * event, and the highlighted item follows the node's "active" property.
 */
#include "bottom_nav_renderer.h"

#include "accessibility.h"
#include "chrome_rules.h"
#include "chrome_widgets.h"
#include "control_look.h"
#include "css_text.h"
#include "element_bridge.h"
#include "icon_image.h"
#include "node_widget.h"
#include "widget_css.h"

namespace ferro {

namespace {

constexpr int64_t kAccent = 0xFF3584E4;       // the desktop's accent blue
constexpr int64_t kPlatformGrey = 0xFF8E8E93; // secondary item colour
constexpr int64_t kDarkText = 0xFFB3B3B3;     // white level 0.7
constexpr int64_t kDarkBar = 0xFF1F1F1F;      // white level 0.12
constexpr const char *kBadgeRed = "rgb(255,59,48)";

class BottomNavContent final : public RebuiltBarContent {
public:
    explicit BottomNavContent(const FerroUINode &node)
        : RebuiltBarContent(node, gtk_box_new(GTK_ORIENTATION_HORIZONTAL, 0), Edge::bottom)
    {
        gtk_box_set_homogeneous(GTK_BOX(bar_), TRUE);
        gtk_widget_set_name(bar_, "ferro-bottom-nav");
        // Called in this constructor's body because virtual calls reach this class's fill() only
        // once the base part has been built.
        rebuild();
    }

private:
    // Only appends to bar_ and removes nothing, so the bar has to be empty when this runs.
    void fill() override
    {
        const GenericProps &p = node_->props;
        const bool dark = p.getBool("dark");
        int64_t active = p.getColor("active_color", 0);
        // Zero stands for "not set", so a colour given as 0 also falls back to the default.
        active = active ? active : kAccent;
        int64_t text = p.getColor("text_color", 0);
        text = text ? text : (dark ? kDarkText : kPlatformGrey);
        int64_t background = p.getColor("background_color", 0);
        // In light mode without a colour this stays 0, no background rule is written, and the
        // theme's own background shows.
        background = background ? background : (dark ? kDarkBar : 0);
        const std::string visibility = p.getString("label_visibility", "labeled");
        const std::string fontName = p.getString("font_name");
        // The inset is added to the bottom padding alone, with any fraction cut off: an inset of
        // 20 gives "padding:8px 0 28px 0;".
        std::string css = "padding:8px 0 " + std::to_string(8 + int(safeInset_)) + "px 0;";
        if (background) {
            css += "background-color:" + cssColor(background) + ";";
        }
        setWidgetCss(bar_, css);

        for (const NodePtr &item : node_->children()) {
            if (item->type != "bottom_nav_item") {
                continue;
            }
            const GenericProps &ip = item->props;
            const bool isActive = ip.getBool("active");
            std::optional<std::string> badge;
            // Badge text wins over the news flag: an item with badge "3" and news set shows the
            // capsule, not the dot.
            if (std::string b = ip.getString("badge"); !b.empty()) {
                badge = b;
            } else if (ip.getBool("news")) {
                badge = std::string(); // the dot
            }
            GtkWidget *column = gtk_box_new(GTK_ORIENTATION_VERTICAL, 4);
            gtk_widget_set_halign(column, GTK_ALIGN_CENTER);
            gtk_box_append(GTK_BOX(column), badgedIcon(ip.getString("icon", "circle"), 24, badge));
            const std::string label = ip.getString("label");
            if (bottomNavShowsLabel(visibility, isActive) && !label.empty()) {
                GtkWidget *caption = plainLabel(label);
                setWidgetCss(caption, chromeScaledFont(11, 400, fontName, scheme_));
                gtk_box_append(GTK_BOX(column), caption);
            }
            const uint32_t cb = item->onPress;
            const uint32_t id = item->id;
            // The ids are captured by value, since the handler runs long after this loop. An item
            // without a press callback still gets a button, but clicking it sends nothing.
            GtkWidget *button = chromeButton(column, [cb, id] {
                if (cb != 0) {
                    FerroElementBridge::sendPressEvent(cb, id);
                }
            });
            gtk_widget_set_name(button, "ferro-bottom-nav-item");
            gtk_widget_set_hexpand(button, TRUE);
            // The colour is set on the button and inherited by children that set none of their
            // own.
            setWidgetCss(button, "padding:0;color:" + cssColor(isActive ? active : text) + ";");
            // The label is passed on even when the caption is hidden, so an item drawn as an icon
            // alone still has its name.
            applyA11yLabel(button, label);
            // The -1 ends the variable argument list and must stay last.
            gtk_accessible_update_state(GTK_ACCESSIBLE(button), GTK_ACCESSIBLE_STATE_SELECTED, isActive, -1);
            // The id is stored in the pointer itself, so there is nothing to free; read it back
            // with GPOINTER_TO_UINT.
            g_object_set_data(G_OBJECT(button), "ferro-node-id", GUINT_TO_POINTER(id));
            gtk_box_append(GTK_BOX(bar_), button);
        }
    }
};

// Draws nothing and takes no space, whatever the node holds.
class EmptyContent final : public NodeContent {
public:
    GtkWidget *widget() override { return nullptr; }
    void update(const FerroUINode &) override {}
};

} // namespace

GtkWidget *badgedIcon(const std::string &icon, int pixelSize, const std::optional<std::string> &badge)
{
    GtkWidget *image = iconImageForName(icon, pixelSize);
    gtk_widget_set_name(image, "ferro-nav-icon");
    if (!badge) {
        return image;
    }
    // The capsule's top trailing corner sits 8 px right of and 6 px above
    // the icon's (the dot's 4 and 2): the icon gets that room around it.
    const bool dot = badge->empty();
    // Equal margins on opposite sides keep the icon centred. A 24 px square icon takes 40 by 36 px
    // with a text badge and 32 by 28 px with a dot, and the mark is aligned to the corner of that
    // larger area.
    const int dx = dot ? 4 : 8, dy = dot ? 2 : 6;
    gtk_widget_set_margin_start(image, dx);
    gtk_widget_set_margin_end(image, dx);
    gtk_widget_set_margin_top(image, dy);
    gtk_widget_set_margin_bottom(image, dy);
    GtkWidget *overlay = gtk_overlay_new();
    gtk_overlay_set_child(GTK_OVERLAY(overlay), image);
    GtkWidget *mark = dot ? gtk_box_new(GTK_ORIENTATION_HORIZONTAL, 0) : plainLabel(*badge);
    gtk_widget_set_name(mark, dot ? "ferro-nav-dot" : "ferro-nav-badge");
    gtk_widget_set_halign(mark, GTK_ALIGN_END);
    gtk_widget_set_valign(mark, GTK_ALIGN_START);
    // Clicks on the mark pass through to what lies beneath it, so the badge does not block the
    // button.
    gtk_widget_set_can_target(mark, FALSE);
    if (dot) {
        // A radius of 4 px on an 8 px square makes a circle.
        gtk_widget_set_size_request(mark, 8, 8);
        setWidgetCss(mark,
                     std::string("background-color:") + kBadgeRed + ";border-radius:4px;min-width:8px;min-height:8px;");
    } else {
        // A radius far larger than the capsule's height keeps its ends round for text of differing
        // lengths.
        setWidgetCss(mark, std::string("background-color:") + kBadgeRed +
                               ";color:white;border-radius:999px;padding:1px 5px;" + chromeFont(10, 700));
    }
    gtk_overlay_add_overlay(GTK_OVERLAY(overlay), mark);
    return overlay;
}

std::unique_ptr<NodeContent> makeBottomNavContent(const FerroUINode &node)
{
    return std::make_unique<BottomNavContent>(node);
}

std::unique_ptr<NodeContent> makeSideNavContent(const FerroUINode &) { return std::make_unique<EmptyContent>(); }

} // namespace ferro
