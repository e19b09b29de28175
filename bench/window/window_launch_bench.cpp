// Launch -> first page of the example app in the real window: each launch is
// a process of its own that boots as the app does (PHP environment, install,
// persistent runtime, migrations after an install) while the window shows
// the splash, then loads the start page into the shared web view; the figure
// ends when the first page has finished loading (the app is initialised).
// "first launch" starts from an empty data folder (extraction and
// migrations included), "warm" reuses the folder of an earlier launch.
//
//   with-window-session.sh window_launch_bench [--count N]
#include <gtk/gtk.h>
#include <fcntl.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <string>
#include <thread>
#include <vector>

#include "app_paths.h"
#include "app_state.h"
#include "app_update_manager.h"
#include "app_window.h"
#include "debug_logger.h"
#include "ferrovane_app.h"
#include "main_queue.h"
#include "persistent_runtime.h"
#include "php_environment.h"
#include "runtime_context.h"

namespace fs = std::filesystem;
using Clock = std::chrono::steady_clock;

namespace {

const Clock::time_point g_start = Clock::now();

double since(Clock::time_point from) { return std::chrono::duration<double, std::milli>(Clock::now() - from).count(); }

// One launch, as the app does it; prints "FIRST_PAGE <ms>" on stderr.
int child()
{
    using namespace ferro;
    AppPaths::setBundleDir(FERRO_EXAMPLE_BUNDLE);
    static FerrovaneApp app;
    FerrovaneApp::fillRuntimeContext();

    GtkApplication *gtkApp = gtk_application_new("org.ferrovane.LaunchBench", G_APPLICATION_NON_UNIQUE);
    g_signal_connect(gtkApp, "activate", G_CALLBACK(+[](GtkApplication *a, gpointer) {
                         AppState::shared().isInitialized.observe([a](const bool &done, const Animation &) {
                             if (done) {
                                 std::fprintf(stderr, "FIRST_PAGE %.1f\n", since(g_start));
                                 g_application_quit(G_APPLICATION(a));
                             }
                         });
                         createAppWindow(a, {});
                         // The boot runs beside the splash, as the app's does.
                         std::thread([] {
                             DebugLogger::shared();
                             PhpEnvironment::preparePhpEnvironment();
                             InstallStatus install = AppUpdateManager::shared().ensureAppExists();
                             PersistentPHPRuntime &runtime = PersistentPHPRuntime::shared();
                             runtime.executeOnPHPThreadSync([&] {
                                 if (runtime.boot() && install == InstallStatus::Installed) {
                                     runtime.artisan("migrate --force");
                                 }
                             });
                             MainQueue::async([] { AppState::shared().markReadyToLoad(); });
                         }).detach();
                     }),
                     nullptr);
    int status = g_application_run(G_APPLICATION(gtkApp), 0, nullptr);
    std::fflush(stdout);
    _exit(status); // the engine's threads stay; the figure is taken
}

double launch(const char *self, const fs::path &home)
{
    int pipeFds[2];
    if (pipe(pipeFds) != 0) {
        return -1;
    }
    auto begin = Clock::now();
    pid_t pid = fork();
    if (pid == 0) {
        setenv("FERROVANE_HOME", home.c_str(), 1);
        setenv("FERROVANE_TMP_DIR", (home / "tmp").c_str(), 1);
        dup2(pipeFds[1], STDERR_FILENO);
        int null = open("/dev/null", O_WRONLY);
        dup2(null, STDOUT_FILENO);
        close(pipeFds[0]);
        execl(self, self, "--child", nullptr);
        _exit(127);
    }
    close(pipeFds[1]);
    std::string text;
    char buffer[4096];
    ssize_t n;
    double wall = -1;
    while ((n = read(pipeFds[0], buffer, sizeof buffer)) > 0) {
        text.append(buffer, std::size_t(n));
        if (wall < 0 && text.find("FIRST_PAGE ") != std::string::npos) {
            wall = since(begin);
        }
    }
    close(pipeFds[0]);
    int status = 0;
    waitpid(pid, &status, 0);
    if (wall < 0) {
        std::fprintf(stderr, "launch failed:\n%s\n", text.c_str());
    }
    return wall;
}

void report(const char *what, std::vector<double> values)
{
    std::sort(values.begin(), values.end());
    double median = values[values.size() / 2];
    double p95 = values[std::min(values.size() - 1, std::size_t(values.size() * 0.95))];
    std::printf("%-36s median %8.1f ms   p95 %8.1f ms   (n=%zu)\n", what, median, p95, values.size());
}

} // namespace

int main(int argc, char **argv)
{
    if (argc > 1 && std::strcmp(argv[1], "--child") == 0) {
        return child();
    }
    int count = 5;
    if (argc > 2 && std::strcmp(argv[1], "--count") == 0) {
        count = std::max(1, std::atoi(argv[2]));
    }
    const fs::path root = fs::temp_directory_path() / ("ferro-launch-bench-" + std::to_string(getpid()));
    std::vector<double> first, warm;
    for (int i = 0; i < count; ++i) {
        fs::path home = root / ("first-" + std::to_string(i));
        double ms = launch("/proc/self/exe", home);
        if (ms < 0) {
            return 1;
        }
        first.push_back(ms);
        fs::remove_all(home);
    }
    const fs::path home = root / "warm";
    if (launch("/proc/self/exe", home) < 0) {
        return 1;
    }
    for (int i = 0; i < count; ++i) {
        double ms = launch("/proc/self/exe", home);
        if (ms < 0) {
            return 1;
        }
        warm.push_back(ms);
    }
    fs::remove_all(root);
    std::printf("process start -> first page finished (example app, window %s)\n", "430x860 under the current display");
    report("first launch (fresh data folder)", first);
    report("warm launch (installed app)", warm);
    return 0;
}
