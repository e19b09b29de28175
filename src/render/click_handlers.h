// A node's touch callbacks on its widget: tap, double tap, long press
// (0.5 s held within 10 px), press down and press up, each reported to PHP
// through the element event writers with the callback id PHP gave and the
// node's id. Taps take the press (the innermost node with a tap wins, and a
// child button beats them); press down and up only watch it, so they run
// alongside whatever takes it (press_down_up.h). Main thread.
#pragma once

#include <gtk/gtk.h>

#include <cstdint>
#include <optional>

#include "node_model.h"

namespace ferro {

struct ClickIds {
    uint32_t node = 0;
    uint32_t tap = 0;       // the node's onPress
    uint32_t doubleTap = 0; // "on_double_tap"
    uint32_t longPress = 0; // the node's onLongPress
    uint32_t pressDown = 0; // "on_press_down"
    uint32_t pressUp = 0;   // "on_press_up"

    static ClickIds of(const FerroUINode &node);
    bool any() const { return tap || doubleTap || longPress || pressDown || pressUp; }
};

// The handlers the node widget itself attaches. A button drawn by its
// renderer ('drawnByRenderer': its content is on screen) sends its node's
// press itself, so the node widget adds no tap of its own there: one tap
// sends one press.
ClickIds nodeLevelClickIds(const FerroUINode &node, bool drawnByRenderer);

// Which writers the events take: the node gesture modifier calls the element
// bridge's, the renderers' click handlers the UI bridge's forwarders (the
// same frames either way).
enum class EventRoad { ElementBridge, UIBridge };

// Attaches (or, for ids all 0, removes) the handlers of 'ids' on 'widget';
// calling it again with new ids replaces them, a press in progress kept.
void attachClickHandlers(GtkWidget *widget, const ClickIds &ids, EventRoad road);

// For renderers that draw a node's touchable content themselves (icons,
// list items).
inline void applyClickHandlers(GtkWidget *widget, const FerroUINode &node)
{
    attachClickHandlers(widget, ClickIds::of(node), EventRoad::UIBridge);
}

// Fills the gesture and text-selection slots of the node modifier chain;
// once, before trees are mounted.
void installGestureModifiers();

} // namespace ferro
