// Press feedback: while a press lasts on a node with "press-scale",
// "press-opacity" or "press-translate-y", the whole node (background,
// border and shadow included) shrinks or grows about its centre, fades and
// moves, and springs back (response 0.22 s, damping 0.7) when the press
// ends, however it ends. It watches the press without taking it from the
// node's own gestures or a child's. Main thread.
#pragma once

#include <gtk/gtk.h>

#include <optional>

#include "gesture_machine.h"

namespace ferro {

// Fills the press-feedback slot of the node modifier chain; once.
void installPressFeedback();

// How a node widget's feedback stands now; none when the node has none.
struct PressFeedbackState {
    bool pressed = false;
    bool moving = false; // the spring has not come to rest
    PressLook look;
};
std::optional<PressFeedbackState> pressFeedbackOf(GtkWidget *nodeWidget);

} // namespace ferro
