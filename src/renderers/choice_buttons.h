// Plain buttons the selection controls are made of (segments, radios,
// tabs, chips, menu entries): every click reaches the control, the
// selected item's too, which grouped toggle buttons would swallow. The
// accessible role is given when the button is made.
#pragma once

#include <gtk/gtk.h>

#include <functional>
#include <string>

namespace ferro {

// A flat button with 'role' whose clicks call 'clicked' (kept with the
// button, freed with it). Floating reference.
GtkWidget *choiceButtonNew(GtkAccessibleRole role, std::function<void()> clicked);

// A label for a control, plain text (no markup).
GtkWidget *plainLabelNew(const std::string &text);

// Removes every child of a GtkBox.
void clearBox(GtkWidget *box);

// Clicks a button as a pointer click does (tests and keyboard paths).
void activateChoice(GtkWidget *button);

} // namespace ferro
