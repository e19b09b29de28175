// Opacity fades of the window's layers (the splash, the web view).
#pragma once

#include <gtk/gtk.h>

#include <functional>

namespace ferro {

// Fades a widget's opacity to 'target' over 'ms' with an ease-in-out curve
// on the widget's frame clock (at once when it is not mapped).
void fadeWidget(GtkWidget *widget, double target, int ms, std::function<void()> done = {});

} // namespace ferro
