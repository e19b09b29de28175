/*
 * Builds the bar of a tab level once and then edits it in place. The constructor lays out a centre
 * box with start, centre and end parts; update() applies a spec to them, moving the stack's back
 * control in, choosing between the plain title and the title node, and remaking the actions when
 * they or the text colour differ. showTitleNode() matches the node's children to existing hosts by
 * id. Inner widgets are raw pointers owned by their parents, except the two centre widgets, which
 * need references of their own.
 */
#include "tabs_toolbar.h"

#include "accessibility.h"
#include "chrome_rules.h"
#include "chrome_widgets.h"
#include "css_text.h"
#include "element_bridge.h"
#include "icon_image.h"
#include "nav_title_fonts.h"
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
        // A divider is an action node too, but its label, icon and press are not read.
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
        // popover can be captured as a raw pointer because the entry sits inside it and goes with
        // it. It closes before the press is sent, as a press that leads to new actions would take
        // down the button and this menu.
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

// One "top_bar_action" child is enough to make the action a menu, and then its own onPress is not
// used. An action without such children becomes a plain button.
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

TabsToolbar::TabsToolbar(std::shared_ptr<RenderContext> context) : context_(std::move(context))
{
    bar_ = adoptRef(GTK_WIDGET(g_object_ref_sink(gtk_center_box_new())));
    GtkWidget *bar = bar_.get();
    gtk_widget_set_name(bar, "ferro-tab-toolbar");
    start_ = gtk_box_new(GTK_ORIENTATION_HORIZONTAL, 0);
    gtk_center_box_set_start_widget(GTK_CENTER_BOX(bar), start_);
    back_ = chromeButton(iconImageForName("chevron.backward", kIconPixels),
                         [] { FerroElementBridge::sendSystemBackEvent(); });
    gtk_widget_set_name(back_, "ferro-tab-back");
    applyA11yLabel(back_, "Back");
    gtk_widget_set_visible(back_, FALSE);
    gtk_box_append(GTK_BOX(start_), back_);

    // title_ and centre_ take turns in the centre box, which drops its reference to the one it
    // lets go. Sinking the floating reference into a GRef keeps the absent one alive for its next
    // turn.
    title_ = adoptRef(GTK_WIDGET(g_object_ref_sink(plainLabel(""))));
    GtkWidget *title = title_.get();
    gtk_widget_set_name(title, "ferro-tab-title");
    setWidgetCss(title, chromeFont(17, 600));
    gtk_label_set_ellipsize(GTK_LABEL(title), PANGO_ELLIPSIZE_END);
    applyNavigationTitleFont(title, false);
    // The callback captures this, so the destructor has to unobserve the token, and a copy of the
    // object would not be covered by it.
    titleFontsToken_ = navigationTitleFonts().observe(
        [this](const NavigationTitleFonts &, const Animation &) { applyNavigationTitleFont(title_.get(), false); });
    centre_ = adoptRef(GTK_WIDGET(g_object_ref_sink(gtk_box_new(GTK_ORIENTATION_HORIZONTAL, 6))));
    GtkWidget *centre = centre_.get();
    gtk_widget_set_name(centre, "ferro-tab-title-node");
    gtk_widget_set_valign(centre, GTK_ALIGN_CENTER);
    gtk_center_box_set_center_widget(GTK_CENTER_BOX(bar), title);

    end_ = gtk_box_new(GTK_ORIENTATION_HORIZONTAL, 0);
    gtk_center_box_set_end_widget(GTK_CENTER_BOX(bar), end_);
}

TabsToolbar::~TabsToolbar() { navigationTitleFonts().unobserve(titleFontsToken_); }

void TabsToolbar::update(const TabsToolbarSpec &spec)
{
    const std::optional<ColorScheme> scheme = barSchemeForText(spec.textArgb);
    std::string css = "padding:4px 8px;min-height:44px;";
    if (spec.bgArgb != 0) {
        css += "background-color:" + cssColor(spec.bgArgb) + ";";
    }
    if (scheme) {
        // The bar's own texts follow its scheme, as the platform's bar does.
        css += std::string("color:") + (*scheme == ColorScheme::dark ? "white" : "black") + ";";
    }
    setWidgetCss(bar_.get(), css);

    // A pushed level's stack back, or the custom back of a tab's root level.
    if (spec.stackBack && gtk_widget_get_parent(spec.stackBack) != start_) {
        if (GtkWidget *parent = gtk_widget_get_parent(spec.stackBack)) {
            gtk_box_remove(GTK_BOX(parent), spec.stackBack);
        }
        gtk_box_append(GTK_BOX(start_), spec.stackBack);
    }
    // The stack's control wins over the custom back, so the two do not show together.
    gtk_widget_set_visible(back_, !spec.stackBack && spec.showBack);
    setWidgetCss(back_, spec.textArgb ? "color:" + cssColor(spec.textArgb) + ";" : std::string());

    if (spec.titleNode) {
        showTitleNode(spec.titleNode);
    } else {
        // Puts the label back in the centre and drops the title node's hosts. While a title node
        // shows, the label keeps its old text.
        showTitleNode(nullptr);
        gtk_label_set_text(GTK_LABEL(title_.get()), spec.title.c_str());
    }

    // The text colour is compared too because it is set on each button as it is made. Keeping
    // unchanged buttons also leaves an open menu open.
    if (!actionsBuilt_ || spec.actions != actions_ || spec.textArgb != actionsArgb_) {
        while (GtkWidget *child = gtk_widget_get_first_child(end_)) {
            gtk_box_remove(GTK_BOX(end_), child);
        }
        for (const NodePtr &action : spec.actions) {
            gtk_box_append(GTK_BOX(end_), tabsActionWidget(action, spec.textArgb));
        }
        actions_ = spec.actions;
        actionsArgb_ = spec.textArgb;
        actionsBuilt_ = true;
    }
}

void TabsToolbar::showTitleNode(const NodePtr &titleNode)
{
    GtkWidget *wanted = titleNode ? centre_.get() : title_.get();
    if (gtk_center_box_get_center_widget(GTK_CENTER_BOX(bar_.get())) != wanted) {
        gtk_center_box_set_center_widget(GTK_CENTER_BOX(bar_.get()), wanted);
    }
    // The children by node id: a kept host updates its view in place.
    std::vector<std::pair<uint32_t, GtkWidget *>> hosts;
    if (titleNode) {
        for (const NodePtr &child : titleNode->children()) {
            GtkWidget *host = nullptr;
            // A host that is taken over is nulled in the old list, so it serves one child only,
            // and what is still non-null afterwards is what has to go. A second child with the
            // same id gets a new host.
            for (auto &[id, kept] : titleHosts_) {
                if (kept && id == child->id) {
                    host = kept;
                    kept = nullptr;
                    break;
                }
            }
            if (host) {
                nodeHostShow(host, child);
            } else {
                host = nodeHostNew(child, context_);
            }
            hosts.emplace_back(child->id, host);
        }
    }
    for (auto &[id, gone] : titleHosts_) {
        if (gone) {
            gtk_box_remove(GTK_BOX(centre_.get()), gone);
        }
    }
    GtkWidget *previous = nullptr;
    // A null previous means the first place, so the hosts end up in the node's order. Going from
    // 1, 2 to 2, 3: host 2 is kept, 3 is made, 1 is removed, then 2 is placed first and 3 is
    // inserted after it.
    for (auto &[id, host] : hosts) {
        if (gtk_widget_get_parent(host) == centre_.get()) {
            gtk_box_reorder_child_after(GTK_BOX(centre_.get()), host, previous);
        } else {
            gtk_box_insert_child_after(GTK_BOX(centre_.get()), host, previous);
        }
        previous = host;
    }
    // The old list may still point to widgets just removed, so it is replaced before titleChild()
    // can read it.
    titleHosts_ = std::move(hosts);
}

GtkWidget *TabsToolbar::titleChild(uint32_t id) const
{
    for (const auto &[childId, host] : titleHosts_) {
        if (childId == id) {
            return host;
        }
    }
    return nullptr;
}

} // namespace ferro
