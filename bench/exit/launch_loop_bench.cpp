// Launches of the real program over its launch roads, again and again, and
// the ends that went wrong: the road to an exit corruption ("malloc_consolidate():
// invalid chunk size" once ended the program after "AsyncTaskExecutor:
// stopped") is a launch that ends while the app's threads still run. Each
// launch takes one road in turn:
//   web        warm web start, ended by the screenshot's quit
//   native     the native start screen, ended by SIGTERM once it shows
//   fallback   a platform-screen start that falls back to the web view
//              after 10 s, ended by the screenshot's quit
//   first      a first launch (fresh data folder), ended by the screenshot's quit
//   booting    SIGTERM as soon as the app object is set up (PHP still booting)
//   serving    SIGTERM 0-3 s after the first page showed (background
//              runtimes booting or up)
// A launch fails when its exit status is not 0 (a signal, an abort), when it
// is still running 60 s after its end was asked for, or when its output
// holds a heap checker's or a sanitizer's report. Prints each failure with
// its output's last lines, the count per road, and the slowest end.
//
//   with-window-session.sh launch_loop_bench [--count 100] [--road NAME]...
//       [--program PATH] [--env NAME=VALUE]... [--wrap 'valgrind --error-exitcode=99 ...']
//
// --env passes variables to the program (MALLOC_CHECK_=3, MALLOC_PERTURB_=165);
// --wrap puts a command in front of it (Valgrind's memcheck for a few runs).
#include "bus_name.h"

#include <gio/gio.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <map>
#include <random>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

namespace fs = std::filesystem;
using Clock = std::chrono::steady_clock;

namespace {

struct Options {
    int count = 100;
    std::vector<std::string> roads;
    std::string program = FERRO_PROGRAM;
    std::vector<std::string> env;
    std::string wrap;
};

// The texts that say the heap or a thread went wrong, whatever the exit status.
const char *const kReports[] = {"AddressSanitizer",   "LeakSanitizer", "ThreadSanitizer",    "runtime error:",
                                "malloc(): ",         "free(): ",      "malloc_consolidate", "double free",
                                "corrupted",          "Invalid read",  "Invalid write",      "Invalid free",
                                "Segmentation fault", "stack smashing"};

class Launch {
public:
    Launch(const Options &options, const fs::path &bundle, const fs::path &home, const fs::path &log,
           const std::vector<std::pair<std::string, std::string>> &extra)
        : log_(log)
    {
        // Emptied here, not in the child: the last launch's lines must not
        // be read as this one's.
        std::ofstream(log, std::ios::trunc).flush();
        pid_ = ::fork();
        if (pid_ == 0) {
            ::setpgid(0, 0);
            setenv("FERROVANE_HOME", home.c_str(), 1);
            setenv("FERROVANE_TMP_DIR", (home / "tmp").c_str(), 1);
            for (const std::string &pair : options.env) {
                const auto eq = pair.find('=');
                setenv(pair.substr(0, eq).c_str(), pair.substr(eq + 1).c_str(), 1);
            }
            for (const auto &[name, value] : extra) {
                setenv(name.c_str(), value.c_str(), 1);
            }
            FILE *out = std::fopen(log.c_str(), "a");
            ::dup2(fileno(out), STDOUT_FILENO);
            ::dup2(fileno(out), STDERR_FILENO);
            std::string command = options.wrap + " '" + options.program + "' '" + bundle.string() + "'";
            ::execl("/bin/sh", "sh", "-c", ("exec " + command).c_str(), static_cast<char *>(nullptr));
            _exit(127);
        }
    }
    std::string output() const
    {
        std::ifstream in(log_, std::ios::binary);
        std::stringstream text;
        text << in.rdbuf();
        return text.str();
    }
    bool waitFor(const std::string &line, double seconds)
    {
        const auto deadline = Clock::now() + std::chrono::duration<double>(seconds);
        while (Clock::now() < deadline) {
            if (output().find(line) != std::string::npos) {
                return true;
            }
            if (ended(0)) {
                return output().find(line) != std::string::npos;
            }
            std::this_thread::sleep_for(std::chrono::milliseconds(50));
        }
        return false;
    }
    // True once the process ended (within 'seconds').
    bool ended(double seconds)
    {
        if (status_ != kRunning) {
            return true;
        }
        const auto deadline = Clock::now() + std::chrono::duration<double>(seconds);
        for (;;) {
            int status = 0;
            if (::waitpid(pid_, &status, WNOHANG) == pid_) {
                status_ = WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
                return true;
            }
            if (Clock::now() >= deadline) {
                return false;
            }
            std::this_thread::sleep_for(std::chrono::milliseconds(20));
        }
    }
    void signal(int signo) { ::kill(pid_, signo); }
    int status() const { return status_; }
    ~Launch()
    {
        if (status_ == kRunning) {
            ::kill(-pid_, SIGKILL);
            ::waitpid(pid_, nullptr, 0);
        }
    }

private:
    static constexpr int kRunning = -1000;
    pid_t pid_ = -1;
    int status_ = kRunning;
    fs::path log_;
};

struct Result {
    bool failed = false;
    std::string why;
    double endSeconds = -1; // from the end asked for to the process end
};

std::string tail(const std::string &text, int lines)
{
    if (text.empty()) {
        return text;
    }
    std::size_t at = text.size();
    for (int i = 0; i <= lines && at != std::string::npos && at > 0; ++i) {
        at = text.rfind('\n', at - 1);
    }
    return at == std::string::npos ? text : text.substr(at + 1);
}

} // namespace

int main(int argc, char **argv)
{
    Options options;
    for (int i = 1; i < argc; ++i) {
        const std::string arg = argv[i];
        auto next = [&]() -> std::string { return i + 1 < argc ? argv[++i] : ""; };
        if (arg == "--count") {
            options.count = std::atoi(next().c_str());
        } else if (arg == "--road") {
            options.roads.push_back(next());
        } else if (arg == "--program") {
            options.program = next();
        } else if (arg == "--env") {
            options.env.push_back(next());
        } else if (arg == "--wrap") {
            options.wrap = next();
        } else {
            std::fprintf(stderr, "unknown option %s\n", arg.c_str());
            return 2;
        }
    }
    if (options.roads.empty()) {
        options.roads = {"web", "native", "fallback", "first", "booting", "serving"};
    }
    GDBusConnection *bus = g_bus_get_sync(G_BUS_TYPE_SESSION, nullptr, nullptr);
    if (!bus || !std::getenv("DISPLAY")) {
        std::fprintf(stderr, "needs a display and a session bus: run under tests/support/with-window-session.sh\n");
        return 2;
    }

    const fs::path root = fs::temp_directory_path() / ("ferro-launch-loop-" + std::to_string(::getpid()));
    fs::create_directories(root);
    const fs::path fallbackBundle = root / "bundle-fallback";
    fs::copy(FERRO_EXAMPLE_BUNDLE, fallbackBundle, fs::copy_options::recursive);
    std::ofstream(fallbackBundle / "bundle_meta.json", std::ios::trunc) << R"({"ferro_routes": ["/"]})";
    const fs::path shot = root / "shot.png";
    const std::vector<std::pair<std::string, std::string>> quit = {{"FERROVANE_SCREENSHOT", shot.string()},
                                                                   {"FERROVANE_SCREENSHOT_QUIT", "1"}};
    std::mt19937 random(12345);

    std::map<std::string, std::pair<int, int>> byRoad; // launches, failures
    int failures = 0;
    int slowEnds = 0;     // ends over 3 s
    int deadlineEnds = 0; // ends the exit deadline made
    double slowest = 0;
    const auto begun = Clock::now();
    for (int n = 0; n < options.count; ++n) {
        const std::string road = options.roads[std::size_t(n) % options.roads.size()];
        const bool native = road == "native";
        const std::string appId = native ? FERRO_EXAMPLE_NATIVE_APP_ID : FERRO_APP_ID;
        ferro::test::waitUntilNameReleased(bus, appId);
        fs::path home = root / ("home-" + road);
        if (road == "first" || (road == "booting" && n % 2 == 0)) {
            fs::remove_all(home);
        }
        const fs::path bundle = native               ? fs::path(FERRO_EXAMPLE_NATIVE_BUNDLE)
                                : road == "fallback" ? fallbackBundle
                                                     : fs::path(FERRO_EXAMPLE_BUNDLE);
        const bool quits = road == "web" || road == "fallback" || road == "first";
        const fs::path log = root / "launch.log";
        Result result;
        bool atDeadline = false;
        {
            Launch launch(options, bundle, home, log, quits ? quit : decltype(quit){});
            if (quits) {
                if (!launch.waitFor("📸 First page saved", 180)) {
                    result = {true, "no first page within 180 s"};
                }
            } else if (road == "booting") {
                if (!launch.waitFor("📱 FerrovaneApp.init() completed (minimal)", 120)) {
                    result = {true, "the app object was never set up"};
                }
                launch.signal(SIGTERM);
            } else {
                if (!launch.waitFor("📱 AppState: marking as initialized", 180)) {
                    result = {true, "no first page within 180 s"};
                }
                if (road == "serving") {
                    std::this_thread::sleep_for(std::chrono::milliseconds(random() % 3000));
                }
                launch.signal(SIGTERM);
            }
            const auto asked = Clock::now();
            if (!launch.ended(60)) {
                if (!result.failed) {
                    result = {true, "still running 60 s after its end was asked for"};
                }
            } else {
                result.endSeconds = std::chrono::duration<double>(Clock::now() - asked).count();
                if (!result.failed && launch.status() != 0) {
                    result = {true, "exit status " + std::to_string(launch.status())};
                }
            }
            const std::string output = launch.output();
            atDeadline = output.find("ending now") != std::string::npos;
            for (const char *report : kReports) {
                if (!result.failed && output.find(report) != std::string::npos) {
                    result = {true, std::string("the output holds \"") + report + "\""};
                }
            }
            if (result.failed) {
                std::printf("launch %d (%s) FAILED: %s\n%s\n", n + 1, road.c_str(), result.why.c_str(),
                            tail(output, 25).c_str());
                fs::copy_file(log, root / ("failed-" + std::to_string(n + 1) + "-" + road + ".log"),
                              fs::copy_options::overwrite_existing);
            }
        }
        slowest = std::max(slowest, result.endSeconds);
        slowEnds += result.endSeconds > 3 ? 1 : 0;
        auto &[launches, failed] = byRoad[road];
        ++launches;
        failed += result.failed ? 1 : 0;
        failures += result.failed ? 1 : 0;
        deadlineEnds += atDeadline ? 1 : 0;
        std::printf("launch %3d  %-8s %s  end asked -> process ended %.2f s%s\n", n + 1, road.c_str(),
                    result.failed ? "FAIL" : "ok  ", result.endSeconds, atDeadline ? " (at the exit deadline)" : "");
        std::fflush(stdout);
    }
    std::printf("\n%d launches in %.0f s, %d failed\n", options.count,
                std::chrono::duration<double>(Clock::now() - begun).count(), failures);
    std::printf("end asked -> process ended: slowest %.2f s, %d over 3 s, %d at the exit deadline\n", slowest, slowEnds,
                deadlineEnds);
    for (const auto &[road, counts] : byRoad) {
        std::printf("  %-8s %3d launches, %d failed\n", road.c_str(), counts.first, counts.second);
    }
    std::printf("logs of failed launches: %s\n", root.c_str());
    if (failures == 0) {
        fs::remove_all(root);
    }
    g_object_unref(bus);
    return failures == 0 ? 0 : 1;
}
