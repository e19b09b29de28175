// The escape hatch: a three-finger swipe to the right (or its keyboard
// shortcut) writes a debug-log line and posts the "LarkEscapeHatch"
// notification.
#pragma once

#include <gtk/gtk.h>

namespace ferro {

inline constexpr const char *kEscapeHatchNotification = "LarkEscapeHatch";

// Installs the swipe on the window of 'placement' once it has one (once per
// placement); the swipe never claims the touches, so they reach the views.
void installEscapeHatchGesture(GtkWidget *placement);

// What a recognised swipe (or its shortcut) does.
void escapeHatchFired();

} // namespace ferro
