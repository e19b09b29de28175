/*
 * Watches raw pointer and touch events on a screen's widget and clears the root's focus when a tap
 * ends outside editable text. A press records the current focus and starts the tap machine, motion
 * feeds it, and the release decides by comparing old focus, new focus and the widget under the
 * pointer. The state lives as long as the signal connection that carries it.
 */
#include "keyboard_dismissal.h"

#include "click_handlers.h"
#include "gesture_machine.h"
#include "interaction_clock.h"

namespace ferro {

namespace {

// Walks up the parents, so focus or a hit on an inner part of a text field counts as the field.
// Null, as when nothing was picked, gives false.
bool isEditable(GtkWidget *w)
{
    for (; w; w = gtk_widget_get_parent(w)) {
        if (GTK_IS_EDITABLE(w) || GTK_IS_TEXT_VIEW(w)) {
            return true;
        }
    }
    return false;
}

// The keyboard-dismissing tap of one screen.
struct KeyboardDismissal {
    TapMachine machine{TapConfig{.tap = true}};
    GtkWidget *focusAtPress = nullptr; // only compared, never used
    bool pressed = false;

    void handle(GtkWidget *widget, GdkEvent *event)
    {
        GtkRoot *root = gtk_widget_get_root(widget);
        if (!root) {
            return;
        }
        double ex = 0, ey = 0;
        gdk_event_get_position(event, &ex, &ey);
        const TouchPoint at{ex, ey};
        switch (gdk_event_get_event_type(event)) {
        case GDK_BUTTON_PRESS:
        case GDK_TOUCH_BEGIN:
            if (gdk_event_get_event_type(event) == GDK_BUTTON_PRESS &&
                gdk_button_event_get_button(event) != GDK_BUTTON_PRIMARY) {
                return;
            }
            pressed = true;
            // The capture phase comes before the field's own handling of the press, so this is the
            // focus from before the tap.
            focusAtPress = gtk_root_get_focus(root);
            machine.press(at, interactionNow());
            break;
        case GDK_MOTION_NOTIFY:
        case GDK_TOUCH_UPDATE:
            if (pressed) {
                machine.motion(at, interactionNow());
            }
            break;
        case GDK_BUTTON_RELEASE:
        case GDK_TOUCH_END: {
            // A secondary-button press never sets pressed, so its release ends here and cannot
            // dismiss.
            if (!pressed) {
                return;
            }
            pressed = false;
            if (machine.release(at, interactionNow()).empty()) {
                return;
            }
            GtkWidget *focus = gtk_root_get_focus(root);
            if (!focus || !isEditable(focus)) {
                return; // no text editing to end
            }
            // Event positions count from the surface, picking from the root widget, so the offset
            // between them comes off: 120 with an offset of 20 picks at 100.
            double sx = 0, sy = 0;
            gtk_native_get_surface_transform(GTK_NATIVE(root), &sx, &sy);
            GtkWidget *hit = gtk_widget_pick(GTK_WIDGET(root), ex - sx, ey - sy, GTK_PICK_DEFAULT);
            const bool focusedByThisTap = focus != focusAtPress;
            if (dismissesKeyboard(isEditable(hit), focusedByThisTap)) {
                gtk_root_set_focus(root, nullptr);
            }
            break;
        }
        case GDK_TOUCH_CANCEL:
        case GDK_GRAB_BROKEN:
            pressed = false;
            machine.cancel();
            break;
        default:
            break;
        }
    }
};

} // namespace

void dismissesKeyboardOnTap(GtkWidget *widget)
{
    // Owned by the signal closure below, whose destroy notify deletes it.
    auto *state = new KeyboardDismissal;
    GtkEventController *legacy = gtk_event_controller_legacy_new();
    // Capture phase, never handled: the content's own gestures still get
    // every tap.
    gtk_event_controller_set_propagation_phase(legacy, GTK_PHASE_CAPTURE);
    g_signal_connect_data(
        legacy, "event", G_CALLBACK(+[](GtkEventControllerLegacy *c, GdkEvent *event, gpointer data) {
            static_cast<KeyboardDismissal *>(data)->handle(gtk_event_controller_get_widget(GTK_EVENT_CONTROLLER(c)),
                                                           event);
            return gboolean(GDK_EVENT_PROPAGATE);
        }),
        state, [](gpointer data, GClosure *) { delete static_cast<KeyboardDismissal *>(data); }, GConnectFlags(0));
    gtk_widget_add_controller(widget, legacy);
}

} // namespace ferro
