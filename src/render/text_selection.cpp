#include "text_selection.h"

#include "node_widget.h"

namespace ferro {

namespace {

// Marks a node widget whose setting reached its labels, so that dropping
// the key later gives them back what surrounds the node.
constexpr const char *kSetKey = "ferro-text-selection-set";
constexpr const char *kHandlerKey = "ferro-text-selection-handler";

void applySelection(GtkWidget *widget, bool on)
{
    for (GtkWidget *c = gtk_widget_get_first_child(widget); c; c = gtk_widget_get_next_sibling(c)) {
        if (NodeView *v = nodeViewOf(c); v && v->node()->props.has("selectable")) {
            continue; // sets its own
        }
        // A widget with a handler (a text's leaf, or the label it swaps in)
        // leaves the choice to its owner.
        if (auto *apply = static_cast<std::function<void(bool)> *>(g_object_get_data(G_OBJECT(c), kHandlerKey))) {
            (*apply)(on);
            continue;
        }
        if (GTK_IS_LABEL(c)) {
            gtk_label_set_selectable(GTK_LABEL(c), on);
        }
        applySelection(c, on);
    }
}

// The setting of the nearest node widget above 'widget' that has one;
// texts are not selectable where none does.
bool surroundingSelection(GtkWidget *widget)
{
    for (GtkWidget *w = gtk_widget_get_parent(widget); w; w = gtk_widget_get_parent(w)) {
        if (NodeView *v = nodeViewOf(w); v && v->node()->props.has("selectable")) {
            return v->node()->props.getInt("selectable", 0) == 1;
        }
    }
    return false;
}

} // namespace

void syncTextSelection(NodeView &view)
{
    GtkWidget *widget = nodeViewWidget(view);
    const GenericProps &props = view.node()->props;
    if (props.has("selectable")) {
        applySelection(widget, props.getInt("selectable", 0) == 1);
        g_object_set_data(G_OBJECT(widget), kSetKey, GINT_TO_POINTER(1));
    } else if (g_object_get_data(G_OBJECT(widget), kSetKey)) {
        g_object_set_data(G_OBJECT(widget), kSetKey, nullptr);
        applySelection(widget, surroundingSelection(widget));
    }
}

void setTextSelectionHandler(GtkWidget *widget, std::function<void(bool)> apply)
{
    if (!apply) {
        g_object_set_data(G_OBJECT(widget), kHandlerKey, nullptr);
        return;
    }
    g_object_set_data_full(G_OBJECT(widget), kHandlerKey, new std::function<void(bool)>(std::move(apply)),
                           [](gpointer p) { delete static_cast<std::function<void(bool)> *>(p); });
}

} // namespace ferro
