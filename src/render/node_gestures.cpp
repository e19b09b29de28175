#include "node_gestures.h"

#include <gtk/gtk.h>

#include <mutex>

#include "node_modifiers.h"
#include "node_widget.h"
#include "ui_bridge.h"

namespace ferro {

namespace {

constexpr const char *kTapKey = "ferro-tap";

void onPressed(GtkGestureClick *gesture, int, double, double, gpointer)
{
    // Claimed at once, so that a pressable ancestor does not also take it.
    gtk_gesture_set_state(GTK_GESTURE(gesture), GTK_EVENT_SEQUENCE_CLAIMED);
}

// Every release is a tap: a second click within the double-click time
// counts as a press of its own (GTK numbers it 2), as a quick second tap is.
void onReleased(GtkGestureClick *gesture, int, double x, double y, gpointer)
{
    GtkWidget *widget = gtk_event_controller_get_widget(GTK_EVENT_CONTROLLER(gesture));
    NodeView *view = nodeViewOf(widget);
    if (!view || !gtk_widget_contains(widget, x, y)) {
        return;
    }
    // The node on show now: a republish may have changed its callback id.
    const FerroUINode &node = *view->node();
    if (node.onPress != 0) {
        FerroUIBridge::sendPressEvent(node.onPress, node.id);
    }
}

// One click gesture per node widget, added the first time its node has a
// press id; the handler reads the id of the node it shows then.
void attachTap(NodeView &view)
{
    if (view.node()->onPress == 0) {
        return;
    }
    GtkWidget *widget = nodeViewWidget(view);
    if (g_object_get_data(G_OBJECT(widget), kTapKey)) {
        return;
    }
    GtkGesture *click = gtk_gesture_click_new();
    gtk_gesture_single_set_button(GTK_GESTURE_SINGLE(click), GDK_BUTTON_PRIMARY);
    g_signal_connect(click, "pressed", G_CALLBACK(onPressed), nullptr);
    g_signal_connect(click, "released", G_CALLBACK(onReleased), nullptr);
    gtk_widget_add_controller(widget, GTK_EVENT_CONTROLLER(click));
    g_object_set_data(G_OBJECT(widget), kTapKey, click);
}

} // namespace

void installNodeGestures()
{
    static std::once_flag once;
    std::call_once(once, [] {
        NodeModifierHooks hooks;
        hooks.mounted = attachTap;
        hooks.updated = attachTap;
        setNodeModifier(ModifierSlot::Gesture, std::move(hooks));
    });
}

} // namespace ferro
