// The cell GTK's list views hold a line in: a widget of at most one child
// (a row, a header or a footer) whose size, placement and drawing the list
// that bound it decides.
#pragma once

#include <gtk/gtk.h>

#include <cstdint>

namespace ferro {

// What decides a bound cell's size and drawing.
class ListCellOwner {
public:
    // 'minimum' and 'natural' come in as 0; a cell ends up at least 1 tall
    // whatever the owner says, as GtkListView cannot place a row of none.
    virtual void cellMeasure(GtkWidget *cell, GtkOrientation o, int forSize, int *minimum, int *natural) = 0;
    virtual void cellAllocate(GtkWidget *cell, int width, int height) = 0;
    virtual void cellSnapshot(GtkWidget *cell, GtkSnapshot *snapshot) = 0;

protected:
    ~ListCellOwner() = default;
};

// A new cell with no owner: 1 tall, drawing nothing. Its child goes with it.
GtkWidget *listCellNew();
// Hands the cell to 'owner' (nullptr: none) and names the line it shows.
void listCellBind(GtkWidget *cell, ListCellOwner *owner, uint64_t key);
void listCellSetOwner(GtkWidget *cell, ListCellOwner *owner);
uint64_t listCellKey(GtkWidget *cell);
// Makes 'child' (null: none) the cell's one child, taking it from any other
// parent; the cell is sized again when its child changed.
void listCellShow(GtkWidget *cell, GtkWidget *child);
bool isListCell(GtkWidget *widget);

} // namespace ferro
