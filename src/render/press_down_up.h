// A node's press down and press up callbacks on its widget: they watch the
// press (PressWatch) and never take it, so they run alongside whatever
// does; each press reports down once and up once. Main thread.
#pragma once

#include <gtk/gtk.h>

#include "click_handlers.h"
#include "gesture_machine.h"

namespace ferro {

class PressDownUp {
public:
    explicit PressDownUp(GtkWidget *widget) : widget_(widget) {}

    // The callbacks become those of 'ids' ('old' the ones they replace).
    void set(const ClickIds &ids, const ClickIds &old);

private:
    // Down and up always take the element bridge's writer.
    static void send(uint32_t callback, uint32_t node);

    GtkWidget *widget_;
    ClickIds ids_;
    PressPairing pairing_;
};

} // namespace ferro
