// ferrovane [BUNDLE_DIR] [URL...]: the app. Opens the window (the root view
// under the splash), boots the bundle's PHP application beside the splash
// (environment, install, persistent runtime or classic mode, migrations)
// and shows its start page in the web view, or its platform screens.
//
// Arguments holding "://" are links handed to the app (a second instance
// forwards them to the running one and ends); options ("-...") go to
// GApplication; the other one names the app bundle folder (default:
// FERROVANE_BUNDLE_DIR, else the example bundle).
// FERROVANE_SCREENSHOT / FERROVANE_SCREENSHOT_QUIT: see app_window.h.
//
// When the app cannot start (its bundle could not be installed, or its
// first page failed: a PHP error at boot), the window shows an error page
// saying so and where the debug log is, until it is closed.
//
// Exit status: 0 when the app ran (also when ended by SIGTERM or SIGINT);
// 1 when the application could not register with the session bus; 2 when
// there is no bundle folder; 3 when the app could not start (its error page
// was shown).
#include <glib-unix.h>
#include <gtk/gtk.h>
#include <signal.h>
#include <unistd.h>

#include <condition_variable>
#include <cstdio>
#include <filesystem>
#include <iostream>
#include <mutex>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include "app_delegate.h"
#include "app_identity.h"
#include "app_paths.h"
#include "app_state.h"
#include "app_update_manager.h"
#include "app_window.h"
#include "boot_state.h"
#include "bundle_meta.h"
#include "console_log.h"
#include "exit_deadline.h"
#include "ferrovane_app.h"
#include "gl_driver_preload.h"
#include "main_queue.h"
#include "perf_overlay.h"
#include "renderer_warmup.h"
#include "scheme_handler.h"
#include "shared_webview.h"
#include "start_failure.h"
#include "ui_bridge.h"
#include "webkit_scheme.h"

namespace {

using namespace ferro;

struct Program {
    FerrovaneApp app;
    AppDelegate delegate;
    GtkWindow *window = nullptr;
    std::thread boot;
    // Set once the links the app was launched with have reached the
    // delegate (or the application has ended without any): the boot plan
    // waits for it.
    std::mutex launchMutex;
    std::condition_variable launchChanged;
    bool launchLinksIn = false;

    void markLaunchLinksIn()
    {
        {
            std::lock_guard<std::mutex> lock(launchMutex);
            launchLinksIn = true;
        }
        launchChanged.notify_all();
    }
    void waitForLaunchLinks()
    {
        std::unique_lock<std::mutex> lock(launchMutex);
        launchChanged.wait(lock, [this] { return launchLinksIn; });
    }
};

// The bundle forces the web view for the first page (entry_mode "web"),
// whatever the boot plan reads later.
bool startsInWebView()
{
    const std::optional<nlohmann::json> meta = readBundleMeta();
    if (!meta || !meta->is_object()) {
        return false;
    }
    const auto mode = meta->find("entry_mode");
    return mode != meta->end() && mode->is_string() && mode->get<std::string>() == "web";
}

void activate(GtkApplication *gtkApp, Program *program)
{
    if (program->window) {
        gtk_window_present(program->window);
        return;
    }
    SharedWebView &shared = SharedWebView::shared();
    shared.options.startPath = [] { return FerrovaneApp::getStartURL(); };
    installWebviewElementServices();
    // The launch is over for the delegate: links from now on take the
    // window's rule (dropped while one waits). A no-op after a cold-start
    // "open", which already was the first batch.
    program->delegate.open({});
    program->markLaunchLinksIn();
    // An app that always starts in the web view has its view (and so its
    // web process, the launch's longest step) made first, while PHP boots
    // and before the window. The boot writes nothing to the process
    // environment (the engine keeps its own table), so neither waits for
    // the other.
    const bool webStart = startsInWebView();
    if (webStart) {
        shared.createAhead();
    }
    program->window = createAppWindow(gtkApp);
    if (!webStart) {
        // A native first screen: its renderer's programs and glyphs are
        // made while the splash shows, once the main loop is idle.
        g_signal_connect_after(program->window, "map", G_CALLBACK(+[](GtkWidget *window, gpointer) {
                                   static bool warmed = false; // one window, warmed once
                                   if (std::exchange(warmed, true)) {
                                       return;
                                   }
                                   g_idle_add_full(
                                       G_PRIORITY_LOW,
                                       [](gpointer w) -> gboolean {
                                           ferro::warmRenderer(GTK_WIDGET(w));
                                           return G_SOURCE_REMOVE;
                                       },
                                       g_object_ref(window), g_object_unref);
                               }),
                               nullptr);
    }
    // The performance read-out lies above everything in the window.
    installPerfOverlay(program->window);
    g_object_add_weak_pointer(G_OBJECT(program->window), reinterpret_cast<gpointer *>(&program->window));
}

void openLinks(GtkApplication *gtkApp, GFile **files, int count, const char *, Program *program)
{
    std::vector<std::string> urls;
    for (int i = 0; i < count; ++i) {
        char *uri = g_file_get_uri(files[i]);
        if (uri) {
            urls.emplace_back(uri);
            g_free(uri);
        }
    }
    program->delegate.open(urls);
    activate(gtkApp, program);
}

// SIGTERM and SIGINT end the app as closing its window does: the main loop
// quits, the boot (if one runs) finishes, the runtimes stop, status 0; within
// the exit deadline whatever PHP is doing.
bool g_endedBySignal = false;

gboolean quitOnSignal(gpointer gtkApp)
{
    ferro::consoleLog("🛑 Ending on a termination signal");
    g_endedBySignal = true;
    g_application_quit(G_APPLICATION(gtkApp));
    return G_SOURCE_CONTINUE;
}

} // namespace

int main(int argc, char **argv)
{
    // The GL driver loads beside the application's registration.
    ferro::GlDriverPreload glDriver;
    glDriver.start();
    // Links go to GApplication (and through it to a running instance); the
    // bundle folder is ours.
    std::vector<char *> appArgs{argv[0]};
    for (int i = 1; i < argc; ++i) {
        const std::string arg = argv[i];
        if (arg.find("://") != std::string::npos || arg.rfind("-", 0) == 0) {
            appArgs.push_back(argv[i]);
        } else {
            ferro::AppPaths::setBundleDir(argv[i]);
        }
    }
    appArgs.push_back(nullptr);
    const std::string bundle = ferro::AppPaths::bundleDir();
    std::error_code ec;
    if (bundle.empty() || !std::filesystem::is_directory(bundle, ec)) {
        std::cerr << "ferrovane: no app bundle folder at '" << bundle << "'\n";
        return 2;
    }

    // The window's class and title are the app's, not the program's.
    ferro::AppIdentity::applyToProcess();

    auto *program = new Program; // lives until the process ends
    GtkApplication *gtkApp = gtk_application_new(ferro::AppPaths::appId().c_str(), G_APPLICATION_HANDLES_OPEN);
    g_signal_connect(gtkApp, "activate", G_CALLBACK(activate), program);
    g_signal_connect(gtkApp, "open", G_CALLBACK(openLinks), program);
    // A second launch only hands its links to the running app (over D-Bus)
    // and ends; only the first one starts the app.
    GError *error = nullptr;
    if (!g_application_register(G_APPLICATION(gtkApp), nullptr, &error)) {
        std::cerr << "ferrovane: " << (error ? error->message : "could not register the application") << "\n";
        g_clear_error(&error);
        return 1;
    }
    const bool primary = !g_application_get_is_remote(G_APPLICATION(gtkApp));
    g_unix_signal_add(SIGTERM, quitOnSignal, gtkApp);
    g_unix_signal_add(SIGINT, quitOnSignal, gtkApp);
    ferro::ExitDeadline::arm();
    if (primary) {
        program->app.initialize();
        // The boot needs no display: it runs while the window is made and
        // shown (the splash), and hands over through the main queue, whose
        // work waits for the main loop and so for the window.
        program->boot = std::thread(
            [program] { program->app.performDeferredInitialization([program] { program->waitForLaunchLinks(); }); });
    }
    int status = g_application_run(G_APPLICATION(gtkApp), int(appArgs.size() - 1), appArgs.data());
    glDriver.finish();
    program->markLaunchLinksIn();
    if (status == 0 && !g_endedBySignal && ferro::BootState::shared().startFailure.get()) {
        status = ferro::kExitAppNotStarted;
    }
    ferro::ExitDeadline::setStatus(status);
    ferro::ExitDeadline::start();
    // The web process ends by itself once it sees the app gone, but its own
    // end can wait a quarter of a second on its threads (a first launch's
    // does): the page has nothing left to keep (its storage and cookies are
    // the network process's), so it ends now.
    if (WebKitWebView *view = ferro::SharedWebView::shared().webView()) {
        webkit_web_view_terminate_web_process(view);
    }

    if (program->boot.joinable()) {
        program->boot.join();
    }
    if (primary) {
        program->app.shutdown();
    }
    g_object_unref(gtkApp);
    // Ends here without exit()'s destructors. Detached threads may still
    // run: a queue's own thread with what was queued behind the runtime's
    // end, the async pool's timer, the toolkit's and WebKit's workers; and
    // exit() would free the function-local statics they use (the runtimes'
    // singletons, the classic runner's collector) under them.
    std::fflush(nullptr);
    ::_exit(status);
}
