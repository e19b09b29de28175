// Launch -> first page of the program itself on the example app: each
// launch execs the ferrovane binary, which opens its window, boots the app
// beside the splash and loads the start page; the figure ends when the app
// reports itself initialised (its first page has been shown), and the
// process is then asked to end (screenshot and quit). "first launch" starts
// from an empty data folder (extraction and migrations included), "warm"
// reuses the folder of an earlier launch.
//
//   with-window-session.sh program_launch_bench [--count N]
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <string>
#include <vector>

namespace fs = std::filesystem;
using Clock = std::chrono::steady_clock;

namespace {

struct Figures {
    double firstPage = -1; // ms from exec to "marking as initialized"
    double exit = -1;      // ms from exec to the end of the process
};

Figures launch(const fs::path &home)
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
        setenv("FERROVANE_SCREENSHOT", (home / "first-page.png").c_str(), 1);
        setenv("FERROVANE_SCREENSHOT_QUIT", "1", 1);
        dup2(pipeFds[1], STDOUT_FILENO);
        dup2(pipeFds[1], STDERR_FILENO);
        close(pipeFds[0]);
        close(pipeFds[1]);
        execl(FERRO_PROGRAM, FERRO_PROGRAM, FERRO_EXAMPLE_BUNDLE, nullptr);
        _exit(127);
    }
    close(pipeFds[1]);
    std::string text;
    char buffer[8192];
    ssize_t n;
    while ((n = read(pipeFds[0], buffer, sizeof buffer)) > 0) {
        text.append(buffer, std::size_t(n));
        if (figures.firstPage < 0 && text.find("AppState: marking as initialized") != std::string::npos) {
            figures.firstPage = std::chrono::duration<double, std::milli>(Clock::now() - begin).count();
        }
    }
    close(pipeFds[0]);
    int status = 0;
    waitpid(pid, &status, 0);
    figures.exit = std::chrono::duration<double, std::milli>(Clock::now() - begin).count();
    if (figures.firstPage < 0 || !WIFEXITED(status) || WEXITSTATUS(status) != 0) {
        std::fprintf(stderr, "launch failed (%s %d):\n%s\n", WIFSIGNALED(status) ? "signal" : "exit status",
                     WIFSIGNALED(status) ? WTERMSIG(status) : WEXITSTATUS(status), text.c_str());
        figures.firstPage = -1;
    }
    return figures;
}

void report(const char *what, std::vector<double> values)
{
    std::sort(values.begin(), values.end());
    const double median = values[values.size() / 2];
    const double p95 = values[std::min(values.size() - 1, std::size_t(double(values.size()) * 0.95))];
    std::printf("%-44s median %8.1f ms   p95 %8.1f ms   (n=%zu)\n", what, median, p95, values.size());
}

} // namespace

int main(int argc, char **argv)
{
    int count = 5;
    if (argc > 2 && std::strcmp(argv[1], "--count") == 0) {
        count = std::max(1, std::atoi(argv[2]));
    }
    const fs::path root = fs::temp_directory_path() / ("ferro-program-bench-" + std::to_string(getpid()));
    std::vector<double> first, firstExit, warm, warmExit;
    for (int i = 0; i < count; ++i) {
        const fs::path home = root / ("first-" + std::to_string(i));
        Figures f = launch(home);
        if (f.firstPage < 0) {
            return 1;
        }
        first.push_back(f.firstPage);
        firstExit.push_back(f.exit);
        fs::remove_all(home);
    }
    const fs::path home = root / "warm";
    if (launch(home).firstPage < 0) {
        return 1;
    }
    for (int i = 0; i < count; ++i) {
        Figures f = launch(home);
        if (f.firstPage < 0) {
            return 1;
        }
        warm.push_back(f.firstPage);
        warmExit.push_back(f.exit);
    }
    fs::remove_all(root);
    const char *renderer = std::getenv("GSK_RENDERER");
    std::printf("exec -> first page shown (the ferrovane program, example app, GSK_RENDERER=%s)\n",
                renderer ? renderer : "default");
    report("first launch (fresh data folder)", first);
    report("warm launch (installed app)", warm);
    report("first launch, exec -> process end", firstExit);
    report("warm launch, exec -> process end", warmExit);
    return 0;
}
