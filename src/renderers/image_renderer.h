// The "image" element: a picture from the app's files, a data: URL or the
// web, fitted into or filling the node's frame, its fitted rectangle
// rounded by the style's corner radius (fit only), "alt" as its
// accessible label. While a download runs it shows a spinner; a source that
// fails draws nothing and is neither logged nor reported. Main thread.
#pragma once

#include <gtk/gtk.h>

#include <memory>
#include <string>

#include "node_renderer.h"

namespace ferro {

std::unique_ptr<NodeContent> makeImageContent(const FerroUINode &node);
// The same picture drawing nothing while it loads, for holders that draw a
// placeholder of their own under it (a list item's avatar).
std::unique_ptr<NodeContent> makeImageContentWithoutSpinner(const FerroUINode &node);

// What an image widget shows, for tests.
enum class ImagePhase { empty, loading, loaded, failed };
ImagePhase imageWidgetPhase(GtkWidget *widget);
// The spinner shown while a download runs (a child of the image widget).
GtkWidget *imageWidgetSpinner(GtkWidget *widget);
// Why the last load failed (the source and the reason; "" when it did not).
std::string imageWidgetFailure(GtkWidget *widget);
// The accessible label last set ("" = hidden from assistive technologies).
std::string imageWidgetAccessibleLabel(GtkWidget *widget);

} // namespace ferro
