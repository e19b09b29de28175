// The app as the desktop meets it, through the real program under Xvfb: a
// bundle of its own (its id, name, link scheme and icon in bundle_meta.json)
// in a folder whose name holds spaces, quotes, "$" and "%". Its first run
// writes the desktop entry; the window carries the app's name and id; the
// entry, launched as a desktop launches it (GLib's desktop-entry launcher:
// field codes expanded, the Exec line split by its quoting rules), starts
// that bundle's app with the link; links of the app's own scheme are taken
// and another app's are not; Ctrl+W and Ctrl+Q, typed through XTest, close
// the window and quit.
#include <fcntl.h>
#include <gio/gdesktopappinfo.h>
#include <gio/gio.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <thread>
#include <vector>

#include "files.h"
#include "program_runner.h"
#include "session_bus.h"

namespace fs = std::filesystem;
using ferro::test::readFile;
using ferro::test::runShell;

namespace {

const fs::path g_root = [] {
    fs::path dir = ferro::test::sandboxRemovedAtExit("ferro-identity");
    fs::create_directories(dir);
    return dir;
}();
const fs::path g_xdg = g_root / "xdg";
const std::string g_appId = "org.ferrovane.Jot" + std::to_string(getpid());
const fs::path g_bundle = g_root / "My \"Jot\" $HOME 100% (apps)" / "jot bundle";

// A copy of the example bundle that declares an app of its own.
void makeBundle()
{
    fs::remove_all(g_bundle);
    fs::create_directories(g_bundle.parent_path());
    fs::copy(FERRO_EXAMPLE_BUNDLE, g_bundle, fs::copy_options::recursive);
    fs::copy_file(g_bundle / "launch.png", g_bundle / "icon.png");
    std::ofstream(g_bundle / "bundle_meta.json", std::ios::trunc)
        << R"({"version": "1.0.0", "runtime_mode": "persistent", "entry_mode": "web", "app_id": ")" << g_appId
        << R"(", "name": "Jot Notes", "scheme": "jot"})";
}

// The app's data folder follows its id under XDG_DATA_HOME, as for a user.
void useDesktopEnvironment()
{
    unsetenv("FERROVANE_HOME");
    setenv("XDG_DATA_HOME", g_xdg.c_str(), 1);
    setenv("FERROVANE_TMP_DIR", (g_root / "tmp").c_str(), 1);
}

fs::path debugLog() { return g_xdg / g_appId / "ApplicationSupport/ferrovane_debug.log"; }
fs::path entryPath() { return g_xdg / "applications" / (g_appId + ".desktop"); }

bool waitForText(const fs::path &file, const std::string &text, std::chrono::seconds timeout = std::chrono::seconds(90))
{
    const auto deadline = std::chrono::steady_clock::now() + timeout;
    while (std::chrono::steady_clock::now() < deadline) {
        if (readFile(file).find(text) != std::string::npos) {
            return true;
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(100));
    }
    return false;
}

// The exit status of 'pid' once it ends (60 s at most, then a SIGKILL and
// -1).
int waitForExit(pid_t pid)
{
    int status = 0;
    for (int i = 0; i < 600; ++i) {
        if (::waitpid(pid, &status, WNOHANG) == pid) {
            return WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(100));
    }
    ::kill(pid, SIGKILL);
    ::waitpid(pid, &status, 0);
    return -1;
}

// The app's mapped window (its class and title are read from the X server).
std::string windowOf(pid_t pid)
{
    const auto run = runShell("xdotool search --sync --onlyvisible --pid " + std::to_string(pid) + " | head -n1");
    std::string id = run.output;
    id.erase(id.find_last_not_of(" \n") + 1);
    return id;
}

// The entry launched by GLib as the desktop launches it, with 'uris'; its
// output to 'log'. The child's pid (not reaped by GLib: ours to wait for).
pid_t launchEntry(const std::vector<std::string> &uris, const fs::path &log)
{
    GDesktopAppInfo *info = g_desktop_app_info_new_from_filename(entryPath().c_str());
    EXPECT_NE(info, nullptr) << readFile(entryPath());
    if (!info) {
        return -1;
    }
    GList *list = nullptr;
    for (const std::string &uri : uris) {
        list = g_list_append(list, const_cast<char *>(uri.c_str()));
    }
    const int fd = ::open(log.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
    pid_t pid = -1;
    GError *error = nullptr;
    const gboolean launched = g_desktop_app_info_launch_uris_as_manager_with_fds(
        info, list, nullptr, G_SPAWN_DO_NOT_REAP_CHILD, nullptr, nullptr,
        +[](GDesktopAppInfo *, GPid child, gpointer out) { *static_cast<pid_t *>(out) = child; }, &pid, -1, fd, fd,
        &error);
    EXPECT_TRUE(launched) << (error ? error->message : "");
    g_clear_error(&error);
    ::close(fd);
    g_list_free(list);
    g_object_unref(info);
    return pid;
}

std::vector<std::string> commandLineOf(pid_t pid)
{
    const std::string text = readFile("/proc/" + std::to_string(pid) + "/cmdline");
    std::vector<std::string> args;
    for (std::size_t at = 0; at < text.size();) {
        const std::size_t end = text.find('\0', at);
        args.push_back(text.substr(at, end - at));
        at = end == std::string::npos ? text.size() : end + 1;
    }
    return args;
}

std::string entryValue(GKeyFile *file, const char *key)
{
    gchar *value = g_key_file_get_string(file, "Desktop Entry", key, nullptr);
    std::string out = value ? value : "<none>";
    g_free(value);
    return out;
}

} // namespace

TEST(DesktopIdentity, TheEntryStartsThisBundlesAppUnderItsNameIdAndSchemeAndTheKeysEndIt)
{
    makeBundle();
    useDesktopEnvironment();

    // The first run, from a command line: it writes the entry.
    const fs::path firstLog = g_root / "first.log";
    pid_t pid = ferro::test::spawnApp(FERRO_PROGRAM, g_bundle, {}, firstLog);
    ASSERT_TRUE(waitForText(firstLog, "📱 AppState: marking as initialized")) << readFile(firstLog);

    GKeyFile *entry = g_key_file_new();
    ASSERT_TRUE(g_key_file_load_from_file(entry, entryPath().c_str(), G_KEY_FILE_NONE, nullptr))
        << readFile(entryPath());
    EXPECT_EQ(entryValue(entry, "Name"), "Jot Notes");
    EXPECT_EQ(entryValue(entry, "Icon"), (g_bundle / "icon.png").string());
    EXPECT_EQ(entryValue(entry, "StartupWMClass"), g_appId);
    EXPECT_EQ(entryValue(entry, "MimeType"), "x-scheme-handler/jot;");
    g_key_file_free(entry);

    // The window as the desktop sees it: the app's id as its class (both
    // parts), the app's name as its title.
    const std::string window = windowOf(pid);
    ASSERT_FALSE(window.empty());
    const std::string props = runShell("xprop -id " + window + " WM_CLASS _NET_WM_NAME").output;
    EXPECT_NE(props.find("WM_CLASS(STRING) = \"" + g_appId + "\", \"" + g_appId + "\""), std::string::npos) << props;
    EXPECT_NE(props.find("_NET_WM_NAME(UTF8_STRING) = \"Jot Notes\""), std::string::npos) << props;

    // Ctrl+W closes the window, and with it the app.
    ASSERT_EQ(runShell("xdotool windowfocus --sync " + window + " key ctrl+w").exitCode, 0);
    EXPECT_EQ(waitForExit(pid), 0) << readFile(firstLog);
    ferro::test::waitUntilNameReleased(g_appId);

    // From the desktop, with a link of the app's scheme: the program runs on
    // this bundle (its own id's data folder) and is handed the link.
    const fs::path entryLog = g_root / "entry.log";
    const fs::path log = debugLog();
    pid = launchEntry({"jot://notes"}, entryLog);
    ASSERT_GT(pid, 0);
    ASSERT_TRUE(waitForText(entryLog, "📱 AppState: marking as initialized")) << readFile(entryLog);
    EXPECT_EQ(commandLineOf(pid), (std::vector<std::string>{FERRO_PROGRAM, g_bundle.string(), "jot://notes"}));
    EXPECT_TRUE(waitForText(log, "🔗 Normalized to: php://127.0.0.1/notes")) << readFile(log);

    // Links handed to the running app by later launches of the entry:
    // another app's scheme is not taken, the app's own is.
    for (const std::string link : {"ferro://notes/1", "jot://notes/2"}) {
        const pid_t second = launchEntry({link}, g_root / "second.log");
        ASSERT_GT(second, 0);
        EXPECT_EQ(waitForExit(second), 0) << readFile(g_root / "second.log");
    }
    EXPECT_TRUE(waitForText(log, "🔗 Normalized to: php://127.0.0.1/notes/2")) << readFile(log);
    const std::string text = readFile(log);
    EXPECT_NE(text.find("🔗 Ignoring a link of another scheme than this app's (jot): ferro://notes/1"),
              std::string::npos)
        << text;
    EXPECT_EQ(text.find("php://127.0.0.1/notes/1"), std::string::npos) << text;

    // Ctrl+Q quits.
    const std::string second = windowOf(pid);
    ASSERT_FALSE(second.empty());
    ASSERT_EQ(runShell("xdotool windowfocus --sync " + second + " key ctrl+q").exitCode, 0);
    EXPECT_EQ(waitForExit(pid), 0) << readFile(entryLog);
}
