// The scheme handler's own cost, without a web view:
//  - host overhead: a route answered through the handler's road (request
//    record -> runtime selection -> persistent runtime -> main queue ->
//    cookie store -> parse -> response) against the same route evaluated
//    directly in the persistent runtime;
//  - assets: an 8 MiB file served through the handler and read the way the
//    web view reads it (asynchronous reads of its stream on the main loop,
//    8 KiB each, and larger) against reading the file, with the longest
//    stretch the main thread spends in one step. serve_webview_bench
//    measures the same asset fetched by a page in a real web view.
//
//   serve_bench [--count N]
#include <fcntl.h>
#include <unistd.h>

#include <gio/gio.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <functional>
#include <random>
#include <string>
#include <vector>

#include "example_app.h"
#include "persistent_runtime.h"
#include "persistent_thread.h"
#include "scheme_handler.h"
#include "segment_stream.h"

namespace fs = std::filesystem;
using Clock = std::chrono::steady_clock;

namespace {

// The cookie store of a view that keeps its cookies in memory.
class MemoryCookies final : public ferro::CookieStore {
public:
    void getAll(std::function<void(std::vector<ferro::StoredCookie>)> done) override
    {
        std::vector<ferro::StoredCookie> copy = cookies;
        g_idle_add_once(
            [](gpointer p) {
                auto *call = static_cast<std::function<void()> *>(p);
                (*call)();
                delete call;
            },
            new std::function<void()>([copy, done] { done(copy); }));
    }
    void add(const ferro::CookieProperties &c, std::function<void()> done) override
    {
        std::erase_if(cookies, [&](const ferro::StoredCookie &s) { return s.name == *c.name; });
        cookies.push_back({*c.name, *c.value, c.domain});
        done();
    }
    std::vector<ferro::StoredCookie> cookies;
};

class BenchTask final : public ferro::SchemeTask {
public:
    explicit BenchTask(std::string url)
    {
        incoming_.url = std::move(url);
        incoming_.method = "GET";
    }
    const ferro::IncomingRequest &request() const override { return incoming_; }
    bool isMainFrameNavigation() const override { return false; }
    std::string description() const override { return incoming_.url; }
    void respond(ferro::SchemeResponse r) override
    {
        response = std::move(r);
        done = true;
    }
    void fail(const ferro::ServeError &e) override
    {
        error = e.description;
        done = true;
    }
    ferro::SchemeResponse response;
    std::string error;
    bool done = false;

private:
    ferro::IncomingRequest incoming_;
};

void spinUntil(const std::function<bool()> &pred)
{
    while (!pred()) {
        g_main_context_iteration(nullptr, TRUE);
    }
}

double ms(Clock::duration d) { return std::chrono::duration<double, std::milli>(d).count(); }

struct Stats {
    double median, p95;
};

Stats stats(std::vector<double> v)
{
    std::sort(v.begin(), v.end());
    return {v[v.size() / 2], v[static_cast<std::size_t>(v.size() * 0.95)]};
}

} // namespace

int main(int argc, char **argv)
{
    int count = 300;
    for (int i = 1; i + 1 < argc; ++i) {
        if (std::strcmp(argv[i], "--count") == 0) {
            count = std::atoi(argv[i + 1]);
        }
    }
    fs::path root = ferro::test::freshSandbox("ferro-serve-bench");
    fs::path app = root / "app", support = root / "support";
    const ferro::test::ExampleAppDirs dirs{app, support, root};
    std::string error;
    if (!ferro::test::unpackExampleApp(dirs, &error)) {
        std::fprintf(stderr, "unzip: %s\n", error.c_str());
        return 1;
    }
    ferro::test::pointRuntimeContextAt(dirs);
    auto &rt = ferro::PersistentPHPRuntime::shared();
    if (!ferro::test::bootPersistentRuntime()) {
        std::fprintf(stderr, "boot failed: %s\n", persistent_php_boot_error());
        return 1;
    }
    ferro::test::migrateExampleApp();
    // The console lines of every request would dominate; they go away here.
    std::fflush(stdout);
    int saved = dup(1);
    int devnull = ::open("/dev/null", O_WRONLY);
    dup2(devnull, 1);

    auto cookies = std::make_shared<MemoryCookies>();
    auto handler = ferro::PHPSchemeHandler::create(cookies);
    auto warm = std::make_shared<BenchTask>("php://127.0.0.1/");
    handler->start(warm); // the session cookie both ways use
    spinUntil([&] { return warm->done; });
    const std::vector<std::string> routes = {"/api/notes", "/"};
    std::vector<std::pair<std::string, std::pair<Stats, Stats>>> routeFigures;
    for (const std::string &route : routes) {
        std::vector<double> direct, through;
        for (int i = 0; i < count + 20; ++i) {
            auto t0 = Clock::now();
            std::string raw;
            // The same request the handler makes: the same session cookie.
            ferro::RequestData same{"GET", route, std::nullopt, "", {}};
            ferro::applyCookieHeaders(same, cookies->cookies);
            rt.executeOnPHPThreadSync([&] { raw = rt.dispatch(same); });
            auto t1 = Clock::now();
            auto task = std::make_shared<BenchTask>("php://127.0.0.1" + route);
            handler->start(task);
            spinUntil([&] { return task->done; });
            auto t2 = Clock::now();
            if (task->response.status != 200 || raw.rfind("HTTP/1.1 200", 0) != 0) {
                dup2(saved, 1);
                std::fprintf(stderr, "route %s failed: %d %s\n", route.c_str(), task->response.status,
                             task->error.c_str());
                return 1;
            }
            if (i >= 20) {
                direct.push_back(ms(t1 - t0));
                through.push_back(ms(t2 - t1));
            }
        }
        routeFigures.push_back({route, {stats(direct), stats(through)}});
    }

    // An 8 MiB asset.
    const std::size_t assetSize = 8 * 1024 * 1024;
    {
        std::mt19937 gen(3);
        std::string bytes(assetSize, '\0');
        for (char &c : bytes) c = static_cast<char>(gen());
        std::ofstream(app / "public/bench.bin", std::ios::binary) << bytes;
    }
    // 8 KiB is what the web view asks for per read (one read_async at a time,
    // on the main thread); the larger sizes show what is left per chunk.
    struct AssetFigures {
        std::size_t chunk;
        std::vector<double> ratios; // handler / file, one per round
        double file, handler;       // medians over all rounds (ms)
        double longestStart, longestStep;
    };
    std::vector<AssetFigures> assetFigures;
    constexpr int kRounds = 5, kPerRound = 10;
    for (std::size_t chunk : {std::size_t(8192), std::size_t(65536), std::size_t(1048576)}) {
        AssetFigures figures{chunk, {}, 0, 0, 0, 0};
        std::vector<double> allFile, allHandler;
        std::vector<char> buffer(chunk);
        for (int round = -1; round < kRounds; ++round) { // round -1 warms up
            std::vector<double> fileTimes, handlerTimes;
            for (int i = 0; i < kPerRound; ++i) {
                auto t0 = Clock::now();
                int fd = ::open((app / "public/bench.bin").c_str(), O_RDONLY);
                std::size_t total = 0;
                for (ssize_t n; (n = ::read(fd, buffer.data(), buffer.size())) > 0;) {
                    total += static_cast<std::size_t>(n);
                }
                ::close(fd);
                auto t1 = Clock::now();
                auto task = std::make_shared<BenchTask>("php://127.0.0.1/_assets/bench.bin");
                handler->start(task);
                auto t2 = Clock::now();
                figures.longestStart = std::max(figures.longestStart, ms(t2 - t1));
                spinUntil([&] { return task->done; });
                if (!task->response.file || total != assetSize) {
                    dup2(saved, 1);
                    std::fprintf(stderr, "asset not served\n");
                    return 1;
                }
                // Read as the web view does: asynchronous reads dispatched on
                // the main loop, the next asked for from each completion.
                struct Reader {
                    GInputStream *stream;
                    std::vector<char> buf;
                    std::size_t total = 0;
                    bool done = false;
                    double longest = 0;
                    Clock::time_point stepStart{};
                } reader{ferro::newSegmentStream(task->response.file->fd, task->response.file->offset,
                                                 task->response.file->length),
                         std::vector<char>(chunk)};
                static GAsyncReadyCallback onRead = [](GObject *source, GAsyncResult *result, gpointer data) {
                    auto *r = static_cast<Reader *>(data);
                    gssize n = g_input_stream_read_finish(G_INPUT_STREAM(source), result, nullptr);
                    if (n <= 0) {
                        r->done = true;
                    } else {
                        r->total += static_cast<std::size_t>(n);
                        g_input_stream_read_async(r->stream, r->buf.data(), r->buf.size(), G_PRIORITY_DEFAULT, nullptr,
                                                  onRead, r);
                    }
                };
                g_input_stream_read_async(reader.stream, reader.buf.data(), reader.buf.size(), G_PRIORITY_DEFAULT,
                                          nullptr, onRead, &reader);
                // One main-loop step at a time, to see the longest one.
                while (!reader.done) {
                    auto s = Clock::now();
                    g_main_context_iteration(nullptr, TRUE);
                    reader.longest = std::max(reader.longest, ms(Clock::now() - s));
                }
                auto t3 = Clock::now();
                g_object_unref(reader.stream);
                if (reader.total != assetSize) {
                    dup2(saved, 1);
                    std::fprintf(stderr, "short asset read: %zu\n", reader.total);
                    return 1;
                }
                if (round >= 0) {
                    figures.longestStep = std::max(figures.longestStep, reader.longest);
                    fileTimes.push_back(ms(t1 - t0));
                    handlerTimes.push_back(ms(t3 - t1));
                }
            }
            if (round >= 0) {
                figures.ratios.push_back(stats(handlerTimes).median / stats(fileTimes).median);
                allFile.insert(allFile.end(), fileTimes.begin(), fileTimes.end());
                allHandler.insert(allHandler.end(), handlerTimes.begin(), handlerTimes.end());
            }
        }
        std::sort(figures.ratios.begin(), figures.ratios.end());
        figures.file = stats(allFile).median;
        figures.handler = stats(allHandler).median;
        assetFigures.push_back(std::move(figures));
    }
    std::fflush(stdout);
    dup2(saved, 1);

    std::printf("host overhead (%d requests per route; ms)\n", count);
    std::printf("%-11s | %-17s | %-17s | %s\n", "route", "direct med p95", "handler med p95", "ratio (median)");
    for (const auto &[route, figures] : routeFigures) {
        const auto &[d, h] = figures;
        std::printf("%-11s | %7.2f %8.2f | %7.2f %8.2f | %.3fx\n", route.c_str(), d.median, d.p95, h.median, h.p95,
                    h.median / d.median);
    }
    std::printf("8 MiB asset, read whole (%d rounds of %d; ms, medians): handler / file per round min median max\n",
                kRounds, kPerRound);
    for (const AssetFigures &a : assetFigures) {
        std::printf("%4zu KiB reads: read file %.2f, through the handler %.2f: %.2fx %.2fx %.2fx;"
                    " main thread: asset start %.3f ms, longest step %.3f ms\n",
                    a.chunk / 1024, a.file, a.handler, a.ratios.front(), a.ratios[a.ratios.size() / 2], a.ratios.back(),
                    a.longestStart, a.longestStep);
    }
    rt.executeOnPHPThreadSync([&] { rt.shutdown(); });
    fs::remove_all(root);
    return 0;
}
