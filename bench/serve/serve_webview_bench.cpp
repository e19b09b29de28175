// An 8 MiB asset fetched by a page in a real WebKitGTK view:
//  - through the php scheme (the handler and its segment stream), against
//  - the same bytes from a plain read of the file, handed to the view as a
//    stock in-memory stream on a scheme of the bench's own,
// both fetched by the same page in the same run, alternating; the page times
// fetch() + arrayBuffer(). Also the plain read() of the file alone.
// With --trace, the reads the view makes on the segment stream: sizes,
// synchronous or asynchronous, and on which thread.
//
//   with-display.sh dbus-run-session -- serve_webview_bench [--rounds N] [--fetches N] [--trace]
#include <fcntl.h>
#include <gtk/gtk.h>
#include <sys/stat.h>
#include <unistd.h>
#include <webkit/webkit.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <map>
#include <mutex>
#include <random>
#include <string>
#include <vector>

#include "main_loop.h"
#include "segment_stream.h"
#include "webview_support.h"

namespace fs = std::filesystem;
using Clock = std::chrono::steady_clock;

namespace {

// The written file, the length check in the page script and the count from the plain read are all
// tied to this one value, so a short transfer counts as a failure instead of a fast sample.
constexpr std::size_t kAssetSize = 8 * 1024 * 1024;
fs::path g_assetPath;

// Returns an empty string if the file cannot be opened, and otherwise the bytes that were read.
// Callers that need the whole file must compare the size themselves, as main does with kAssetSize.
std::string plainRead(const fs::path &path)
{
    std::string bytes;
    int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0) {
        return bytes;
    }
    struct stat st {};
    fstat(fd, &st);
    bytes.resize(static_cast<std::size_t>(st.st_size));
    std::size_t done = 0;
    // One read() may deliver less than was asked for, so the loop continues at offset 'done' until
    // the buffer is full, the file ends or a read fails. The resize afterwards cuts off the zero
    // bytes that no read filled.
    for (ssize_t n; done < bytes.size() && (n = ::read(fd, bytes.data() + done, bytes.size() - done)) > 0;) {
        done += static_cast<std::size_t>(n);
    }
    ::close(fd);
    bytes.resize(done);
    return bytes;
}

// The reference: every request answered with the file's bytes, read at
// request time with a plain read(), as a stock memory stream.
void onPlainScheme(WebKitURISchemeRequest *request, gpointer)
{
    // The GBytes points into this string's buffer without copying it, so the string lives on the
    // heap and is deleted by the free function once the last reference to the GBytes is gone. A
    // local string would be destroyed while the view was still reading.
    auto *bytes = new std::string(plainRead(g_assetPath));
    GBytes *data = g_bytes_new_with_free_func(
        bytes->data(), bytes->size(), [](gpointer p) { delete static_cast<std::string *>(p); }, bytes);
    GInputStream *stream = g_memory_input_stream_new_from_bytes(data);
    WebKitURISchemeResponse *answer = webkit_uri_scheme_response_new(stream,
                                                                     static_cast<gint64>(g_bytes_get_size(data)));
    // The stream holds its own reference to the bytes and the answer holds one to the stream, so
    // only the local references end here.
    g_bytes_unref(data);
    g_object_unref(stream);
    webkit_uri_scheme_response_set_content_type(answer, "application/octet-stream");
    SoupMessageHeaders *headers = soup_message_headers_new(SOUP_MESSAGE_HEADERS_RESPONSE);
    soup_message_headers_append(headers, "Content-Type", "application/octet-stream");
    soup_message_headers_append(headers, "Access-Control-Allow-Origin", "*");
    webkit_uri_scheme_response_set_http_headers(answer, headers);
    webkit_uri_scheme_request_finish_with_response(request, answer);
    g_object_unref(answer);
}

// ---- tracing the view's reads on the segment stream ------------------------------

struct ReadCall {
    std::string kind;
    gsize asked;
    // -2 marks a call noted before its result is known (read_async and skip). Otherwise this is
    // the value the stream returned, with 0 meaning the end for reads.
    gssize got;
    bool mainThread;
};
// Guards g_trace, since the wrappers run on whichever thread calls the stream.
std::mutex g_traceLock;
std::vector<ReadCall> g_trace;
GThread *g_mainThread = nullptr;
// A copy of the class structure by value, taken before its entries are replaced. Through a mere
// pointer to the class, each wrapper would find itself and recurse.
GInputStreamClass g_original;

void note(const std::string &kind, gsize asked, gssize got)
{
    std::lock_guard lock(g_traceLock);
    g_trace.push_back({kind, asked, got, g_thread_self() == g_mainThread});
}

// Replaces entries in the class structure that all instances share, so one empty probe stream is
// enough to reach it and the streams made later are traced too. The wrappers are plain function
// pointers and cannot capture anything, which is why their state is global.
void traceSegmentStream()
{
    int fd = ::open("/dev/null", O_RDONLY | O_CLOEXEC);
    GInputStream *probe = ferro::newSegmentStream(fd, 0, 0);
    auto *klass = G_INPUT_STREAM_GET_CLASS(probe);
    g_original = *klass;
    klass->read_fn = [](GInputStream *s, void *b, gsize n, GCancellable *c, GError **e) {
        gssize got = g_original.read_fn(s, b, n, c, e);
        note("read", n, got);
        return got;
    };
    klass->read_async = [](GInputStream *s, void *b, gsize n, int prio, GCancellable *c, GAsyncReadyCallback cb,
                           gpointer data) {
        // Noted before the call is passed on, so the request comes before its completion in the
        // trace. A priority other than the default becomes part of the kind and so gets its own
        // group in the printout.
        note(prio == G_PRIORITY_DEFAULT ? "read_async" : "read_async(priority " + std::to_string(prio) + ")", n, -2);
        g_original.read_async(s, b, n, prio, c, cb, data);
    };
    klass->read_finish = [](GInputStream *s, GAsyncResult *r, GError **e) {
        gssize got = g_original.read_finish(s, r, e);
        note("read_finish", 0, got);
        return got;
    };
    klass->skip = [](GInputStream *s, gsize n, GCancellable *c, GError **e) {
        note("skip", n, -2);
        return g_original.skip(s, n, c, e);
    };
    klass->close_fn = [](GInputStream *s, GCancellable *c, GError **e) {
        note("close", 0, 0);
        return g_original.close_fn(s, c, e);
    };
    g_object_unref(probe);
}

void printTrace()
{
    std::lock_guard lock(g_traceLock);
    // Identical calls are folded into one counted line: 1024 asynchronous reads of 8192 bytes on
    // the main thread print as a single line ending in x1024.
    std::map<std::string, std::map<std::string, int>> byKind;
    for (const ReadCall &c : g_trace) {
        std::string what = c.kind;
        std::string detail = std::string(c.mainThread ? "main thread" : "other thread");
        if (c.asked) {
            detail += ", asked " + std::to_string(c.asked);
        }
        // Only read_finish shows a result. A negative one adds nothing, so a failed read appears
        // with its thread alone.
        if (c.got >= 0 && c.kind == "read_finish") {
            detail += c.got == 0 ? ", end" : ", got " + std::to_string(c.got);
        }
        byKind[what][detail]++;
    }
    std::printf("reads made by the view on the segment stream (%zu calls):\n", g_trace.size());
    for (const auto &[kind, details] : byKind) {
        for (const auto &[detail, count] : details) {
            std::printf("  %-11s %-36s x%d\n", kind.c_str(), detail.c_str(), count);
        }
    }
}

// ---- page scripts, waited for without the harness's polling sleeps --------------------

std::string callInPage(WebKitWebView *view, const std::string &body)
{
    // The answer is a local that the pending call fills in, so this function must not return
    // before 'done' is set.
    serve_test::PageAnswer answer;
    serve_test::startPageCall(view, body, answer);
    ferro::test::waitUntil([&] { return answer.done; });
    return answer.error.empty() ? answer.text : "error: " + answer.error;
}

// Milliseconds the page took to fetch 'url' whole, or -1.
double fetchInPage(WebKitWebView *view, const std::string &url)
{
    // The script returns the time only for status 200 and the full length; otherwise it returns
    // text such as "bad 404 0". 'no-store' keeps a repeated fetch from being answered out of the
    // cache. The URL is pasted between single quotes and must not contain one.
    std::string text = callInPage(view,
                                  "const t0 = performance.now(); const r = await fetch('" + url +
                                      "', {cache: 'no-store'}); const b = await r.arrayBuffer();"
                                      "const t = performance.now() - t0; return b.byteLength == " +
                                      std::to_string(kAssetSize) +
                                      " && r.status == 200 ? String(t) : 'bad ' + r.status + ' ' + b.byteLength;");
    char *end = nullptr;
    double ms = std::strtod(text.c_str(), &end);
    // strtod leaves 'end' at the start when the text does not begin with a number, which catches
    // both "bad ..." and "error: ...".
    if (end == text.c_str()) {
        std::fprintf(stderr, "fetch %s: %s\n", url.c_str(), text.c_str());
        return -1;
    }
    return ms;
}

// Takes a copy, so the caller's order survives the sort. The list must not be empty; with an even
// count the upper middle value is returned, for example the sixth smallest of ten.
double median(std::vector<double> v)
{
    std::sort(v.begin(), v.end());
    return v[v.size() / 2];
}

} // namespace

int main(int argc, char **argv)
{
    int rounds = 5, fetches = 10;
    bool trace = false;
    for (int i = 1; i < argc; ++i) {
        if (std::strcmp(argv[i], "--rounds") == 0 && i + 1 < argc) {
            // At least one round and one fetch keep the lists passed to median() and the ratio
            // lists non-empty. Text that is not a number gives 0 from atoi and so becomes 1.
            rounds = std::max(1, std::atoi(argv[++i]));
        } else if (std::strcmp(argv[i], "--fetches") == 0 && i + 1 < argc) {
            fetches = std::max(1, std::atoi(argv[++i]));
        } else if (std::strcmp(argv[i], "--trace") == 0) {
            trace = true;
        }
    }
    if (!gtk_init_check()) {
        std::fprintf(stderr, "no display\n");
        return 1;
    }
    g_mainThread = g_thread_self();
    serve_test::App app;
    std::string error;
    // Flushed first, or text still buffered would follow the descriptor to /dev/null. 'saved'
    // keeps the real stdout for the report.
    std::fflush(stdout);
    int saved = dup(1);
    int devnull = ::open("/dev/null", O_WRONLY);
    dup2(devnull, 1); // the console lines of every request
    if (!serve_test::installAndBoot(app, &error)) {
        dup2(saved, 1);
        std::fprintf(stderr, "%s\n", error.c_str());
        return 1;
    }
    g_assetPath = app.app / "public/bench.bin";
    {
        std::mt19937 gen(3);
        std::string bytes(kAssetSize, '\0');
        for (char &c : bytes) c = static_cast<char>(gen());
        std::ofstream(g_assetPath, std::ios::binary) << bytes;
    }
    // Done before the view exists, so that its first segment stream already goes through the
    // wrappers.
    if (trace) {
        traceSegmentStream();
    }
    int status = 0;
    {
        // The harness lives in this block so that it is destroyed before the runtime is shut down
        // below.
        serve_test::WebViewHarness harness;
        WebKitWebContext *context = harness.context();
        WebKitSecurityManager *security = webkit_web_context_get_security_manager(context);
        webkit_security_manager_register_uri_scheme_as_secure(security, "ferrobench");
        webkit_security_manager_register_uri_scheme_as_cors_enabled(security, "ferrobench");
        webkit_web_context_register_uri_scheme(context, "ferrobench", onPlainScheme, nullptr, nullptr);
        if (!harness.load("php://127.0.0.1/").ok) {
            dup2(saved, 1);
            std::fprintf(stderr, "page did not load\n");
            return 1;
        }
        const std::string phpUrl = "php://127.0.0.1/_assets/bench.bin";
        const std::string plainUrl = "ferrobench://local/bench.bin";
        // One unmeasured fetch of each kind as a warm-up. A failure here also keeps the measuring
        // loop from starting.
        if (fetchInPage(harness.view(), phpUrl) < 0 || fetchInPage(harness.view(), plainUrl) < 0) {
            status = 1;
        }
        if (trace) {
            {
                // Drops the warm-up's calls. The wrappers stay in place during the rounds, so with
                // the default counts the printed trace covers 1 + 5 * 10 = 51 fetches over the php
                // scheme.
                std::lock_guard lock(g_traceLock);
                g_trace.clear();
            }
            fetchInPage(harness.view(), phpUrl);
        }
        struct Round {
            double php, plain, read, ratio, readRatio;
        };
        std::vector<Round> results;
        for (int r = 0; r < rounds && status == 0; ++r) {
            std::vector<double> php, plain, read;
            for (int i = 0; i < fetches; ++i) {
                // The three ways take turns within each pass, so a slow drift of the machine
                // affects them alike.
                double a = fetchInPage(harness.view(), phpUrl);
                double b = fetchInPage(harness.view(), plainUrl);
                auto t0 = Clock::now();
                std::size_t n = plainRead(g_assetPath).size();
                // The temporary string is already destroyed when the clock is read, so this time
                // includes allocating, zero-filling and freeing the buffer as well as reading.
                read.push_back(std::chrono::duration<double, std::milli>(Clock::now() - t0).count());
                if (a < 0 || b < 0 || n != kAssetSize) {
                    // The break leaves only the inner loop; the status ends the outer one and
                    // keeps the incomplete round out of the results.
                    status = 1;
                    break;
                }
                php.push_back(a);
                plain.push_back(b);
            }
            if (status == 0) {
                Round round{median(php), median(plain), median(read), 0, 0};
                // Ratios are taken between the medians of one round: 12 ms against 10 ms gives
                // 1.2.
                round.ratio = round.php / round.plain;
                round.readRatio = round.php / round.read;
                results.push_back(round);
            }
        }
        // Console lines still buffered must go to /dev/null before stdout is restored, or they
        // would land in the report.
        std::fflush(stdout);
        dup2(saved, 1);
        if (trace) {
            printTrace();
        }
        if (status != 0) {
            std::fprintf(stderr, "a fetch failed\n");
        } else {
            std::printf("8 MiB asset fetched by the page in a real web view (%d rounds of %d fetches; medians in ms)\n",
                        rounds, fetches);
            std::printf(
                "round | php scheme | plain read as memory stream | php / plain | read() alone | php / read()\n");
            std::vector<double> ratios, readRatios;
            for (std::size_t r = 0; r < results.size(); ++r) {
                const Round &x = results[r];
                std::printf("%5zu | %10.2f | %27.2f | %10.3fx | %12.2f | %.1fx\n", r + 1, x.php, x.plain, x.ratio,
                            x.read, x.readRatio);
                ratios.push_back(x.ratio);
                readRatios.push_back(x.readRatio);
            }
            // Sorted only after the table is printed in round order. There is at least one result
            // here, so front() and back() are valid; with five rounds the median is index 2.
            std::sort(ratios.begin(), ratios.end());
            std::sort(readRatios.begin(), readRatios.end());
            std::printf("php scheme / plain read in the view: min %.3fx, median %.3fx, max %.3fx\n", ratios.front(),
                        ratios[ratios.size() / 2], ratios.back());
            std::printf("php scheme / read() of the file alone: min %.1fx, median %.1fx, max %.1fx\n",
                        readRatios.front(), readRatios[readRatios.size() / 2], readRatios.back());
        }
    }
    serve_test::shutdownRuntime(app);
    return status;
}
