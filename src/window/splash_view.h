// Three small pieces of the app window: the splash (white under the bundle's
// launch picture, which covers the window and is cut where it overflows),
// the escape hatch (a three-finger swipe to the right, or its keyboard
// shortcut: a debug-log line and the "LarkEscapeHatch" notification), and
// the shake (its keyboard shortcut sends the shake event to PHP).
#pragma once

#include <gtk/gtk.h>

#include <optional>
#include <string>

namespace ferro {

inline constexpr const char *kShakeDetectedEvent = "Ferro\\Mobile\\Events\\Motion\\ShakeDetected";
inline constexpr const char *kEscapeHatchNotification = "LarkEscapeHatch";

// The bundle's launch picture: LaunchImage.png, else launch.png.
std::optional<std::string> launchImagePath();

GtkWidget *splashView();

// Installs the swipe on the window of 'placement' once it has one (once per
// placement); the swipe never claims the touches, so they reach the views.
void installEscapeHatchGesture(GtkWidget *placement);

// What a recognised swipe (or its shortcut) does.
void escapeHatchFired();
// What a finished shake (or its shortcut) does: the shake event with an
// empty payload through LaravelBridge.send, when send is set.
void shakeDetected();

} // namespace ferro
