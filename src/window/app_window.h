// The app window on a GtkApplication: the root view under the splash. The
// root view is built once the app state says the app is ready to load; the
// splash fades out (0.3 s) once the app is initialised (the first shown web
// page or platform screen). Also the app's shell shortcuts:
//
//   app.quit         Ctrl+Q        quits the app
//   window.close     Ctrl+W        closes the window (the app's: ends it)
//   app.shake        Ctrl+Shift+Z  the shake (there is no motion sensor)
//   app.escape-hatch Ctrl+Shift+E  the three-finger swipe to the right
//
// The window's title is the application name (g_get_application_name()).
// The app.* actions are GActions of the application, so they can also be
// activated over D-Bus (org.gtk.Actions).
//
// Without a display to look at, the window can save what it first showed:
// FERROVANE_SCREENSHOT=<file.png> (or "1" for <data root>/first-page.png)
// saves the window as PNG once the first page is shown and the splash has
// gone, and prints where; FERROVANE_SCREENSHOT_QUIT=1 then ends the app. A
// first page that never shows is saved as the window is after 60 s.
#pragma once

#include <gtk/gtk.h>

#include <chrono>
#include <functional>
#include <optional>
#include <string>

namespace ferro {

struct AppWindowOptions {
    std::optional<std::string> screenshotPath;
    bool quitAfterScreenshot = false;
    std::chrono::milliseconds screenshotTimeout{60000};

    static AppWindowOptions fromEnvironment();
};

// The screenshot's default place: <data root>/first-page.png.
std::string defaultScreenshotPath();

// Adds the shell's actions and their accelerators to the application (once).
void installShellActions(GtkApplication *app);

// Builds and presents the window. Call from the application's "activate".
GtkWindow *createAppWindow(GtkApplication *app, const AppWindowOptions &options = AppWindowOptions::fromEnvironment());

// The widgets of a window made here (for tests): its root view, once built,
// and its splash while it shows.
GtkWidget *appWindowContentView(GtkWindow *window);
GtkWidget *appWindowSplash(GtkWindow *window);

// Renders the window as it is on screen now and writes it as PNG; 'done'
// gets the outcome (an error text on failure) on the main thread. GTK's own
// render of a window leaves out what the web view draws, so the web view's
// picture is laid in at its place, and the splash, while it shows, over it.
void saveWindowScreenshot(GtkWindow *window, const std::string &path,
                          std::function<void(bool saved, const std::string &error)> done);

} // namespace ferro
