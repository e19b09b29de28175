/*
 * Builds menu entries as frameless buttons, each owning its action as a std::function stored in
 * its object data. One shared click handler finds the action on the button, closes the enclosing
 * popover and runs it. Entries made from a node use the same button builder with an action that
 * sends a press event, while a divider becomes a bare separator without a handler.
 */
#include "action_menu.h"

#include <memory>

#include "css_text.h"
#include "display_css.h"
#include "element_bridge.h"
#include "icon_image.h"

namespace ferro {

namespace {

constexpr const char *kChosenKey = "ferro-menu-chosen";

void onEntryClicked(GtkButton *button, gpointer)
{
    auto *chosen = static_cast<std::function<void()> *>(g_object_get_data(G_OBJECT(button), kChosenKey));
    // A button outside any popover has no such ancestor; its action still runs.
    if (GtkWidget *popover = gtk_widget_get_ancestor(GTK_WIDGET(button), GTK_TYPE_POPOVER)) {
        gtk_popover_popdown(GTK_POPOVER(popover));
    }
    // Calling an empty std::function would throw, so an entry built without an action only closes
    // its menu.
    if (chosen && *chosen) {
        // A copy: what it runs may rebuild the menu and free the button.
        std::function<void()> run = *chosen;
        run();
    }
}

} // namespace

void installActionMenuStyle()
{
    static bool added = false;
    addDisplayCss(
        added, "button.ferro-menu-entry.destructive { color: " + cssColor(destructiveRed(ColorScheme::light)) + "; }",
        GTK_STYLE_PROVIDER_PRIORITY_APPLICATION);
}

GtkWidget *actionMenuButton(const std::string &label, GtkWidget *icon, bool destructive, std::function<void()> chosen)
{
    installActionMenuStyle();
    GtkWidget *button = gtk_button_new();
    gtk_button_set_has_frame(GTK_BUTTON(button), FALSE);
    gtk_widget_add_css_class(button, "ferro-menu-entry");
    if (destructive) {
        gtk_widget_add_css_class(button, "destructive");
    }
    GtkWidget *row = gtk_box_new(GTK_ORIENTATION_HORIZONTAL, 8);
    if (icon) {
        gtk_box_append(GTK_BOX(row), icon);
    }
    GtkWidget *text = gtk_label_new(label.c_str());
    gtk_label_set_xalign(GTK_LABEL(text), 0);
    gtk_box_append(GTK_BOX(row), text);
    gtk_button_set_child(GTK_BUTTON(button), row);
    // The button owns this heap copy, and GObject deletes it along with the button, so the click
    // handler needs no user data.
    g_object_set_data_full(G_OBJECT(button), kChosenKey, new std::function<void()>(std::move(chosen)),
                           [](gpointer p) { delete static_cast<std::function<void()> *>(p); });
    g_signal_connect(button, "clicked", G_CALLBACK(onEntryClicked), nullptr);
    return button;
}

GtkWidget *actionMenuEntry(const FerroUINode &child)
{
    if (child.props.getBool("divider")) {
        return gtk_separator_new(GTK_ORIENTATION_HORIZONTAL);
    }
    const std::string icon = child.props.getString("icon");
    // Copied out so that the lambda holds two plain numbers and does not depend on 'child' still
    // existing when the click comes.
    const uint32_t callback = child.onPress;
    const uint32_t nodeId = child.id;
    return actionMenuButton(child.props.getString("label"), icon.empty() ? nullptr : iconImageForName(icon, 16),
                            child.props.getBool("destructive"), [callback, nodeId] {
                                if (callback != 0) {
                                    FerroElementBridge::sendPressEvent(callback, nodeId);
                                }
                            });
}

} // namespace ferro
