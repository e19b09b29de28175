// Load: the real program on the load bundle (the example app with the
// soak's routes, bench/soak/soak_routes.php), started on its native screen
// /soak/load, which republishes at 60 Hz, calls a bridge function every
// tenth frame, keeps four async tasks running and queues a job every two
// seconds (the queue worker runs them as they come), and holds a PHP
// web-view element whose page posts and reads notes without pause (and
// queues jobs too). For the given time it reads the
// screen's and the page's counters (storage/soak-load.json) and the
// program's resident memory each second.
//
// Printed: frames and their rate, the longest gap between two frames of the
// loop, bridge calls and failures, async tasks and queue jobs done, the
// page's requests, those over 1 s and the longest; stalls (the watchdog: no
// frame or no page request for 5 s), resident memory after the warm-up (a
// fifth of the run, 30 s at least) and its growth until the end (median of
// the last 5 samples against the first 5 after warm-up); then the time
// SIGTERM takes to end the program.
//
//   with-window-session.sh load_soak [--minutes M] [--seconds S] [--program PATH]
#include <nlohmann/json.hpp>

#include <poll.h>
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
#include <sstream>
#include <string>
#include <thread>
#include <vector>

namespace fs = std::filesystem;
using Clock = std::chrono::steady_clock;
using json = nlohmann::json;

namespace {

double secondsSince(Clock::time_point from) { return std::chrono::duration<double>(Clock::now() - from).count(); }

// A field of /proc/PID/status in KiB: "VmRSS:" (all resident pages) or
// "RssAnon:" (the process's own memory, without the pages of its files and
// libraries, which come and go with the page cache).
long statusKiB(pid_t pid, const char *field)
{
    std::ifstream status("/proc/" + std::to_string(pid) + "/status");
    std::string line;
    const std::size_t length = std::strlen(field);
    while (std::getline(status, line)) {
        if (line.compare(0, length, field) == 0) {
            return std::atol(line.c_str() + length);
        }
    }
    return -1;
}

std::string sqlite(const fs::path &db, const std::string &sql)
{
    std::string out;
    if (FILE *p = popen(("sqlite3 -batch '" + db.string() + "' \"" + sql + "\" 2>&1").c_str(), "r")) {
        char buffer[512];
        std::size_t n;
        while ((n = fread(buffer, 1, sizeof buffer, p)) > 0) {
            out.append(buffer, n);
        }
        pclose(p);
    }
    while (!out.empty() && out.back() == '\n') {
        out.pop_back();
    }
    return out;
}

long median(std::vector<long> v)
{
    if (v.empty()) {
        return -1;
    }
    std::sort(v.begin(), v.end());
    return v[v.size() / 2];
}

} // namespace

int main(int argc, char **argv)
{
    double seconds = 600;
    std::string program = FERRO_PROGRAM;
    for (int i = 1; i < argc; ++i) {
        if (std::strcmp(argv[i], "--minutes") == 0 && i + 1 < argc) {
            seconds = std::atof(argv[++i]) * 60;
        } else if (std::strcmp(argv[i], "--seconds") == 0 && i + 1 < argc) {
            seconds = std::atof(argv[++i]);
        } else if (std::strcmp(argv[i], "--program") == 0 && i + 1 < argc) {
            program = argv[++i];
        } else {
            std::fprintf(stderr, "usage: %s [--minutes M] [--seconds S] [--program PATH]\n", argv[0]);
            return 2;
        }
    }
    if (!std::getenv("DISPLAY")) {
        std::fprintf(stderr, "no display (run under tests/support/with-window-session.sh)\n");
        return 2;
    }
    const fs::path work = fs::temp_directory_path() / ("ferro-load-" + std::to_string(getpid()));
    const fs::path stats = work / "home/ApplicationSupport/storage/soak-load.json";
    const fs::path db = work / "home/ApplicationSupport/database/database.sqlite";
    fs::create_directories(work);
    const fs::path log = work / "program.log";

    const pid_t pid = fork();
    if (pid == 0) {
        setenv("FERROVANE_HOME", (work / "home").c_str(), 1);
        setenv("FERROVANE_TMP_DIR", (work / "tmp").c_str(), 1);
        std::FILE *out = std::fopen(log.c_str(), "w");
        dup2(fileno(out), STDOUT_FILENO);
        dup2(fileno(out), STDERR_FILENO);
        execl(program.c_str(), program.c_str(), FERRO_SOAK_BUNDLES "/load", nullptr);
        _exit(127);
    }
    std::printf("load on %s for %.0f s (program output in %s)\n", program.c_str(), seconds, log.c_str());
    std::fflush(stdout);

    auto readStats = [&]() -> json {
        std::ifstream in(stats);
        return json::parse(in, nullptr, false);
    };
    // Until the screen has counted its first second.
    const auto launched = Clock::now();
    json s;
    while (secondsSince(launched) < 180) {
        s = readStats();
        if (s.is_object() && s.value("frames", 0) > 0) {
            break;
        }
        if (waitpid(pid, nullptr, WNOHANG) == pid) {
            std::fprintf(stderr, "the program ended before its screen ran (see %s)\n", log.c_str());
            return 1;
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(200));
    }
    if (!s.is_object() || s.value("frames", 0) == 0) {
        std::fprintf(stderr, "the load screen never ran (see %s)\n", log.c_str());
        kill(pid, SIGKILL);
        return 1;
    }
    std::printf("screen running %.1f s after exec\n", secondsSince(launched));

    const auto begin = Clock::now();
    const double warmUp = std::max(30.0, seconds / 5);
    std::vector<long> afterWarmUp, last, anonAfterWarmUp, anonLast;
    long rssMax = 0;
    int stalls = 0;
    bool stalled = false;
    long lastFrames = -1, lastRequests = -1;
    auto lastProgress = Clock::now();
    const json first = s;
    json warmStats = s;
    while (secondsSince(begin) < seconds) {
        std::this_thread::sleep_for(std::chrono::seconds(1));
        if (waitpid(pid, nullptr, WNOHANG) == pid) {
            std::fprintf(stderr, "the program ended under load (see %s)\n", log.c_str());
            return 1;
        }
        json now = readStats();
        if (now.is_object()) {
            s = now;
        }
        const long frames = s.value("frames", 0L);
        const long requests = s["page"].is_object() ? s["page"].value("requests", 0L) : 0L;
        if (frames != lastFrames && requests != lastRequests) {
            lastProgress = Clock::now();
            stalled = false;
        } else if (!stalled && secondsSince(lastProgress) > 5) {
            stalled = true;
            ++stalls;
            std::printf("  stall at %.0f s: frames %ld, page requests %ld\n", secondsSince(begin), frames, requests);
        }
        lastFrames = frames;
        lastRequests = requests;
        const long rss = statusKiB(pid, "VmRSS:"), anon = statusKiB(pid, "RssAnon:");
        rssMax = std::max(rssMax, rss);
        const double t = secondsSince(begin);
        if (t >= warmUp && afterWarmUp.size() < 5) {
            if (afterWarmUp.empty()) {
                warmStats = s;
            }
            afterWarmUp.push_back(rss);
            anonAfterWarmUp.push_back(anon);
        }
        last.push_back(rss);
        anonLast.push_back(anon);
        if (anonLast.size() > 5) {
            anonLast.erase(anonLast.begin());
        }
        if (last.size() > 5) {
            last.erase(last.begin());
        }
        if (int(t) % 60 == 0) {
            std::printf("  %4.0f s: frames %ld, page requests %ld, RSS %ld KiB, anonymous %ld KiB\n", t, frames,
                        requests, rss, anon);
            std::fflush(stdout);
        }
    }
    const double ran = secondsSince(begin);
    const json page = s["page"].is_object() ? s["page"] : json::object();
    const auto at = Clock::now();
    kill(pid, SIGTERM);
    int status = 0;
    bool forced = false;
    while (waitpid(pid, &status, WNOHANG) != pid) {
        if (!forced && secondsSince(at) > 20) {
            forced = true;
            kill(pid, SIGKILL);
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    const double termSeconds = secondsSince(at);
    const std::string pings = sqlite(db, "SELECT count(*) FROM pings;");
    const std::string jobsLeft = sqlite(db, "SELECT count(*) FROM jobs;");
    const std::string integrity = sqlite(db, "PRAGMA integrity_check;");

    const long frames = s.value("frames", 0L) - first.value("frames", 0L);
    std::printf("\nload for %.0f s\n", ran);
    std::printf("screen frames                  %ld (%.1f per second); gaps between frames over 100 ms %ld, over 1 s "
                "%ld (after warm-up: %ld, %ld); longest %.1f ms\n",
                frames, frames / ran, s.value("gaps_over_100ms", 0L), s.value("gaps_over_1s", 0L),
                s.value("gaps_over_100ms", 0L) - warmStats.value("gaps_over_100ms", 0L),
                s.value("gaps_over_1s", 0L) - warmStats.value("gaps_over_1s", 0L), s.value("max_frame_gap_ms", 0.0));
    std::printf("bridge calls from PHP          %ld, failed %ld\n", s.value("bridge_calls", 0L),
                s.value("bridge_failures", 0L));
    std::printf("async tasks                    %ld dispatched, %ld done, %ld failed\n",
                s.value("tasks_dispatched", 0L), s.value("tasks_done", 0L), s.value("task_failures", 0L));
    if (s.contains("last_task_error")) {
        std::printf("last async task failure         %s\n", s["last_task_error"].get<std::string>().c_str());
    }
    std::printf("queue jobs                     %ld dispatched by the screen, %s run (pings, %.2f per second since "
                "the launch), %s still queued\n",
                s.value("jobs_dispatched", 0L), pings.c_str(), std::atof(pings.c_str()) / secondsSince(launched),
                jobsLeft.c_str());
    std::printf("web view requests              %ld, over 1 s %ld, longest %.1f ms, failed %ld, notes read %ld\n",
                page.value("requests", 0L), page.value("over_1s", 0L), page.value("max_ms", 0.0),
                page.value("errors", 0L), page.value("notes_read", 0L));
    std::printf("stalls (watchdog, 5 s)         %d\n", stalls);
    const long warm = median(afterWarmUp), end = median(last);
    std::printf("resident memory                %ld KiB after warm-up (%.0f s), %ld KiB at the end, growth %+ld KiB, "
                "max %ld KiB\n",
                warm, warmUp, end, end - warm, rssMax);
    const long anonWarm = median(anonAfterWarmUp), anonEnd = median(anonLast);
    std::printf("  of which anonymous           %ld KiB after warm-up, %ld KiB at the end, growth %+ld KiB\n", anonWarm,
                anonEnd, anonEnd - anonWarm);
    std::printf("screen's PHP memory            %ld KiB after warm-up, %ld KiB at the end (its request never ends)\n",
                warmStats.value("php_memory", 0L) / 1024, s.value("php_memory", 0L) / 1024);
    std::printf("SIGTERM to process end         %.0f ms%s, exit %s %d\n", termSeconds * 1000,
                forced ? " (SIGKILL after 20 s)" : "", WIFSIGNALED(status) ? "signal" : "status",
                WIFSIGNALED(status) ? WTERMSIG(status) : WEXITSTATUS(status));
    std::printf("integrity_check                %s\n", integrity.c_str());
    std::error_code ec;
    fs::remove_all(work / "home", ec);
    return stalls == 0 ? 0 : 1;
}
