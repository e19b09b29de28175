/*
 * Turns a tab list into a row of grouped toggle buttons and paints the selection on them. build()
 * has to come before showSelection(), which restyles and toggles only buttons already in the map.
 * A user's toggle reaches the callback through onToggled, while toggles made by showSelection()
 * are held back by a shared flag, so the row reports a tap and the caller decides what is then
 * shown.
 */
#include "tab_bar.h"

#include "css_text.h"
#include "widget_css.h"
#include "bottom_nav_renderer.h"
#include "chrome_widgets.h"

namespace ferro {

namespace {

constexpr const char *kValueKey = "ferro-tab-value";
constexpr int64_t kAccent = 0xFF3584E4;
constexpr int64_t kUnselected = 0xFF8E8E93;

} // namespace

TabBar::TabBar(std::function<void(const std::string &value)> tapped) : tapped_(std::move(tapped))
{
    bar_ = gtk_box_new(GTK_ORIENTATION_HORIZONTAL, 0);
    gtk_widget_set_name(bar_, "ferro-tab-bar");
    gtk_box_set_homogeneous(GTK_BOX(bar_), TRUE);
}

GtkWidget *TabBar::button(const std::string &value) const
{
    auto it = buttons_.find(value);
    return it == buttons_.end() ? nullptr : it->second;
}

void TabBar::build(const GenericProps &p, bool dark, const std::vector<TabItem> &tabs, bool showSearch)
{
    // A colour of 0 counts as not set: the bar then takes the light or dark default and a thin
    // inset line at its top.
    const int64_t background = p.getColor("background_color", 0);
    std::string css = "padding:4px 0;";
    if (background) {
        css += "background-color:" + cssColor(background) + ";";
    } else {
        css += dark ? "background-color:rgb(31,31,31);" : "background-color:rgb(247,247,247);";
        css += "box-shadow:inset 0 1px rgba(0,0,0,0.12);";
    }
    setWidgetCss(bar_, css);
    // A fingerprint of what the buttons show. The separators keep fields apart, so value "a" with
    // icon "bc" differs from value "ab" with icon "c". The background is left out because it was
    // already applied above, before the early return.
    std::string shape = showSearch ? "S" : "-";
    for (const TabItem &tab : tabs) {
        shape += tab.value + '\x1f' + tab.icon + '\x1f' + tab.label + '\x1f' + tab.badge + '\x1f' +
                 (tab.news ? "n" : "-") + (tab.search ? "s" : "-") + '\x1e';
    }
    if (shape == barShape_) {
        return;
    }
    barShape_ = shape;
    while (GtkWidget *child = gtk_widget_get_first_child(bar_)) {
        gtk_box_remove(GTK_BOX(bar_), child);
    }
    // The map and the group leader point at buttons just removed, so both are reset before
    // addButton() uses them again.
    buttons_.clear();
    group_ = nullptr;
    for (const TabItem &tab : tabs) {
        if (!tab.search) {
            addButton(tab, false);
        }
    }
    if (showSearch) {
        if (std::optional<std::size_t> s = searchTabIndex(tabs)) {
            addButton(tabs[*s], true); // always last
        }
    }
}

void TabBar::addButton(const TabItem &tab, bool search)
{
    GtkWidget *column = gtk_box_new(GTK_ORIENTATION_VERTICAL, 2);
    // The title goes in after the icon because showSelection() finds it as the column's last
    // child.
    gtk_box_append(GTK_BOX(column), badgedIcon(tab.icon, 22, tabBadgeText(tab)));
    GtkWidget *title = plainLabel("");
    gtk_widget_set_name(title, "ferro-tab-title");
    gtk_box_append(GTK_BOX(column), title);
    GtkWidget *button = gtk_toggle_button_new();
    gtk_widget_set_name(button, "ferro-tab-button");
    gtk_widget_add_css_class(button, "flat");
    gtk_button_set_child(GTK_BUTTON(button), column);
    // The first button made leads the group and later ones join it, so turning one on turns the
    // others off.
    if (group_) {
        gtk_toggle_button_set_group(GTK_TOGGLE_BUTTON(button), GTK_TOGGLE_BUTTON(group_));
    } else {
        group_ = button;
    }
    // The button owns its copy of the value, so onToggled doesn't depend on the tab list staying
    // alive.
    g_object_set_data_full(G_OBJECT(button), kValueKey, g_strdup(tab.value.c_str()), g_free);
    g_object_set_data(G_OBJECT(button), "ferro-tab-search", GINT_TO_POINTER(search ? 1 : 0));
    g_object_set_data(G_OBJECT(button), "ferro-node-id", GUINT_TO_POINTER(tab.nodeId));
    g_signal_connect(button, "toggled", G_CALLBACK(onToggled), this);
    gtk_box_append(GTK_BOX(bar_), button);
    buttons_[tab.value] = button;
}

void TabBar::onToggled(GtkToggleButton *button, gpointer data)
{
    auto *self = static_cast<TabBar *>(data);
    // A tap from A to B toggles both buttons; A is now inactive and is dropped here, so only "B"
    // is handed on.
    if (self->reflecting_ || !gtk_toggle_button_get_active(button)) {
        return;
    }
    self->tapped_(static_cast<const char *>(g_object_get_data(G_OBJECT(button), kValueKey)));
}

void TabBar::showSelection(const GenericProps &p, const std::vector<TabItem> &tabs, const std::string &selected)
{
    int64_t tint = p.getColor("active_color", 0);
    tint = tint ? tint : kAccent;
    const std::string visibility = p.getString("label_visibility", "labeled");
    // Pango finds fonts by family (the app's own included).
    const std::string family = p.getString("font_name");
    // Without this flag, set_active() below would come back through onToggled as if the user had
    // tapped.
    reflecting_ = true;
    bool any = false;
    for (const TabItem &tab : tabs) {
        auto it = buttons_.find(tab.value);
        if (it == buttons_.end()) {
            continue;
        }
        GtkWidget *button = it->second;
        const bool on = tab.value == selected;
        any = any || on;
        gtk_toggle_button_set_active(GTK_TOGGLE_BUTTON(button), on);
        setWidgetCss(button, "padding:2px 0;color:" + cssColor(on ? tint : kUnselected) + ";");
        GtkWidget *column = gtk_button_get_child(GTK_BUTTON(button));
        GtkWidget *title = gtk_widget_get_last_child(column);
        const bool search = g_object_get_data(G_OBJECT(button), "ferro-tab-search") != nullptr;
        // The search button shows its label whatever the label visibility is. An empty title is
        // hidden, so it takes no space under the icon.
        const std::string text = search ? tab.label : tabTitle(tab, visibility, selected);
        gtk_label_set_text(GTK_LABEL(title), text.c_str());
        gtk_widget_set_visible(title, !text.empty());
        setWidgetCss(title, chromeFont(10, 500, family));
    }
    // This also covers a selected search tab whose button isn't in the bar.
    if (!any && group_) {
        // A value no button has: no button shows as selected.
        for (auto &[value, button] : buttons_) {
            gtk_toggle_button_set_active(GTK_TOGGLE_BUTTON(button), FALSE);
        }
    }
    reflecting_ = false;
}

} // namespace ferro
