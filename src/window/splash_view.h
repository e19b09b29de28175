// The splash: white under the bundle's launch picture, which covers the
// window and is cut where it overflows.
#pragma once

#include <gtk/gtk.h>

#include <optional>
#include <string>

namespace ferro {

// The bundle's launch picture: LaunchImage.png, else launch.png.
std::optional<std::string> launchImagePath();

GtkWidget *splashView();

} // namespace ferro
