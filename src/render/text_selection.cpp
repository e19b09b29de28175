#include "text_selection.h"

#include "node_widget.h"

namespace ferro {

namespace {

void applySelection(GtkWidget *widget, bool on)
{
    for (GtkWidget *c = gtk_widget_get_first_child(widget); c; c = gtk_widget_get_next_sibling(c)) {
        if (NodeView *v = nodeViewOf(c); v && v->node()->props.has("selectable")) {
            continue; // sets its own
        }
        if (GTK_IS_LABEL(c)) {
            gtk_label_set_selectable(GTK_LABEL(c), on);
        }
        applySelection(c, on);
    }
}

} // namespace

void syncTextSelection(NodeView &view)
{
    const GenericProps &props = view.node()->props;
    if (props.has("selectable")) {
        applySelection(nodeViewWidget(view), props.getInt("selectable", 0) == 1);
    }
}

std::optional<bool> textSelectionFor(GtkWidget *widget)
{
    for (GtkWidget *w = widget; w; w = gtk_widget_get_parent(w)) {
        if (NodeView *v = nodeViewOf(w); v && v->node()->props.has("selectable")) {
            return v->node()->props.getInt("selectable", 0) == 1;
        }
    }
    return std::nullopt;
}

} // namespace ferro
