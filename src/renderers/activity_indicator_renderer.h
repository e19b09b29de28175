// The "activity_indicator" element: a spinning GtkSpinner tinted with the
// node's colour or the theme's primary, scaled 0.7 / 1 / 1.5 about its
// centre while drawing, so its layout size is the same for every size.
#pragma once

#include <memory>

#include "node_renderer.h"

namespace ferro {

std::unique_ptr<NodeContent> makeActivityIndicatorContent(const FerroUINode &node);

double activityIndicatorScale(const std::string &size);

// The spinner inside an indicator's content widget, or null.
GtkWidget *spinnerOf(GtkWidget *contentWidget);

} // namespace ferro
