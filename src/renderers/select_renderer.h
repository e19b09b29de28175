// The "select" element: an optional caption over a box showing the chosen
// option (or the placeholder) with a chevron; the box is a menu button whose
// popover lists the "options" as plain buttons, so a value outside the
// options and no value at all can be shown, and choosing the option that
// is already shown reports it again.
#pragma once

#include <memory>
#include <vector>

#include "node_renderer.h"

namespace ferro {

std::unique_ptr<NodeContent> makeSelectContent(const FerroUINode &node);

// The parts of a select's content widget, or null.
GtkWidget *selectMenuButtonOf(GtkWidget *contentWidget);
GtkWidget *selectShownLabelOf(GtkWidget *contentWidget);
// The entries of its popover, in option order.
std::vector<GtkWidget *> selectEntriesOf(GtkWidget *contentWidget);

} // namespace ferro
