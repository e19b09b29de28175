// The widget that draws a text node: one Pango layout per leaf, made on the
// Pango context of the window it is in (shared by all its leaves, and kept
// in step by GTK with the desktop's font settings), wrapping at words and
// then characters as a wrapping label does. It measures each width once:
// the unwrapped layout gives the natural width and the height at any width
// at or past it, and a narrower width's height is kept for the next ask.
// It draws what a wrapping GtkLabel draws with the same text, attributes,
// alignment and line limit; it is not selectable (a selectable text uses a
// label). Main thread.
#pragma once

#include <gtk/gtk.h>

#include <string_view>

namespace ferro {

GtkWidget *textLeafNew();
bool isTextLeaf(GtkWidget *widget);

// 'align': 0 leading, 1 centre, 2 trailing; 'maxLines' 0 for none, else the
// last line is cut at its end with an ellipsis. The list is referenced.
void textLeafSet(GtkWidget *leaf, std::string_view text, PangoAttrList *attrs, int align, int maxLines);

// What a text node's widget shows, for a leaf or a label.
const char *textLeafText(GtkWidget *widget);
PangoAttrList *textLeafAttributes(GtkWidget *widget);
float textLeafXAlign(GtkWidget *widget);
int textLeafLines(GtkWidget *widget); // -1 for no limit, as a label says
PangoEllipsizeMode textLeafEllipsize(GtkWidget *widget);
// The layout as drawn at the widget's width.
PangoLayout *textLeafLayout(GtkWidget *widget);

} // namespace ferro
