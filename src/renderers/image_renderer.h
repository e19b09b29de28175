// The "image" element: a picture from the app's files, a data: URL or the
// web, fitted into or filling the node's frame, its fitted rectangle
// rounded by the style's corner radius (fit only), "alt" as its
// accessible label. While a download runs it shows a spinner; a source that
// fails draws nothing. Main thread.
#pragma once

#include <gtk/gtk.h>

#include <memory>
#include <string>

#include "node_renderer.h"

namespace ferro {

std::unique_ptr<NodeContent> makeImageContent(const FerroUINode &node);

// What an image widget shows, for tests.
enum class ImagePhase { empty, loading, loaded, failed };
ImagePhase imageWidgetPhase(GtkWidget *widget);
// The spinner shown while a download runs (a child of the image widget).
GtkWidget *imageWidgetSpinner(GtkWidget *widget);
// The accessible label last set ("" = hidden from assistive technologies).
std::string imageWidgetAccessibleLabel(GtkWidget *widget);

} // namespace ferro
