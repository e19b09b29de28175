/*
 * Builds the app's main window and can save a picture of its first page. The window starts with a
 * splash laid over an empty holder; one state flag puts the content into the holder and another
 * fades the splash out, whichever comes first. The end of that fade, an app that was already
 * initialised, or a time-out leads to the one screenshot a window takes. The picture is put
 * together from the window's own drawing, a separate snapshot of the web view and the overlay
 * layers, and its result goes to a callback. Per-window data hangs on the GtkWindow itself, and
 * delayed work holds a reference to the window and looks that data up again.
 */
#include "app_window.h"

#include <cstdlib>
#include <filesystem>
#include <memory>
#include <string_view>

#include "app_paths.h"
#include "app_state.h"
#include "console_log.h"
#include "content_view.h"
#include "escape_hatch_gesture.h"
#include "gobject_ref.h"
#include "main_queue.h"
#include "shake_detection.h"
#include "shared_webview.h"
#include "splash_view.h"
#include "widget_fade.h"

namespace ferro {

namespace {

constexpr int kDefaultWidth = 430;
constexpr int kDefaultHeight = 860;
// After the splash has gone, a few frames for the page to settle.
constexpr std::chrono::milliseconds kScreenshotSettle{400};

// Owned by the window, which deletes it through its object data. The widget pointers are borrowed
// from the widget tree: content is null until the app is ready to load, and splash is null when
// none was needed or once it has been removed.
struct WindowParts {
    GtkWidget *holder = nullptr;
    GtkWidget *content = nullptr;
    GtkWidget *splash = nullptr;
    AppWindowOptions options;
    Observable<bool>::Token ready = 0, initialized = 0;
    bool screenshotTaken = false;

    ~WindowParts()
    {
        // The observers hold a plain pointer to this object, so they must go with it; a later
        // state change would otherwise call into freed memory.
        AppState::shared().isReadyToLoad.unobserve(ready);
        AppState::shared().isInitialized.unobserve(initialized);
    }
};

WindowParts *partsOf(GtkWindow *window)
{
    // Null for a window that createAppWindow() did not set up. The name must match the one used
    // when the data is attached.
    return static_cast<WindowParts *>(g_object_get_data(G_OBJECT(window), "ferro-window-parts"));
}

void takeScreenshot(GtkWindow *window)
{
    WindowParts *parts = partsOf(window);
    if (!parts || parts->screenshotTaken || !parts->options.screenshotPath) {
        return;
    }
    // Set before the save begins, because the save may finish later and the time-out or the
    // splash's end could ask again meanwhile.
    parts->screenshotTaken = true;
    // The path and the quit flag are copied out of the parts, since the callback may run after the
    // window and its parts are gone. The application is held by a reference for the same reason.
    const std::string path = *parts->options.screenshotPath;
    const bool quit = parts->options.quitAfterScreenshot;
    GRef<GtkApplication> app = retainRef(gtk_window_get_application(window));
    saveWindowScreenshot(window, path, [path, quit, app](bool saved, const std::string &error) {
        if (saved) {
            consoleLog("📸 First page saved to " + path);
        } else {
            consoleLog("⚠️ First page not saved to " + path + ": " + error);
        }
        // Quits whether or not the picture was saved, so a failed write does not leave a run that
        // was meant to end still waiting.
        if (app && quit) {
            g_application_quit(G_APPLICATION(app.get()));
        }
    });
}

// Whether the window shows the web layer while its first page is still
// loading: a fall-back to the web view marks the app initialised (the
// splash leaves) before the page has come.
bool webPagePending(const WindowParts &parts)
{
    if (!parts.content || std::string_view(ContentView::visibleLayer(parts.content)) != "web") {
        return false;
    }
    auto coordinator = SharedWebView::shared().coordinator;
    // With no coordinator there is no load to wait for, so the page counts as not pending and the
    // picture is not held up.
    return coordinator && !coordinator->hasCompletedInitialLoad();
}

// Takes the picture once the web layer's first page has been shown (looking
// again every 'kScreenshotSettle', for as long as the screenshot time-out).
void takeScreenshotOfShownPage(GtkWindow *window, std::chrono::milliseconds waited)
{
    WindowParts *parts = partsOf(window);
    // 'waited' adds up the planned pauses and is not measured time. With a time-out of 1000 ms the
    // looks happen at 0, 400, 800 and 1200; the last is past the limit, so the picture is taken
    // even though the page is still loading.
    if (parts && !parts->screenshotTaken && webPagePending(*parts) && waited < parts->options.screenshotTimeout) {
        MainQueue::asyncAfter(kScreenshotSettle, [held = retainRef(window), waited] {
            takeScreenshotOfShownPage(held.get(), waited + kScreenshotSettle);
        });
        return;
    }
    takeScreenshot(window);
}

void scheduleScreenshot(GtkWindow *window)
{
    // The reference keeps the window alive until the timer fires. This first pause is not counted
    // in 'waited', which starts from zero.
    MainQueue::asyncAfter(kScreenshotSettle, [held = retainRef(window)] {
        takeScreenshotOfShownPage(held.get(), std::chrono::milliseconds(0));
    });
}

void showContent(WindowParts *parts)
{
    // Both the observer and the direct check in createAppWindow() may call this; the content is
    // created once and stays, even if the flag changes again.
    if (parts->content) {
        return;
    }
    parts->content = ContentView::create();
    gtk_box_append(GTK_BOX(parts->holder), parts->content);
}

void dismissSplash(GtkWindow *window, WindowParts *parts)
{
    if (!parts->splash) {
        return;
    }
    GtkWidget *splash = parts->splash;
    fadeWidget(splash, 0.0, int(AppState::kSplashFade.count()), [held = retainRef(window), splash] {
        // The pointer stays set while the fade runs, so a second notification can start a second
        // fade. Comparing it here lets only the first one to finish remove the splash and schedule
        // the picture.
        if (WindowParts *p = partsOf(held.get()); p && p->splash == splash) {
            GtkWidget *overlay = gtk_widget_get_parent(splash);
            gtk_overlay_remove_overlay(GTK_OVERLAY(overlay), splash);
            p->splash = nullptr;
            scheduleScreenshot(held.get());
        }
    });
}

} // namespace

AppWindowOptions AppWindowOptions::fromEnvironment()
{
    AppWindowOptions options;
    // Unset or empty means no picture, "1" means the default path, and anything else is taken as
    // the path itself.
    if (const char *shot = std::getenv("FERROVANE_SCREENSHOT"); shot && *shot) {
        options.screenshotPath = std::string(shot) == "1" ? defaultScreenshotPath() : std::string(shot);
    }
    if (const char *quit = std::getenv("FERROVANE_SCREENSHOT_QUIT"); quit && std::string(quit) == "1") {
        // Quitting is tied to the picture: without a screenshot path the flag stays off, as
        // nothing would ever set the quit in motion. The path must therefore be read first.
        options.quitAfterScreenshot = options.screenshotPath.has_value();
    }
    return options;
}

std::string defaultScreenshotPath() { return AppPaths::dataRoot() + "/first-page.png"; }

void installShellActions(GtkApplication *app)
{
    // Called for each window created, while the actions belong to the application. Finding "shake"
    // stands for the whole set having been installed.
    if (g_action_map_lookup_action(G_ACTION_MAP(app), "shake")) {
        return;
    }
    GSimpleAction *shake = g_simple_action_new("shake", nullptr);
    // The plus sign turns the captureless lambda into a plain function pointer, which the
    // G_CALLBACK cast needs.
    g_signal_connect(shake, "activate", G_CALLBACK(+[](GSimpleAction *, GVariant *, gpointer) { shakeDetected(); }),
                     nullptr);
    g_action_map_add_action(G_ACTION_MAP(app), G_ACTION(shake));
    // The action map holds its own reference, so the one from creation is given up here.
    g_object_unref(shake);

    GSimpleAction *hatch = g_simple_action_new("escape-hatch", nullptr);
    g_signal_connect(hatch, "activate", G_CALLBACK(+[](GSimpleAction *, GVariant *, gpointer) { escapeHatchFired(); }),
                     nullptr);
    g_action_map_add_action(G_ACTION_MAP(app), G_ACTION(hatch));
    g_object_unref(hatch);

    // GNOME's keys: Ctrl+Q quits the app, Ctrl+W closes the window it is
    // pressed in (GTK's own "window.close"; the main window's close ends the
    // app as its close button does).
    GSimpleAction *quit = g_simple_action_new("quit", nullptr);
    // The application comes in as the signal's user data without a reference; the action sits in
    // that same application's map.
    g_signal_connect(
        quit, "activate",
        G_CALLBACK(+[](GSimpleAction *, GVariant *, gpointer self) { g_application_quit(G_APPLICATION(self)); }), app);
    g_action_map_add_action(G_ACTION_MAP(app), G_ACTION(quit));
    g_object_unref(quit);
    // GTK reads the list up to the null entry, so it has to stay last.
    const char *quitKeys[] = {"<Control>q", nullptr};
    const char *closeKeys[] = {"<Control>w", nullptr};
    gtk_application_set_accels_for_action(app, "app.quit", quitKeys);
    gtk_application_set_accels_for_action(app, "window.close", closeKeys);

    const char *shakeKeys[] = {"<Control><Shift>z", nullptr};
    const char *hatchKeys[] = {"<Control><Shift>e", nullptr};
    gtk_application_set_accels_for_action(app, "app.shake", shakeKeys);
    gtk_application_set_accels_for_action(app, "app.escape-hatch", hatchKeys);
}

GtkWindow *createAppWindow(GtkApplication *app, const AppWindowOptions &options)
{
    installShellActions(app);
    GtkWidget *window = gtk_application_window_new(app);
    // The app's own name (the process's application name, set from the
    // bundle before the display opened).
    const char *title = g_get_application_name();
    gtk_window_set_title(GTK_WINDOW(window), title ? title : "Ferrovane");
    gtk_window_set_default_size(GTK_WINDOW(window), kDefaultWidth, kDefaultHeight);

    auto *parts = new WindowParts;
    parts->options = options;
    // From here the window owns the parts. Their destructor removes both observers, which is why
    // the lambdas below may capture 'parts' and 'win' as plain pointers.
    g_object_set_data_full(G_OBJECT(window), "ferro-window-parts", parts,
                           [](gpointer data) { delete static_cast<WindowParts *>(data); });

    GtkWidget *overlay = gtk_overlay_new();
    parts->holder = gtk_box_new(GTK_ORIENTATION_VERTICAL, 0);
    gtk_widget_set_hexpand(parts->holder, TRUE);
    gtk_widget_set_vexpand(parts->holder, TRUE);
    gtk_overlay_set_child(GTK_OVERLAY(overlay), parts->holder);
    gtk_window_set_child(GTK_WINDOW(window), overlay);

    AppState &state = AppState::shared();
    // A window opened after the app was initialised gets no splash, and so no fade that would
    // later lead to the picture.
    if (!state.isInitialized.get()) {
        parts->splash = splashView();
        gtk_overlay_add_overlay(GTK_OVERLAY(overlay), parts->splash);
    }
    GtkWindow *win = GTK_WINDOW(window);
    parts->ready = state.isReadyToLoad.observe([parts](const bool &ready, const Animation &) {
        if (ready) {
            showContent(parts);
        }
    });
    parts->initialized = state.isInitialized.observe([win, parts](const bool &initialized, const Animation &) {
        if (initialized) {
            dismissSplash(win, parts);
        }
    });
    // Covers a flag that was already set before the observer was added. If the content has been
    // created by then, the call does nothing.
    if (state.isReadyToLoad.get()) {
        showContent(parts);
    }
    gtk_window_present(win);
    // With no splash to fade, the picture is scheduled directly. Otherwise the end of the fade
    // schedules it, and the timer below stands in if that never happens.
    if (state.isInitialized.get()) {
        scheduleScreenshot(win);
    } else if (options.screenshotPath) {
        MainQueue::asyncAfter(options.screenshotTimeout, [held = retainRef(win)] {
            WindowParts *p = partsOf(held.get());
            if (p && !p->screenshotTaken) {
                consoleLog("⚠️ No first page was shown; saving the window as it is");
                takeScreenshot(held.get());
            }
        });
    }
    return win;
}

GtkWidget *appWindowContentView(GtkWindow *window)
{
    WindowParts *parts = partsOf(window);
    // Null until the app is ready to load, as the content does not exist before then.
    return parts ? parts->content : nullptr;
}

GtkWidget *appWindowSplash(GtkWindow *window)
{
    WindowParts *parts = partsOf(window);
    // Still set while the splash fades out; null after its removal or when the window had none.
    return parts ? parts->splash : nullptr;
}

namespace {

// Carries one picture through the asynchronous web view snapshot, holding the window for that
// time. webBounds has a meaning only while 'web' is set.
struct ScreenshotJob {
    GRef<GtkWindow> window;
    std::string path;
    std::function<void(bool, const std::string &)> done;
    GRef<GdkTexture> web{};
    graphene_rect_t webBounds{};
};

void appendWidget(GtkSnapshot *snapshot, GtkWidget *widget, GtkWidget *window)
{
    graphene_rect_t bounds;
    // Without bounds relative to the window there is no place to draw the widget, so it is left
    // out before anything is pushed on the snapshot.
    if (!gtk_widget_compute_bounds(widget, window, &bounds)) {
        return;
    }
    GdkPaintable *paintable = gtk_widget_paintable_new(widget);
    gtk_snapshot_save(snapshot);
    // Moves the drawing origin to the widget's corner: a layer at (20, 40) is painted from its own
    // (0, 0) and lands in the right place. The push and save must be undone in reverse order.
    gtk_snapshot_translate(snapshot, &bounds.origin);
    gtk_snapshot_push_opacity(snapshot, gtk_widget_get_opacity(widget));
    gdk_paintable_snapshot(paintable, snapshot, bounds.size.width, bounds.size.height);
    gtk_snapshot_pop(snapshot);
    gtk_snapshot_restore(snapshot);
    g_object_unref(paintable);
}

// Takes the job over and ends it. Both ways through saveWindowScreenshot() arrive here, and the
// callback is called once with success or with an error text.
void finishScreenshot(std::unique_ptr<ScreenshotJob> job)
{
    GtkWidget *window = GTK_WIDGET(job->window.get());
    const int width = gtk_widget_get_width(window);
    const int height = gtk_widget_get_height(window);
    GskRenderer *renderer = gtk_native_get_renderer(GTK_NATIVE(window));
    std::string error;
    bool saved = false;
    // A window that has no size yet or is not realised has no renderer or area to draw with, and
    // is reported as a failure.
    if (width <= 0 || height <= 0 || !renderer) {
        error = "the window is not on screen";
    } else {
        GtkSnapshot *snapshot = gtk_snapshot_new();
        GdkPaintable *paintable = gtk_widget_paintable_new(window);
        // The window goes down first, then the web view's picture over it, then the overlay layers
        // again, because the web picture would have covered them.
        gdk_paintable_snapshot(paintable, snapshot, width, height);
        g_object_unref(paintable);
        if (job->web) {
            gtk_snapshot_append_texture(snapshot, job->web.get(), &job->webBounds);
        }
        // The window's layers above its content (the splash while it shows,
        // the performance read-out) lie over the web view's picture too.
        if (GtkWidget *layers = gtk_window_get_child(job->window.get()); GTK_IS_OVERLAY(layers)) {
            GtkWidget *content = gtk_overlay_get_child(GTK_OVERLAY(layers));
            for (GtkWidget *layer = gtk_widget_get_first_child(layers); layer;
                 layer = gtk_widget_get_next_sibling(layer)) {
                // The overlay's main child is among the children walked here. Drawing it again
                // would cover the web picture just placed on top of it.
                if (layer != content && gtk_widget_get_visible(layer)) {
                    appendWidget(snapshot, layer, window);
                }
            }
        }
        // Uses up the snapshot, and gives null when nothing was drawn; the texture is then null as
        // well and the save counts as failed.
        GskRenderNode *node = gtk_snapshot_free_to_node(snapshot);
        graphene_rect_t area = GRAPHENE_RECT_INIT(0, 0, float(width), float(height));
        GdkTexture *texture = node ? gsk_renderer_render_texture(renderer, node, &area) : nullptr;
        if (node) {
            gsk_render_node_unref(node);
        }
        std::error_code ec;
        // A folder that cannot be made is not reported here; it shows up as the failed write that
        // follows.
        std::filesystem::create_directories(std::filesystem::path(job->path).parent_path(), ec);
        saved = texture && gdk_texture_save_to_png(texture, job->path.c_str());
        if (texture) {
            g_object_unref(texture);
        }
        if (!saved) {
            error = "could not write " + job->path;
        }
    }
    // The references are dropped before the callback, which may quit the application. 'window' is
    // a borrowed pointer and must not be used after this.
    job->web.reset();
    job->window.reset();
    job->done(saved, error);
}

} // namespace

void saveWindowScreenshot(GtkWindow *window, const std::string &path,
                          std::function<void(bool saved, const std::string &error)> done)
{
    auto job = std::make_unique<ScreenshotJob>(ScreenshotJob{retainRef(window), path, std::move(done)});
    // The web view is asked for its own picture only if it exists, is drawable, sits in this
    // window and has bounds there. In any other case the picture is finished at once, so 'done'
    // runs before this function returns.
    WebKitWebView *view = SharedWebView::shared().webView();
    graphene_rect_t bounds;
    if (!view || !gtk_widget_is_drawable(GTK_WIDGET(view)) ||
        gtk_widget_get_root(GTK_WIDGET(view)) != GTK_ROOT(window) ||
        !gtk_widget_compute_bounds(GTK_WIDGET(view), GTK_WIDGET(window), &bounds)) {
        finishScreenshot(std::move(job));
        return;
    }
    // Has to be set before the request below, which gives the job away through release().
    job->webBounds = bounds;
    webkit_web_view_get_snapshot(
        view, WEBKIT_SNAPSHOT_REGION_VISIBLE, WEBKIT_SNAPSHOT_OPTIONS_NONE, nullptr,
        [](GObject *source, GAsyncResult *result, gpointer data) {
            // Takes back the ownership that release() gave up, so the job is freed however the
            // snapshot turned out.
            std::unique_ptr<ScreenshotJob> taken(static_cast<ScreenshotJob *>(data));
            GError *error = nullptr;
            // A failed web snapshot leaves 'web' empty and its error is discarded; the picture is
            // still made, only without that part.
            taken->web.reset(webkit_web_view_get_snapshot_finish(WEBKIT_WEB_VIEW(source), result, &error));
            g_clear_error(&error);
            finishScreenshot(std::move(taken));
        },
        job.release());
}

} // namespace ferro
