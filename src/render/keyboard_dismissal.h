// The keyboard-dismissing tap of a screen: a tap ends text editing, except
// a tap on the text field itself or the tap that focused it. Main thread.
#pragma once

#include <gtk/gtk.h>

namespace ferro {

// Attaches the keyboard-dismissing tap to a screen's widget.
void dismissesKeyboardOnTap(GtkWidget *widget);

} // namespace ferro
