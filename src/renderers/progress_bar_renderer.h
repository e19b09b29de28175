// The "progress_bar" element: a GtkProgressBar filled to the node's
// fraction (clamped to 0..1), or pulsing while "indeterminate"; tinted with
// the node's colour or the theme's primary. The pulse runs only while the
// bar is on screen and stops with it.
#pragma once

#include <memory>

#include "node_renderer.h"

namespace ferro {

std::unique_ptr<NodeContent> makeProgressBarContent(const FerroUINode &node);

// The clamped fraction a node shows (NaN shows empty).
double progressFraction(const FerroUINode &node);
// Whether the pulse of a progress bar's content widget is running.
bool progressBarPulsing(GtkWidget *contentWidget);

} // namespace ferro
