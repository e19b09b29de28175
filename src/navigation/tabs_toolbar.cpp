#include "tabs_toolbar.h"

#include "accessibility.h"
#include "chrome_rules.h"
#include "chrome_widgets.h"
#include "css_text.h"
#include "element_bridge.h"
#include "icon_image.h"
#include "node_host.h"
#include "widget_css.h"

namespace ferro {

namespace {

constexpr int kIconPixels = 20;

void sendPress(uint32_t cb, uint32_t id)
{
    if (cb != 0) {
        FerroElementBridge::sendPressEvent(cb, id);
    }
}

GtkWidget *menuFor(const NodePtr &action, int64_t textArgb)
{
    GtkWidget *button = gtk_menu_button_new();
    gtk_widget_set_name(button, "ferro-tab-action-menu");
    gtk_menu_button_set_has_frame(GTK_MENU_BUTTON(button), FALSE);
    gtk_menu_button_set_child(GTK_MENU_BUTTON(button),
                              iconImageForName(action->props.getString("icon", "ellipsis"), kIconPixels));
    if (textArgb) {
        setWidgetCss(button, "color:" + cssColor(textArgb) + ";");
    }
    GtkWidget *popover = gtk_popover_new();
    GtkWidget *column = gtk_box_new(GTK_ORIENTATION_VERTICAL, 0);
    for (const NodePtr &item : action->children()) {
        if (item->type != "top_bar_action") {
            continue;
        }
        if (item->props.getBool("divider")) {
            gtk_box_append(GTK_BOX(column), gtk_separator_new(GTK_ORIENTATION_HORIZONTAL));
            continue;
        }
        GtkWidget *row = gtk_box_new(GTK_ORIENTATION_HORIZONTAL, 8);
        const std::string icon = item->props.getString("icon");
        if (!icon.empty()) {
            gtk_box_append(GTK_BOX(row), iconImageForName(icon, 16));
        }
        gtk_box_append(GTK_BOX(row), plainLabel(item->props.getString("label")));
        const uint32_t cb = item->onPress, id = item->id;
        GtkWidget *entry = chromeButton(row, [cb, id, popover] {
            gtk_popover_popdown(GTK_POPOVER(popover));
            sendPress(cb, id);
        });
        gtk_widget_set_name(entry, "ferro-tab-menu-item");
        g_object_set_data(G_OBJECT(entry), "ferro-node-id", GUINT_TO_POINTER(id));
        if (item->props.getBool("destructive")) {
            gtk_widget_add_css_class(entry, "destructive-action");
            setWidgetCss(entry, "color:rgb(255,59,48);");
        }
        gtk_box_append(GTK_BOX(column), entry);
    }
    gtk_popover_set_child(GTK_POPOVER(popover), column);
    gtk_menu_button_set_popover(GTK_MENU_BUTTON(button), popover);
    return button;
}

} // namespace

GtkWidget *tabsActionWidget(const NodePtr &action, int64_t textArgb)
{
    for (const NodePtr &child : action->children()) {
        if (child->type == "top_bar_action") {
            return menuFor(action, textArgb);
        }
    }
    const uint32_t cb = action->onPress, id = action->id;
    GtkWidget *button = chromeButton(iconImageForName(action->props.getString("icon", "ellipsis"), kIconPixels),
                                     [cb, id] { sendPress(cb, id); });
    gtk_widget_set_name(button, "ferro-tab-action");
    g_object_set_data(G_OBJECT(button), "ferro-node-id", GUINT_TO_POINTER(id));
    if (textArgb) {
        setWidgetCss(button, "color:" + cssColor(textArgb) + ";");
    }
    return button;
}

GtkWidget *tabsToolbarNew(const TabsToolbarSpec &spec, const std::shared_ptr<RenderContext> &context)
{
    GtkWidget *bar = gtk_center_box_new();
    gtk_widget_set_name(bar, "ferro-tab-toolbar");
    const std::optional<ColorScheme> scheme = barSchemeForText(spec.textArgb);
    std::string css = "padding:4px 8px;min-height:44px;";
    if (spec.bgArgb != 0) {
        css += "background-color:" + cssColor(spec.bgArgb) + ";";
    }
    if (scheme) {
        // The bar's own texts follow its scheme, as the platform's bar does.
        css += std::string("color:") + (*scheme == ColorScheme::dark ? "white" : "black") + ";";
    }
    setWidgetCss(bar, css);

    GtkWidget *start = gtk_box_new(GTK_ORIENTATION_HORIZONTAL, 0);
    if (spec.stackBack) {
        gtk_box_append(GTK_BOX(start), spec.stackBack);
    } else if (spec.showBack) {
        GtkWidget *back = chromeButton(iconImageForName("chevron.backward", kIconPixels),
                                       [] { FerroElementBridge::sendSystemBackEvent(); });
        gtk_widget_set_name(back, "ferro-tab-back");
        applyA11yLabel(back, "Back");
        if (spec.textArgb) {
            setWidgetCss(back, "color:" + cssColor(spec.textArgb) + ";");
        }
        gtk_box_append(GTK_BOX(start), back);
    }
    gtk_center_box_set_start_widget(GTK_CENTER_BOX(bar), start);

    if (spec.titleNode) {
        GtkWidget *centre = gtk_box_new(GTK_ORIENTATION_HORIZONTAL, 6);
        gtk_widget_set_valign(centre, GTK_ALIGN_CENTER);
        for (const NodePtr &child : spec.titleNode->children()) {
            gtk_box_append(GTK_BOX(centre), nodeHostNew(child, context));
        }
        gtk_center_box_set_center_widget(GTK_CENTER_BOX(bar), centre);
    } else {
        GtkWidget *title = plainLabel(spec.title);
        gtk_widget_set_name(title, "ferro-tab-title");
        setWidgetCss(title, chromeFont(17, 600));
        gtk_label_set_ellipsize(GTK_LABEL(title), PANGO_ELLIPSIZE_END);
        gtk_center_box_set_center_widget(GTK_CENTER_BOX(bar), title);
    }

    GtkWidget *end = gtk_box_new(GTK_ORIENTATION_HORIZONTAL, 0);
    for (const NodePtr &action : spec.actions) {
        gtk_box_append(GTK_BOX(end), tabsActionWidget(action, spec.textArgb));
    }
    gtk_center_box_set_end_widget(GTK_CENTER_BOX(bar), end);
    return bar;
}

} // namespace ferro
