/*
 * A GtkWidget subclass that passes measuring, allocation and drawing on to the owner it is bound
 * to, and does without one when the owner is null. Binding stores the owner and the key, while
 * listCellShow swaps the child and asks for a new size. The cell keeps a plain pointer to its
 * owner, so an owner that goes away must first be taken off its cells with listCellSetOwner or
 * listCellBind.
 */
#include "list_cell.h"

#include <algorithm>

G_DECLARE_FINAL_TYPE(FerroListCell, ferro_list_cell, FERRO, LIST_CELL, GtkWidget)
struct _FerroListCell {
    GtkWidget parent_instance;
    ferro::ListCellOwner *owner; // set while bound
    guint64 key;
};
G_DEFINE_TYPE(FerroListCell, ferro_list_cell, GTK_TYPE_WIDGET)

static void cellMeasure(GtkWidget *widget, GtkOrientation orientation, int forSize, int *minimum, int *natural,
                        int *minBaseline, int *natBaseline)
{
    auto *cell = FERRO_LIST_CELL(widget);
    *minBaseline = *natBaseline = -1;
    *minimum = *natural = 0;
    // Without an owner the sizes stay 0 here, and the height is then raised to 1.
    if (cell->owner) {
        cell->owner->cellMeasure(widget, orientation, forSize, minimum, natural);
    }
    if (orientation == GTK_ORIENTATION_VERTICAL) {
        // GtkListView needs rows of some height to place them.
        *minimum = std::max(1, *minimum);
        *natural = std::max(*minimum, *natural);
    }
}

static void cellAllocate(GtkWidget *widget, int width, int height, int)
{
    auto *cell = FERRO_LIST_CELL(widget);
    if (cell->owner) {
        cell->owner->cellAllocate(widget, width, height);
    }
}

static void cellSnapshot(GtkWidget *widget, GtkSnapshot *snapshot)
{
    auto *cell = FERRO_LIST_CELL(widget);
    if (cell->owner) {
        cell->owner->cellSnapshot(widget, snapshot);
    }
}

static void cellDispose(GObject *object)
{
    // Dispose can run more than once; the second time there is no child left to unparent.
    if (GtkWidget *child = gtk_widget_get_first_child(GTK_WIDGET(object))) {
        gtk_widget_unparent(child);
    }
    G_OBJECT_CLASS(ferro_list_cell_parent_class)->dispose(object);
}

static void ferro_list_cell_class_init(FerroListCellClass *klass)
{
    G_OBJECT_CLASS(klass)->dispose = cellDispose;
    GtkWidgetClass *w = GTK_WIDGET_CLASS(klass);
    w->measure = cellMeasure;
    w->size_allocate = cellAllocate;
    w->snapshot = cellSnapshot;
}

static void ferro_list_cell_init(FerroListCell *cell)
{
    cell->owner = nullptr;
    cell->key = 0;
}

namespace ferro {

GtkWidget *listCellNew() { return GTK_WIDGET(g_object_new(ferro_list_cell_get_type(), nullptr)); }

void listCellBind(GtkWidget *cell, ListCellOwner *owner, uint64_t key)
{
    auto *c = FERRO_LIST_CELL(cell);
    c->owner = owner;
    c->key = key;
}

void listCellSetOwner(GtkWidget *cell, ListCellOwner *owner) { FERRO_LIST_CELL(cell)->owner = owner; }

uint64_t listCellKey(GtkWidget *cell) { return FERRO_LIST_CELL(cell)->key; }

void listCellShow(GtkWidget *cell, GtkWidget *child)
{
    GtkWidget *current = gtk_widget_get_first_child(cell);
    // Showing the same child again costs no new layout.
    if (current == child) {
        return;
    }
    if (current) {
        gtk_widget_unparent(current);
    }
    if (child) {
        // gtk_widget_set_parent takes only a widget that has no parent, so the child leaves its
        // old cell first.
        if (gtk_widget_get_parent(child)) {
            gtk_widget_unparent(child);
        }
        gtk_widget_set_parent(child, cell);
    }
    gtk_widget_queue_resize(cell);
}

bool isListCell(GtkWidget *widget) { return FERRO_IS_LIST_CELL(widget); }

} // namespace ferro
