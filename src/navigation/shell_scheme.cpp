/*
 * Supports a shell drawn dark on its own: one function adds style rules to a display, the other
 * tells the node views under a widget that the scheme changed and queues their redraw. The rules
 * match only below a widget with the "ferro-scheme-dark" class, so installing them alters nothing
 * by itself.
 */
#include "shell_scheme.h"

#include <unordered_set>

#include "node_widget.h"

namespace ferro {

namespace {

// Follows both the node views' own child lists and the widget tree, so a view can be reached by
// two paths; 'seen' makes each widget take its turn once.
void redrawNodeViews(GtkWidget *widget, std::unordered_set<GtkWidget *> &seen)
{
    if (!seen.insert(widget).second) {
        return;
    }
    if (NodeView *view = nodeViewOf(widget)) {
        view->colorSchemeChanged();
        gtk_widget_queue_draw(widget);
        for (NodeView *child : view->children()) {
            redrawNodeViews(nodeViewWidget(*child), seen);
        }
    }
    for (GtkWidget *c = gtk_widget_get_first_child(widget); c; c = gtk_widget_get_next_sibling(c)) {
        redrawNodeViews(c, seen);
    }
}

} // namespace

void installDarkSchemeCss(GdkDisplay *display)
{
    constexpr const char *kKey = "ferro-dark-scheme-css";
    // The key marks a display that already has the rules, so repeated calls add no second
    // provider.
    if (!display || g_object_get_data(G_OBJECT(display), kKey)) {
        return;
    }
    static const char css[] = ".ferro-scheme-dark { color: white; }\n"
                              ".ferro-scheme-dark #ferro-tab-pages { background-color: black; }\n"
                              ".ferro-scheme-dark #ferro-tab-toolbar button { color: white; }\n"
                              ".ferro-scheme-dark entry.search { color: white; border-color: transparent;"
                              " background-color: rgba(118,118,128,0.24); }\n"
                              ".ferro-scheme-dark popover.background > contents,"
                              " .ferro-scheme-dark popover.background > arrow { background-color: rgb(44,44,46);"
                              " border-color: rgba(255,255,255,0.12); }\n";
    GtkCssProvider *provider = gtk_css_provider_new();
    gtk_css_provider_load_from_data(provider, css, -1);
    gtk_style_context_add_provider_for_display(display, GTK_STYLE_PROVIDER(provider),
                                               GTK_STYLE_PROVIDER_PRIORITY_APPLICATION);
    // Hands this function's reference to the display, which drops it when the display is
    // finalized.
    g_object_set_data_full(G_OBJECT(display), kKey, provider, g_object_unref);
}

void redrawNodeViews(GtkWidget *widget)
{
    std::unordered_set<GtkWidget *> seen;
    redrawNodeViews(widget, seen);
}

} // namespace ferro
