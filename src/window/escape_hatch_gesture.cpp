/*
 * Recognises a three-finger swipe that goes mainly to the right and answers it with a log line and
 * a notification. The gesture sits on the window above the given widget, added at once or when the
 * widget is realized.
 */
#include "escape_hatch_gesture.h"

#include <cmath>

#include "debug_logger.h"
#include "notification_center.h"

namespace ferro {

void escapeHatchFired()
{
    DebugLogger::shared().log("🖐️ 3-finger swipe-right → LarkEscapeHatch");
    NotificationCenter::defaultCenter().post(kEscapeHatchNotification);
}

namespace {

void installOnWindow(GtkWidget *placement)
{
    // A widget can be realized more than once; this mark keeps a second gesture from being added.
    if (g_object_get_data(G_OBJECT(placement), "ferro-escape-hatch")) {
        return;
    }
    GtkRoot *root = gtk_widget_get_root(placement);
    if (!root) {
        return; // a later realize tries again
    }
    GtkGesture *swipe = GTK_GESTURE(g_object_new(GTK_TYPE_GESTURE_SWIPE, "n-points", 3, nullptr));
    gtk_gesture_single_set_touch_only(GTK_GESTURE_SINGLE(swipe), FALSE);
    // Capture phase, never claimed: the touches still reach every view.
    gtk_event_controller_set_propagation_phase(GTK_EVENT_CONTROLLER(swipe), GTK_PHASE_CAPTURE);
    g_signal_connect(swipe, "swipe", G_CALLBACK(+[](GtkGestureSwipe *, double vx, double vy, gpointer) {
                         // The speed to the right has to outweigh the vertical one: 300 across and
                         // -200 down fires, 200 and -300 does not.
                         if (vx > 0 && std::fabs(vx) > std::fabs(vy)) {
                             escapeHatchFired();
                         }
                     }),
                     nullptr);
    gtk_widget_add_controller(GTK_WIDGET(root), GTK_EVENT_CONTROLLER(swipe));
    // Holds no reference, since the window owns the controller.
    g_object_set_data(G_OBJECT(placement), "ferro-escape-hatch", swipe);
}

} // namespace

void installEscapeHatchGesture(GtkWidget *placement)
{
    if (gtk_widget_get_root(placement)) {
        installOnWindow(placement);
        return;
    }
    g_signal_connect(placement, "realize", G_CALLBACK(+[](GtkWidget *w, gpointer) { installOnWindow(w); }), nullptr);
}

} // namespace ferro
