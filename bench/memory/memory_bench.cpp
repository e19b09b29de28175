// Where the persistent runtime's memory goes over many requests of the
// example app, on two roads in one run: the web view's (the session cookie
// of the first answer sent back) and cookie-less requests (each page
// request starts a session of its own, so a session file each). At each
// checkpoint, between two requests on the PHP thread: the resident size,
// glibc's heap (bytes in use, the arenas' footprint), the engine's heap
// (in use, chunks held), PHP's realpath cache and the session files; and
// what malloc_trim(0) gives back after the bundle's unpack and at the end.
//
//   memory_bench [--requests N]   (per road; the growth is counted from request 1,000)
#include <malloc.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <map>
#include <string>
#include <vector>

#include "example_app.h"
#include "guarded_execution.h"
#include "output_capture.h"
#include "persistent_runtime.h"
#include "persistent_thread.h"

// The engine's own heap figures (Zend/zend_alloc.h; its headers do not mix
// with the C++ library's).
extern "C" size_t zend_memory_usage(bool real_usage);

namespace fs = std::filesystem;

namespace {

// A field of /proc/self/status, in KiB.
long statusKiB(const char *field = "VmRSS:")
{
    std::ifstream status("/proc/self/status");
    std::string line;
    const std::size_t n = std::strlen(field);
    while (std::getline(status, line)) {
        if (line.compare(0, n, field) == 0) {
            return std::atol(line.c_str() + n);
        }
    }
    return 0;
}

struct Sample {
    int requests = 0;
    long rss = 0, anon = 0, heapInUse = 0, heapArena = 0, engineUsed = 0, engineReal = 0, realpathCache = 0,
         sessions = 0;
};

Sample sample(int requests, const fs::path &sessionDir)
{
    Sample s;
    s.requests = requests;
    s.rss = statusKiB();
    s.anon = statusKiB("RssAnon:"); // the file-backed rest comes and goes with the page cache
    const struct mallinfo2 mi = mallinfo2();
    s.heapInUse = static_cast<long>((mi.uordblks + mi.hblkhd) / 1024);
    s.heapArena = static_cast<long>((mi.arena + mi.hblkhd) / 1024);
    s.engineUsed = static_cast<long>(zend_memory_usage(false) / 1024);
    s.engineReal = static_cast<long>(zend_memory_usage(true) / 1024);
    clear_output_buffer();
    embed_guarded_eval("echo realpath_cache_size();", "memory_bench");
    const char *out = get_collected_output();
    s.realpathCache = out ? std::atol(out) / 1024 : -1;
    clear_output_buffer();
    std::error_code ec;
    for (auto it = fs::directory_iterator(sessionDir, ec); !ec && it != fs::directory_iterator(); it.increment(ec)) {
        ++s.sessions;
    }
    return s;
}

std::vector<Sample> road(int requests, const std::map<std::string, std::string> &headers, const fs::path &sessionDir)
{
    auto &rt = ferro::PersistentPHPRuntime::shared();
    const char *routes[] = {"/", "/api/notes"};
    const std::vector<int> marks = {1000, 2000, 5000, 10000, 11000, 20000, 50000, 100000};
    std::vector<Sample> samples;
    rt.executeOnPHPThreadSync([&] { samples.push_back(sample(0, sessionDir)); });
    for (int i = 1; i <= requests; ++i) {
        rt.executeOnPHPThreadSync([&] {
            rt.dispatch({"GET", routes[i % 2], std::nullopt, std::nullopt, headers});
            for (int m : marks) {
                if (m == i || (i == requests && m > i)) {
                    samples.push_back(sample(i, sessionDir));
                    break;
                }
            }
        });
    }
    return samples;
}

void print(const char *title, const std::vector<Sample> &samples)
{
    std::printf("\n%s\n%8s %8s %9s | %10s %8s | %11s %11s | %14s %13s\n", title, "requests", "RSS KiB", "anonymous",
                "malloc use", "arenas", "engine used", "engine held", "realpath cache", "session files");
    for (const Sample &s : samples) {
        std::printf("%8d %8ld %9ld | %10ld %8ld | %11ld %11ld | %14ld %13ld\n", s.requests, s.rss, s.anon, s.heapInUse,
                    s.heapArena, s.engineUsed, s.engineReal, s.realpathCache, s.sessions);
    }
}

// From the 1,000th request to 'to' requests later (or the last sample).
void growth(const char *road, const std::vector<Sample> &samples, int to)
{
    const Sample *from = nullptr, *end = &samples.back();
    for (const Sample &s : samples) {
        if (s.requests == 1000) from = &s;
        if (s.requests == 1000 + to) end = &s;
    }
    if (!from) {
        return;
    }
    std::printf(
        "%-34s over %d requests after the first 1,000: RSS %+ld KiB (anonymous %+ld), malloc in use %+ld KiB, engine %+ld "
        "KiB, realpath cache %+ld KiB, session files %+ld\n",
        road, end->requests - from->requests, end->rss - from->rss, end->anon - from->anon,
        end->heapInUse - from->heapInUse, end->engineUsed - from->engineUsed, end->realpathCache - from->realpathCache,
        end->sessions - from->sessions);
}

} // namespace

int main(int argc, char **argv)
{
    int requests = 11000;
    for (int i = 1; i + 1 < argc; i += 2) {
        if (!std::strcmp(argv[i], "--requests")) requests = std::max(1000, std::atoi(argv[i + 1]));
    }
    fs::path root = ferro::test::freshSandbox("ferro-memory-bench");
    const ferro::test::ExampleAppDirs dirs{root / "app", root / "support", root};
    std::string error;
    if (!ferro::test::unpackExampleApp(dirs, &error)) {
        std::fprintf(stderr, "cannot unpack the example bundle: %s\n", error.c_str());
        return 1;
    }
    // The unpack holds the archive's files in memory; what glibc keeps of it
    // once freed, apart from the runtime's own.
    const struct mallinfo2 unpacked = mallinfo2();
    const long rssUnpacked = statusKiB();
    malloc_trim(0);
    const long rssTrimmed = statusKiB();
    ferro::test::pointRuntimeContextAt(dirs, /*withBundleCa=*/false);
    auto &rt = ferro::PersistentPHPRuntime::shared();
    if (!ferro::test::bootPersistentRuntime()) {
        std::fprintf(stderr, "boot failed: %s\n", persistent_php_boot_error());
        return 1;
    }
    ferro::test::migrateExampleApp();
    const fs::path sessionDir = dirs.support / "storage/framework/sessions";

    // The web view's road first, so that the other road's sessions do not
    // weigh on it.
    std::string first;
    rt.executeOnPHPThreadSync([&] { first = rt.dispatch({"GET", "/", std::nullopt, std::nullopt, {}}); });
    const std::vector<Sample> kept = road(requests, {{"Cookie", ferro::test::cookiesSetBy(first)}}, sessionDir);
    const std::vector<Sample> none = road(requests, {}, sessionDir);

    print("session cookie sent back (the web view's road)", kept);
    print("no cookie (a new session at each page request)", none);
    std::printf("\n");
    growth("session cookie sent back", kept, 10000);
    growth("no cookie", none, 10000);
    std::printf(
        "after the bundle's unpack: malloc in use %zu KiB, arenas %zu KiB; malloc_trim(0): RSS %ld -> %ld KiB\n",
        unpacked.uordblks / 1024, unpacked.arena / 1024, rssUnpacked, rssTrimmed);
    const long rss = statusKiB();
    malloc_trim(0);
    std::printf("malloc_trim(0) at the end: RSS %ld -> %ld KiB\n", rss, statusKiB());
    rt.executeOnPHPThreadSync([&] { rt.shutdown(); });
    fs::remove_all(root);
    return 0;
}
