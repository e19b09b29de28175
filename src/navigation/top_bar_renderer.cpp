/*
 * Draws a node's app bar as a row: an optional back button, a column with title and subtitle, then
 * one button per action. The work is in fill(), which reads colours and texts from node_ and puts
 * new children into bar_; the constructor starts the first run through rebuild(). The text colour
 * is settled first because the rules of the title, the subtitle and the buttons all start with it.
 */
#include "top_bar_renderer.h"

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

constexpr int kIconPixels = 20;

class TopBarContent final : public RebuiltBarContent {
public:
    explicit TopBarContent(const FerroUINode &node)
        : RebuiltBarContent(node, gtk_box_new(GTK_ORIENTATION_HORIZONTAL, 8), Edge::top)
    {
        gtk_widget_set_name(bar_, "ferro-top-bar");
        // Called from this constructor and not the base's, where a virtual call could not yet
        // reach this class's fill().
        rebuild();
    }

private:
    void fill() override
    {
        const GenericProps &p = node_->props;
        int64_t text = p.getColor("text_color", 0);
        // 0 means no colour was given, and the text then follows the scheme: white on dark, black
        // otherwise.
        if (text == 0) {
            text = scheme_ == ColorScheme::dark ? 0xFFFFFFFF : 0xFF000000;
        }
        const int64_t background = p.getColor("background_color", 0);
        const std::string fontName = p.getString("font_name");
        // The safe inset is added to the top padding with its fraction cut off: an inset of 47.5
        // gives 8 + 47 = 55px.
        std::string css = "padding:" + std::to_string(8 + int(safeInset_)) + "px 16px 8px 16px;";
        if (background != 0) {
            css += "background-color:" + cssColor(background) + ";";
        }
        if (std::optional<double> rule = topBarRuleHeight(p.getFloat("elevation"))) {
            // The negative offset puts the inset shadow along the bottom edge, so the rule takes
            // no height of its own: a rule of 1 becomes an offset of -1px.
            css += "box-shadow:inset 0 " + cssPx(-*rule) + " rgba(0,0,0,0.12);";
        }
        setWidgetCss(bar_, css);
        const std::string colour = "color:" + cssColor(text) + ";";

        if (p.getBool("show_navigation_icon")) {
            GtkWidget *back = chromeButton(iconImageForName("chevron.backward", kIconPixels),
                                           [] { FerroElementBridge::sendSystemBackEvent(); });
            gtk_widget_set_name(back, "ferro-top-bar-back");
            // The request is larger than the 32px minimum in the rule below, so the button takes
            // at least 44 by 44.
            gtk_widget_set_size_request(back, 44, 44);
            setWidgetCss(back, colour + "padding:0;min-width:32px;min-height:32px;");
            applyA11yLabel(back, "Back");
            gtk_box_append(GTK_BOX(bar_), back);
        }

        GtkWidget *column = gtk_box_new(GTK_ORIENTATION_VERTICAL, 2);
        gtk_widget_set_valign(column, GTK_ALIGN_CENTER);
        GtkWidget *title = plainLabel(p.getString("title"));
        gtk_widget_set_name(title, "ferro-top-bar-title");
        gtk_label_set_xalign(GTK_LABEL(title), 0);
        gtk_label_set_ellipsize(GTK_LABEL(title), PANGO_ELLIPSIZE_END);
        setWidgetCss(title, colour + chromeScaledFont(17, 600, fontName, scheme_));
        gtk_box_append(GTK_BOX(column), title);
        const std::string subtitleText = p.getString("subtitle");
        if (!subtitleText.empty()) {
            GtkWidget *subtitle = plainLabel(subtitleText);
            gtk_widget_set_name(subtitle, "ferro-top-bar-subtitle");
            gtk_label_set_xalign(GTK_LABEL(subtitle), 0);
            gtk_label_set_ellipsize(GTK_LABEL(subtitle), PANGO_ELLIPSIZE_END);
            setWidgetCss(subtitle, colour + chromeScaledFont(12, 400, fontName, scheme_) + "opacity:0.7;");
            gtk_box_append(GTK_BOX(column), subtitle);
        }
        // The column takes the spare width, which pushes the actions to the trailing end; its
        // ellipsized labels give way when space is short.
        gtk_widget_set_hexpand(column, TRUE);
        gtk_box_append(GTK_BOX(bar_), column);

        for (const NodePtr &action : node_->children()) {
            if (action->type != "top_bar_action") {
                continue;
            }
            const std::string icon = action->props.getString("icon", "ellipsis");
            // Copied out so that the callback needs no node. An action with callback 0 still gets
            // its button but sends nothing, and an action's own children are not read here.
            const uint32_t cb = action->onPress;
            const uint32_t id = action->id;
            GtkWidget *button = chromeButton(iconImageForName(icon, kIconPixels), [cb, id] {
                if (cb != 0) {
                    FerroElementBridge::sendPressEvent(cb, id);
                }
            });
            gtk_widget_set_name(button, "ferro-top-bar-action");
            gtk_widget_set_size_request(button, 44, 44);
            setWidgetCss(button, colour + "padding:0;min-width:32px;min-height:32px;");
            applyA11yLabel(button, topBarActionLabel(action->props.getString("a11y_label"),
                                                     action->props.getString("label"), icon));
            g_object_set_data(G_OBJECT(button), "ferro-node-id", GUINT_TO_POINTER(id));
            gtk_box_append(GTK_BOX(bar_), button);
        }
    }
};

} // namespace

std::unique_ptr<NodeContent> makeTopBarContent(const FerroUINode &node)
{
    return std::make_unique<TopBarContent>(node);
}

} // namespace ferro
