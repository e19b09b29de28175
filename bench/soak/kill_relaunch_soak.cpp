// Kill and relaunch: the real program on the soak bundle (the example app
// with a page script that posts notes, bench/soak/soak_poster.js) is
// launched again and again and ended with SIGKILL or SIGTERM at a random
// moment: during the first install (an empty data folder), during an
// install over kept data (the other bundle version), during the migrations,
// while an over-the-air update installs (an archive left as
// updates/pending.zip), while the page's POSTs of new notes are in flight,
// or idle. The moment a kill is counted under is the one the program's own
// lines show it was in when the signal went.
//
// After each kill, with the process gone: PRAGMA integrity_check must
// answer "ok" (sqlite3 CLI) and every note whose POST the page saw answered
// must be in the database. A launch after a kill that came before the first
// page must serve: its notes page loads (the page script starts) within 120
// s. Printed: kills by moment and signal, launches that did not serve,
// integrity failures, acknowledged notes lost, the time SIGTERM took to end
// the process. Output of failing launches goes to the work folder.
//
// SIGUSR1 stops it early: the kill under way is checked, the figures printed.
//
//   with-window-session.sh kill_relaunch_soak [--count N] [--seed S] [--keep]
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
#include <map>
#include <random>
#include <set>
#include <sstream>
#include <string>
#include <vector>

namespace fs = std::filesystem;
using Clock = std::chrono::steady_clock;

namespace {

// SIGUSR1 ends the soak after the kill under way, with its figures.
volatile sig_atomic_t g_stop = 0;
void stopSoon(int) { g_stop = 1; }

double msSince(Clock::time_point from)
{
    return std::chrono::duration<double, std::milli>(Clock::now() - from).count();
}

bool contains(const std::string &text, const char *needle) { return text.find(needle) != std::string::npos; }

// One run of the program, its output read as it comes.
class Launch {
public:
    Launch(const std::string &program, const std::string &bundle, const fs::path &home)
    {
        int fds[2];
        if (pipe(fds) != 0) {
            return;
        }
        begin_ = Clock::now();
        pid_ = fork();
        if (pid_ == 0) {
            setpgid(0, 0);
            setenv("FERROVANE_HOME", home.c_str(), 1);
            setenv("FERROVANE_TMP_DIR", (home / "tmp").c_str(), 1);
            dup2(fds[1], STDOUT_FILENO);
            dup2(fds[1], STDERR_FILENO);
            close(fds[0]);
            close(fds[1]);
            execl(program.c_str(), program.c_str(), bundle.c_str(), nullptr);
            _exit(127);
        }
        setpgid(pid_, pid_);
        close(fds[1]);
        fd_ = fds[0];
    }
    ~Launch()
    {
        if (fd_ >= 0) {
            close(fd_);
        }
    }

    // Reads what arrives within 'ms'; false once the output has ended.
    bool pump(int ms)
    {
        if (fd_ < 0) {
            return false;
        }
        pollfd p{fd_, POLLIN, 0};
        if (poll(&p, 1, ms) <= 0) {
            return true;
        }
        char buffer[16384];
        const ssize_t n = read(fd_, buffer, sizeof buffer);
        if (n <= 0) {
            close(fd_);
            fd_ = -1;
            return false;
        }
        text_.append(buffer, std::size_t(n));
        arrivals_.emplace_back(text_.size(), msSince(begin_));
        return true;
    }
    // When (ms after exec) the first 'line' arrived, or -1.
    double timeOf(const char *line) const
    {
        const std::size_t at = text_.find(line);
        if (at == std::string::npos) {
            return -1;
        }
        for (const auto &[size, ms] : arrivals_) {
            if (size > at) {
                return ms;
            }
        }
        return -1;
    }
    // Until 'pred' holds or 'limitMs' passed or the output ended.
    template <typename Pred>
    bool waitUntil(Pred pred, double limitMs)
    {
        const auto start = Clock::now();
        while (!pred()) {
            if (msSince(start) > limitMs || !pump(20)) {
                return pred();
            }
        }
        return true;
    }
    bool waitFor(const char *line, double limitMs)
    {
        return waitUntil([&] { return contains(text_, line); }, limitMs);
    }

    // Sends 'sig' to the program; then waits for its end (SIGKILL after
    // 'graceMs'), and ends what it left in its process group (WebKit's
    // processes end with it on their own, but not always at once).
    // Returns the ms from the signal to the end.
    double end(int sig, double graceMs, bool *forced)
    {
        const auto at = Clock::now();
        kill(pid_, sig);
        int status = 0;
        *forced = false;
        for (;;) {
            pump(10);
            const pid_t r = waitpid(pid_, &status, WNOHANG);
            if (r == pid_) {
                break;
            }
            if (!*forced && msSince(at) > graceMs) {
                *forced = true;
                kill(pid_, SIGKILL);
            }
        }
        const double took = msSince(at);
        status_ = status;
        reaped_ = true;
        while (pump(0)) {
            if (fd_ < 0) {
                break;
            }
            pollfd p{fd_, POLLIN, 0};
            if (poll(&p, 1, 0) <= 0) {
                break;
            }
        }
        reapGroup();
        return took;
    }
    // The process group's last members (the program's helpers), once the
    // program itself has been reaped.
    void reapGroup()
    {
        for (int i = 0; i < 100 && kill(-pid_, 0) == 0; ++i) {
            usleep(20000);
        }
        if (kill(-pid_, 0) == 0) {
            kill(-pid_, SIGKILL);
        }
    }
    // Ends a launch that is no longer needed.
    void finish()
    {
        if (!reaped_ && pid_ > 0) {
            bool forced = false;
            end(SIGKILL, 0, &forced);
        }
    }

    const std::string &text() const { return text_; }
    bool started() const { return pid_ > 0 && fd_ >= 0; }
    int status() const { return status_; }

private:
    pid_t pid_ = -1;
    int fd_ = -1;
    int status_ = 0;
    bool reaped_ = false;
    std::string text_;
    std::vector<std::pair<std::size_t, double>> arrivals_; // text size after each read, ms after exec
    Clock::time_point begin_;
};

// The moment a kill came in, from the lines printed until then.
std::string momentOf(const std::string &out)
{
    auto after = [&](const char *start, const char *end) {
        const auto s = out.rfind(start);
        return s != std::string::npos && out.find(end, s) == std::string::npos;
    };
    if (after("📦 Installing app update from:", "✅ App update installed successfully") &&
        out.find("❌ Failed to install update") == std::string::npos) {
        return "over-the-air update";
    }
    if (after("🔄 Running migrations", "✅ Migrations and cache clearing completed") ||
        after("artisan migrate START", "artisan migrate DONE")) {
        return "migrations";
    }
    if (after("📦 Extracting bundled app", "✅ Bundled app extracted successfully")) {
        return "install";
    }
    if (contains(out, "SOAK idle")) {
        return "idle";
    }
    if (contains(out, "SOAK start")) {
        return "posts in flight";
    }
    return "booting";
}

// Runs the sqlite3 CLI on the database; its trimmed output.
std::string sqlite(const fs::path &db, const std::string &sql)
{
    const std::string command = "sqlite3 -batch '" + db.string() + "' \"" + sql + "\" 2>&1";
    std::string out;
    if (FILE *p = popen(command.c_str(), "r")) {
        char buffer[4096];
        std::size_t n;
        while ((n = fread(buffer, 1, sizeof buffer, p)) > 0) {
            out.append(buffer, n);
        }
        pclose(p);
    }
    while (!out.empty() && (out.back() == '\n' || out.back() == '\r')) {
        out.pop_back();
    }
    return out;
}

// The titles the page saw acknowledged, in this launch's output.
std::set<std::string> acknowledged(const std::string &out)
{
    std::set<std::string> titles;
    const std::string tag = "SOAK ack ";
    for (std::size_t at = out.find(tag); at != std::string::npos; at = out.find(tag, at + 1)) {
        const std::size_t begin = at + tag.size();
        const std::size_t end = out.find_first_of("\r\n ", begin);
        titles.insert(out.substr(begin, end == std::string::npos ? std::string::npos : end - begin));
    }
    return titles;
}

std::set<std::string> storedTitles(const fs::path &db)
{
    std::set<std::string> titles;
    std::istringstream lines(sqlite(db, "SELECT title FROM notes WHERE title LIKE 'soak-%';"));
    std::string line;
    while (std::getline(lines, line)) {
        titles.insert(line);
    }
    return titles;
}

} // namespace

int main(int argc, char **argv)
{
    int count = 500;
    unsigned seed = unsigned(std::random_device{}());
    bool keep = false;
    for (int i = 1; i < argc; ++i) {
        if (std::strcmp(argv[i], "--count") == 0 && i + 1 < argc) {
            count = std::max(1, std::atoi(argv[++i]));
        } else if (std::strcmp(argv[i], "--seed") == 0 && i + 1 < argc) {
            seed = unsigned(std::strtoul(argv[++i], nullptr, 10));
        } else if (std::strcmp(argv[i], "--keep") == 0) {
            keep = true;
        } else {
            std::fprintf(stderr, "usage: %s [--count N] [--seed S] [--keep]\n", argv[0]);
            return 2;
        }
    }
    if (!std::getenv("DISPLAY")) {
        std::fprintf(stderr, "no display (run under tests/support/with-window-session.sh)\n");
        return 2;
    }
    const fs::path work = fs::temp_directory_path() / ("ferro-soak-" + std::to_string(getpid()));
    // The program and the bundles are copied first, so that a rebuild while
    // the soak runs changes nothing under it.
    fs::create_directories(work);
    const std::string program = (work / "ferrovane").string();
    fs::copy_file(FERRO_PROGRAM, program, fs::copy_options::overwrite_existing);
    std::string bundles[2];
    for (int b = 0; b < 2; ++b) {
        const fs::path from = fs::path(FERRO_SOAK_BUNDLES) / (b ? "soak-1.0.2" : "soak-1.0.1");
        bundles[b] = (work / from.filename()).string();
        fs::copy(from, bundles[b], fs::copy_options::recursive | fs::copy_options::overwrite_existing);
    }
    const fs::path home = work / "home";
    const fs::path db = home / "ApplicationSupport/database/database.sqlite";
    const fs::path updates = home / "Documents/updates";
    std::printf("kill and relaunch soak: %d kills, seed %u, work folder %s\n", count, seed, work.c_str());
    std::fflush(stdout);

    std::mt19937 rng(seed);
    auto uniform = [&](double from, double to) { return std::uniform_real_distribution<double>(from, to)(rng); };
    enum Target { FirstInstall, Reinstall, Migrations, Update, Posting, Idle, TargetCount };
    const char *targetNames[] = {"first install",       "install over data", "migrations",
                                 "over-the-air update", "posts in flight",   "idle"};
    // Typical lengths of each phase, learnt as the soak goes (ms).
    double extractMs = 1500, migrateMs = 1500, updateMs = 3000, postingMs = 2500;

    std::map<std::string, std::map<std::string, int>> kills; // moment -> signal -> count
    std::map<std::string, int> aimed;
    std::set<std::string> acked;
    int notServing = 0, integrityFailures = 0, launches = 0, missedAims = 0;
    std::size_t lost = 0, ackedTotal = 0;
    std::vector<double> termMs;
    int termOver3s = 0, termForced = 0;
    bool mustServe = false;
    int bundle = 0;
    const auto soakBegin = Clock::now();

    auto saveFailure = [&](const std::string &what, const Launch &l) {
        const fs::path file = work / ("failure-" + std::to_string(launches) + ".log");
        std::ofstream(file) << what << "\n" << l.text();
        std::printf("  %s (launch %d): output in %s\n", what.c_str(), launches, file.c_str());
    };

    signal(SIGUSR1, stopSoon);
    for (int k = 0; k < count && !g_stop; ++k) {
        // A launch after a kill before the first page is the proof that the
        // app recovers: it runs on the same data and bundle and must serve,
        // and is then killed after its first page.
        Target target = Target(std::uniform_int_distribution<int>(0, TargetCount - 1)(rng));
        if (mustServe && target != Posting && target != Idle) {
            target = rng() % 2 ? Posting : Idle;
        }
        if (target == FirstInstall && rng() % 3 != 0) {
            target = Reinstall; // a fresh data folder loses every note: rarer
        }
        if (target == FirstInstall) {
            std::error_code ec;
            fs::remove_all(home, ec);
            acked.clear();
        } else if (target == Reinstall || target == Migrations) {
            bundle = 1 - bundle;
        } else if (target == Update) {
            fs::create_directories(updates);
            fs::copy_file(fs::path(bundles[1 - bundle]) / "app.zip", updates / "pending.zip.part",
                          fs::copy_options::overwrite_existing);
            fs::rename(updates / "pending.zip.part", updates / "pending.zip");
        }
        aimed[targetNames[target]]++;
        const int sig = rng() % 2 ? SIGKILL : SIGTERM;
        ++launches;
        Launch l(program, bundles[bundle], home);
        if (!l.started()) {
            std::fprintf(stderr, "could not launch %s\n", program.c_str());
            return 1;
        }
        const std::string &out = l.text();
        bool served = true;
        if (mustServe) {
            served = l.waitFor("SOAK start", 120000);
            if (!served) {
                ++notServing;
                saveFailure("did not serve after a kill", l);
            }
        }
        // Waits for the moment's first line, then a random part of its length.
        auto aimAt = [&](const char *line, double lengthMs) {
            if (!l.waitFor(line, 120000)) {
                return false;
            }
            const auto from = Clock::now();
            const double delay = uniform(0, lengthMs);
            l.waitUntil([&] { return msSince(from) >= delay; }, delay + 100);
            return true;
        };
        bool reached = served;
        switch (target) {
        case FirstInstall:
        case Reinstall:
            reached = aimAt("📦 Extracting bundled app", extractMs);
            break;
        case Migrations:
            reached = aimAt("🔄 Running migrations", migrateMs);
            break;
        case Update:
            reached = aimAt("📦 Installing app update from:", updateMs);
            break;
        case Posting:
            reached = served && aimAt("SOAK start", postingMs);
            break;
        case Idle:
            reached = served && aimAt("SOAK idle", 2000);
            break;
        default:
            break;
        }
        if (!reached && served) {
            ++missedAims;
            if (l.text().find("SOAK start") == std::string::npos && !mustServe) {
                saveFailure(std::string("never reached ") + targetNames[target], l);
            }
        }
        const std::string moment = momentOf(out);
        bool forced = false;
        const double took = l.end(sig, sig == SIGTERM ? 20000 : 5000, &forced);
        if (sig == SIGTERM) {
            termMs.push_back(took);
            termOver3s += took > 3000;
            termForced += forced;
            if (took > 3000) {
                std::printf("  SIGTERM took %.0f ms (launch %d, %s)\n", took, launches, moment.c_str());
            }
        }
        kills[moment][sig == SIGKILL ? "SIGKILL" : "SIGTERM"]++;
        // Phase lengths for the next aims, from this launch's lines when it
        // passed them whole (a moving average).
        auto learn = [&](double &length, const char *startLine, const char *endLine) {
            const double s = l.timeOf(startLine), e = l.timeOf(endLine);
            if (s >= 0 && e >= s) {
                length = 0.8 * length + 0.2 * std::max(200.0, e - s);
            }
        };
        learn(extractMs, "📦 Extracting bundled app", "✅ Bundled app extracted successfully");
        learn(migrateMs, "🔄 Running migrations", "✅ Migrations and cache clearing completed");
        learn(updateMs, "📦 Installing app update from:", "✅ App update installed successfully");
        learn(postingMs, "SOAK start", "SOAK idle");

        const std::set<std::string> now = acknowledged(out);
        ackedTotal += now.size();
        acked.insert(now.begin(), now.end());
        if (std::error_code ec; fs::exists(db, ec)) {
            const std::string integrity = sqlite(db, "PRAGMA integrity_check;");
            if (integrity != "ok") {
                ++integrityFailures;
                saveFailure("integrity_check answered: " + integrity, l);
            }
            const std::set<std::string> stored = storedTitles(db);
            std::vector<std::string> missing;
            std::set_difference(acked.begin(), acked.end(), stored.begin(), stored.end(), std::back_inserter(missing));
            if (!missing.empty()) {
                lost += missing.size();
                saveFailure(std::to_string(missing.size()) + " acknowledged notes missing, first " + missing.front(),
                            l);
                for (const std::string &m : missing) {
                    acked.erase(m); // counted once
                }
            }
        } else if (!acked.empty()) {
            lost += acked.size();
            saveFailure("the database is gone with " + std::to_string(acked.size()) + " acknowledged notes", l);
            acked.clear();
        }
        mustServe = !contains(out, "SOAK start");
        if ((k + 1) % 10 == 0 || k + 1 == count || g_stop) {
            std::printf(
                "  %d kills, %.0f s: %d not serving, %d integrity failures, %zu of %zu acknowledged notes lost\n",
                k + 1, msSince(soakBegin) / 1000, notServing, integrityFailures, lost, ackedTotal);
            std::fflush(stdout);
        }
    }
    // The last kill's recovery: one more launch must serve.
    {
        ++launches;
        Launch l(program, bundles[bundle], home);
        if (!l.waitFor("SOAK start", 120000)) {
            ++notServing;
            saveFailure("did not serve after the last kill", l);
        }
        l.finish();
    }

    std::printf("\nkills by moment (the lines the program had printed when the signal went):\n");
    int total = 0;
    for (const auto &[moment, bySignal] : kills) {
        int n = 0;
        std::string detail;
        for (const auto &[signal, c] : bySignal) {
            n += c;
            detail += " " + signal + " " + std::to_string(c);
        }
        total += n;
        std::printf("  %-22s %4d  (%s )\n", moment.c_str(), n, detail.c_str());
    }
    std::printf("kills aimed at:");
    for (const auto &[name, n] : aimed) {
        std::printf(" %s %d;", name.c_str(), n);
    }
    std::printf("\n");
    std::sort(termMs.begin(), termMs.end());
    std::printf("kills                          %d (in %.0f s, %d launches)\n", total, msSince(soakBegin) / 1000,
                launches);
    std::printf("launches that did not serve    %d\n", notServing);
    std::printf("integrity_check not ok         %d\n", integrityFailures);
    std::printf("acknowledged notes             %zu, lost %zu\n", ackedTotal, lost);
    std::printf("aims not reached               %d (the launch ended or passed the moment first)\n", missedAims);
    if (!termMs.empty()) {
        std::printf(
            "SIGTERM to process end         median %.0f ms, max %.0f ms, over 3 s %d, needed SIGKILL after 20 s %d\n",
            termMs[termMs.size() / 2], termMs.back(), termOver3s, termForced);
    }
    if (!keep && notServing == 0 && integrityFailures == 0 && lost == 0) {
        std::error_code ec;
        fs::remove_all(work, ec);
    }
    return notServing == 0 && integrityFailures == 0 && lost == 0 ? 0 : 1;
}
