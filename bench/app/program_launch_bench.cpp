// Launch -> first page of the program itself on the example app, and window
// closed -> process ended: each launch execs the ferrovane binary, which
// opens its window, boots the app beside the splash and loads the start
// page; the first figure ends when the app reports itself initialised (its
// first page has been shown). Once the app has settled (its queue worker and
// asynchronous pool up), the bench closes the window as a window manager
// does (WM_DELETE_WINDOW to the program's X11 window) and times the road
// from that close to the end of the process. "first launch" starts
// from an empty data folder (extraction and migrations included), "warm"
// reuses the folder of an earlier launch.
//
// --phases prints, for one first and one warm launch, when each line the
// program printed arrived and when its web and network processes appeared
// (ms after exec), so the launch can be read phase by phase.
//
// --program PATH launches another build of the program (a figure before a
// change, side by side with the one after it: --program is repeatable, and
// the programs take turns, launch by launch).
//
//   with-window-session.sh program_launch_bench [--count N] [--phases] [--program PATH]...
#include <X11/Xatom.h>
#include <X11/Xlib.h>
#include <dirent.h>
#include <poll.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <set>
#include <string>
#include <thread>
#include <vector>

namespace fs = std::filesystem;
using Clock = std::chrono::steady_clock;

namespace {

double msSince(Clock::time_point from)
{
    return std::chrono::duration<double, std::milli>(Clock::now() - from).count();
}

struct Figures {
    double firstPage = -1;   // ms from exec to "marking as initialized"
    double closeToExit = -1; // ms from the window's close to the end of the process
    std::vector<std::pair<double, std::string>> phases;
};

// The program's top-level windows a window manager would close: mapped,
// of this process, taking WM_DELETE_WINDOW.
std::vector<Window> closableWindows(Display *display, pid_t pid)
{
    const Atom pidAtom = XInternAtom(display, "_NET_WM_PID", False);
    const Atom deleteAtom = XInternAtom(display, "WM_DELETE_WINDOW", False);
    std::vector<Window> found;
    Window root = DefaultRootWindow(display), parent = 0, *children = nullptr;
    unsigned count = 0;
    if (!XQueryTree(display, root, &root, &parent, &children, &count)) {
        return found;
    }
    for (unsigned i = 0; i < count; ++i) {
        Atom type = 0;
        int format = 0;
        unsigned long items = 0, left = 0;
        unsigned char *data = nullptr;
        if (XGetWindowProperty(display, children[i], pidAtom, 0, 1, False, XA_CARDINAL, &type, &format, &items, &left,
                               &data) != Success ||
            !data) {
            continue;
        }
        const bool ours = items == 1 && pid_t(*reinterpret_cast<unsigned long *>(data)) == pid;
        XFree(data);
        XWindowAttributes attributes;
        if (!ours || !XGetWindowAttributes(display, children[i], &attributes) || attributes.map_state != IsViewable) {
            continue;
        }
        Atom *protocols = nullptr;
        int protocolCount = 0;
        if (XGetWMProtocols(display, children[i], &protocols, &protocolCount)) {
            if (std::find(protocols, protocols + protocolCount, deleteAtom) != protocols + protocolCount) {
                found.push_back(children[i]);
            }
            XFree(protocols);
        }
    }
    if (children) {
        XFree(children);
    }
    return found;
}

bool closeWindows(Display *display, pid_t pid)
{
    const std::vector<Window> windows = closableWindows(display, pid);
    const Atom protocols = XInternAtom(display, "WM_PROTOCOLS", False);
    const Atom deleteAtom = XInternAtom(display, "WM_DELETE_WINDOW", False);
    for (Window window : windows) {
        XEvent event{};
        event.xclient.type = ClientMessage;
        event.xclient.window = window;
        event.xclient.message_type = protocols;
        event.xclient.format = 32;
        event.xclient.data.l[0] = long(deleteAtom);
        event.xclient.data.l[1] = CurrentTime;
        XSendEvent(display, window, False, NoEventMask, &event);
    }
    XFlush(display);
    return !windows.empty();
}

// The program's descendant processes (the web and network processes WebKit
// spawns, through its sandbox), as "name pid".
void addDescendants(pid_t pid, std::set<std::string> &found)
{
    std::ifstream children("/proc/" + std::to_string(pid) + "/task/" + std::to_string(pid) + "/children");
    pid_t child = 0;
    while (children >> child) {
        std::ifstream comm("/proc/" + std::to_string(child) + "/comm");
        std::string name;
        std::getline(comm, name);
        found.insert(name + " " + std::to_string(child));
        addDescendants(child, found);
    }
}

// Ended, only not yet reaped by its parent.
bool zombie(const std::string &pid)
{
    std::ifstream stat("/proc/" + pid + "/stat");
    std::string text;
    std::getline(stat, text);
    const std::size_t close = text.rfind(')');
    return close != std::string::npos && close + 2 < text.size() && text[close + 2] == 'Z';
}

Figures launch(const std::string &program, const fs::path &home, Display *display, bool phases)
{
    Figures figures;
    int pipeFds[2];
    if (pipe(pipeFds) != 0) {
        return figures;
    }
    const auto begin = Clock::now();
    pid_t pid = fork();
    if (pid == 0) {
        setenv("FERROVANE_HOME", home.c_str(), 1);
        setenv("FERROVANE_TMP_DIR", (home / "tmp").c_str(), 1);
        dup2(pipeFds[1], STDOUT_FILENO);
        dup2(pipeFds[1], STDERR_FILENO);
        close(pipeFds[0]);
        close(pipeFds[1]);
        execl(program.c_str(), program.c_str(), FERRO_EXAMPLE_BUNDLE, nullptr);
        _exit(127);
    }
    close(pipeFds[1]);
    std::string text, line;
    std::set<std::string> seenChildren;
    char buffer[8192];
    Clock::time_point closedAt{};
    bool closed = false, failed = false, reaped = false;
    int status = 0;
    for (;;) {
        pollfd fd{pipeFds[0], POLLIN, 0};
        const int ready = poll(&fd, 1, phases ? 2 : 20);
        if (ready > 0) {
            const ssize_t n = read(pipeFds[0], buffer, sizeof buffer);
            if (n <= 0) {
                break;
            }
            const double at = msSince(begin);
            text.append(buffer, std::size_t(n));
            for (ssize_t i = 0; i < n; ++i) {
                if (buffer[i] == '\n') {
                    if (phases) {
                        figures.phases.emplace_back(at, line);
                    }
                    line.clear();
                } else {
                    line += buffer[i];
                }
            }
        }
        // The program's own end apart from its output's (the web and network
        // processes it spawned hold the output open until they end too).
        if (phases && closed && !reaped && waitpid(pid, &status, WNOHANG) == pid) {
            reaped = true;
            figures.phases.emplace_back(msSince(begin), "<program exited; its output still open>");
        }
        if (phases && closed) {
            for (auto it = seenChildren.begin(); it != seenChildren.end();) {
                const std::string child = it->substr(it->rfind(' ') + 1);
                if (!fs::exists("/proc/" + child) || zombie(child)) {
                    figures.phases.emplace_back(msSince(begin), "<process " + *it + " ended>");
                    it = seenChildren.erase(it);
                } else {
                    ++it;
                }
            }
        }
        if (phases && !closed) {
            std::set<std::string> now;
            addDescendants(pid, now);
            for (const std::string &name : now) {
                if (seenChildren.insert(name).second) {
                    figures.phases.emplace_back(msSince(begin), "<process " + name + " started>");
                }
            }
        }
        if (figures.firstPage < 0 && text.find("AppState: marking as initialized") != std::string::npos) {
            figures.firstPage = msSince(begin);
        }
        // Closed once the app has settled (the queue worker and the pool,
        // which start after the first page, are up), as a user closes it:
        // the way a window manager closes a window.
        const bool settled = text.find("PHPQueueWorker: boot complete") != std::string::npos &&
                             text.find("AsyncTaskExecutor: started") != std::string::npos;
        if (figures.firstPage >= 0 && !closed && (settled || msSince(begin) > 30000)) {
            if (closeWindows(display, pid)) {
                closedAt = Clock::now();
                closed = true;
                if (phases) {
                    figures.phases.emplace_back(msSince(begin), "<window closed>");
                }
            } else if (msSince(begin) > 60000) {
                failed = true;
                kill(pid, SIGTERM);
                closed = true;
            }
        }
        if (!closed && msSince(begin) > 90000) {
            failed = true;
            kill(pid, SIGTERM);
            closed = true;
        }
    }
    close(pipeFds[0]);
    if (!reaped) {
        waitpid(pid, &status, 0);
    }
    if (closed && !failed) {
        figures.closeToExit = msSince(closedAt);
    }
    if (phases) {
        figures.phases.emplace_back(msSince(begin), "<process ended>");
    }
    if (failed || figures.firstPage < 0 || !WIFEXITED(status) || WEXITSTATUS(status) != 0) {
        std::fprintf(stderr, "launch failed (%s %d):\n%s\n", WIFSIGNALED(status) ? "signal" : "exit status",
                     WIFSIGNALED(status) ? WTERMSIG(status) : WEXITSTATUS(status), text.c_str());
        figures.firstPage = -1;
    }
    return figures;
}

void report(const char *what, std::vector<double> values)
{
    std::sort(values.begin(), values.end());
    std::printf("%-44s min %8.1f   median %8.1f   max %8.1f ms   (n=%zu)\n", what, values.front(),
                values[values.size() / 2], values.back(), values.size());
}

void printPhases(const char *what, const Figures &figures)
{
    std::printf("--- %s: ms after exec, line\n", what);
    for (const auto &[at, line] : figures.phases) {
        std::printf("%8.1f  %s\n", at, line.c_str());
    }
}

} // namespace

int main(int argc, char **argv)
{
    int count = 5;
    bool phases = false;
    std::vector<std::string> programs;
    for (int i = 1; i < argc; ++i) {
        if (std::strcmp(argv[i], "--count") == 0 && i + 1 < argc) {
            count = std::max(1, std::atoi(argv[++i]));
        } else if (std::strcmp(argv[i], "--phases") == 0) {
            phases = true;
        } else if (std::strcmp(argv[i], "--program") == 0 && i + 1 < argc) {
            programs.emplace_back(argv[++i]);
        }
    }
    if (programs.empty()) {
        programs.emplace_back(FERRO_PROGRAM);
    }
    Display *display = XOpenDisplay(nullptr);
    if (!display) {
        std::fprintf(stderr, "no X display (run under with-window-session.sh)\n");
        return 1;
    }
    const fs::path root = fs::temp_directory_path() / ("ferro-program-bench-" + std::to_string(getpid()));
    struct Series {
        std::vector<double> first, firstClose, warm, warmClose;
    };
    std::vector<Series> series(programs.size());
    for (int i = 0; i < count; ++i) {
        for (std::size_t p = 0; p < programs.size(); ++p) {
            const fs::path home = root / ("first-" + std::to_string(p) + "-" + std::to_string(i));
            const bool trace = phases && i == 0;
            Figures f = launch(programs[p], home, display, trace);
            if (f.firstPage < 0) {
                return 1;
            }
            if (trace) {
                printPhases(("first launch of " + programs[p]).c_str(), f);
            }
            series[p].first.push_back(f.firstPage);
            series[p].firstClose.push_back(f.closeToExit);
            fs::remove_all(home);
        }
    }
    for (std::size_t p = 0; p < programs.size(); ++p) {
        if (launch(programs[p], root / ("warm-" + std::to_string(p)), display, false).firstPage < 0) {
            return 1;
        }
    }
    for (int i = 0; i < count; ++i) {
        for (std::size_t p = 0; p < programs.size(); ++p) {
            const bool trace = phases && i == 0;
            Figures f = launch(programs[p], root / ("warm-" + std::to_string(p)), display, trace);
            if (f.firstPage < 0) {
                return 1;
            }
            if (trace) {
                printPhases(("warm launch of " + programs[p]).c_str(), f);
            }
            series[p].warm.push_back(f.firstPage);
            series[p].warmClose.push_back(f.closeToExit);
        }
    }
    fs::remove_all(root);
    XCloseDisplay(display);
    const char *renderer = std::getenv("GSK_RENDERER");
    for (std::size_t p = 0; p < programs.size(); ++p) {
        std::printf("%s on the example app (GSK_RENDERER=%s)\n", programs[p].c_str(), renderer ? renderer : "default");
        report("first launch: exec -> first page shown", series[p].first);
        report("warm launch: exec -> first page shown", series[p].warm);
        report("first launch: window closed -> process end", series[p].firstClose);
        report("warm launch: window closed -> process end", series[p].warmClose);
    }
    return 0;
}
