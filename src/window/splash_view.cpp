#include "splash_view.h"

#include <nlohmann/json.hpp>

#include <cmath>

#include "app_paths.h"
#include "debug_logger.h"
#include "laravel_bridge.h"
#include "notification_center.h"

namespace ferro {

std::optional<std::string> launchImagePath()
{
    if (auto path = AppPaths::bundleResource("LaunchImage", "png")) {
        return path;
    }
    return AppPaths::bundleResource("launch", "png");
}

GtkWidget *splashView()
{
    GtkWidget *overlay = gtk_overlay_new();
    gtk_widget_add_css_class(overlay, "ferro-splash");
    gtk_widget_set_overflow(overlay, GTK_OVERFLOW_HIDDEN);
    gtk_widget_set_hexpand(overlay, TRUE);
    gtk_widget_set_vexpand(overlay, TRUE);

    GtkWidget *white = gtk_box_new(GTK_ORIENTATION_VERTICAL, 0);
    gtk_widget_set_hexpand(white, TRUE);
    gtk_widget_set_vexpand(white, TRUE);
    GtkCssProvider *css = gtk_css_provider_new();
    gtk_css_provider_load_from_data(css, "box.ferro-splash-white { background-color: #ffffff; }", -1);
    gtk_style_context_add_provider(gtk_widget_get_style_context(white), GTK_STYLE_PROVIDER(css),
                                   GTK_STYLE_PROVIDER_PRIORITY_APPLICATION);
    g_object_unref(css);
    gtk_widget_add_css_class(white, "ferro-splash-white");
    gtk_overlay_set_child(GTK_OVERLAY(overlay), white);

    if (auto image = launchImagePath()) {
        GtkWidget *picture = gtk_picture_new_for_filename(image->c_str());
        gtk_picture_set_content_fit(GTK_PICTURE(picture), GTK_CONTENT_FIT_COVER);
        gtk_picture_set_can_shrink(GTK_PICTURE(picture), TRUE);
        gtk_widget_set_hexpand(picture, TRUE);
        gtk_widget_set_vexpand(picture, TRUE);
        gtk_widget_set_overflow(picture, GTK_OVERFLOW_HIDDEN);
        gtk_overlay_add_overlay(GTK_OVERLAY(overlay), picture);
        gtk_overlay_set_clip_overlay(GTK_OVERLAY(overlay), picture, TRUE);
    }
    // The splash only shows; it takes no input from the window beneath.
    gtk_widget_set_can_target(overlay, FALSE);
    return overlay;
}

void escapeHatchFired()
{
    DebugLogger::shared().log("🖐️ 3-finger swipe-right → LarkEscapeHatch");
    NotificationCenter::defaultCenter().post(kEscapeHatchNotification);
}

void shakeDetected()
{
    LaravelBridge &bridge = LaravelBridge::shared();
    if (bridge.send) {
        bridge.send(kShakeDetectedEvent, nlohmann::json::object());
    }
}

namespace {

void installOnWindow(GtkWidget *placement)
{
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
                         if (vx > 0 && std::fabs(vx) > std::fabs(vy)) {
                             escapeHatchFired();
                         }
                     }),
                     nullptr);
    gtk_widget_add_controller(GTK_WIDGET(root), GTK_EVENT_CONTROLLER(swipe));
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
