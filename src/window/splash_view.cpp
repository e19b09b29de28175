/*
 * Builds the splash as a GTK overlay: a white box fills it, and the bundle's launch picture, if
 * one is found, lies over that box. splashView() asks launchImagePath() for the file and keeps no
 * state, so each call gives a new widget.
 */
#include "splash_view.h"

#include "app_paths.h"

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
    // The provider is added to this one box's style context, which takes its own reference, so the
    // rule reaches no other widget.
    gtk_style_context_add_provider(gtk_widget_get_style_context(white), GTK_STYLE_PROVIDER(css),
                                   GTK_STYLE_PROVIDER_PRIORITY_APPLICATION);
    g_object_unref(css);
    gtk_widget_add_css_class(white, "ferro-splash-white");
    gtk_overlay_set_child(GTK_OVERLAY(overlay), white);

    if (auto image = launchImagePath()) {
        GtkWidget *picture = gtk_picture_new_for_filename(image->c_str());
        // Cover keeps the picture's proportions: a 100x100 picture in a 200x100 window is drawn at
        // 200x200 and loses 100 in height.
        gtk_picture_set_content_fit(GTK_PICTURE(picture), GTK_CONTENT_FIT_COVER);
        // Lets the picture take less room than its own size, as in a window smaller than the
        // image.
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

} // namespace ferro
