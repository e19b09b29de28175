// The slider under a 10-second XTest drag on the example app's controls
// screen ("_test/native/controls", run through tests/support/with-display.sh),
// with PHP handling every event and republishing the screen each time.
// Live: events per second, distinct values, duplicates, events after the
// release. Debounced: events during steady motion, after a pause, at the
// release. Throughout: the event queue's greatest depth and drops, and the
// main thread's work per frame (frame clock update to after-paint), p50
// and p95. Prints figures; asserts nothing.
#include <gtk/gtk.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <string>
#include <vector>

#include "element_bridge.h"
#include "ferro_element_api.h"
#include "main_loop.h"
#include "native_harness.h"
#include "node_widget.h"
#include "x_pointer.h"

using namespace ferro;
using Clock = std::chrono::steady_clock;
using namespace std::chrono_literals;

namespace {

struct FrameStats {
    Clock::time_point updateAt;
    bool inFrame = false;
    std::vector<double> workMs;
    uint32_t maxDepth = 0;
};
FrameStats g_frames;

void sampleQueue()
{
    FrvnEventQueueStats q{};
    frvn_get_event_queue_stats(&q);
    g_frames.maxDepth = std::max(g_frames.maxDepth, q.depth);
}

double percentile(std::vector<double> v, double p)
{
    if (v.empty()) {
        return 0;
    }
    std::sort(v.begin(), v.end());
    return v[std::min(v.size() - 1, std::size_t(p * double(v.size())))];
}

// The slider events PHP recorded for 'node', as values.
std::vector<double> sliderEvents(test::NativeHarness &h, int64_t node)
{
    std::vector<double> out;
    for (const auto &e : h.events()) {
        if (e.value("route", "") == "controls" && e.value("type", -1) == 9 && e.value("node_id", 0) == node) {
            out.push_back(e["value"].get<double>());
        }
    }
    return out;
}

// Runs xdotool with 'args' while the main loop keeps running.
void xdotool(const std::vector<std::string> &args)
{
    std::vector<char *> argv;
    std::string prog = "xdotool";
    argv.push_back(prog.data());
    std::vector<std::string> copy = args;
    for (auto &a : copy) {
        argv.push_back(a.data());
    }
    argv.push_back(nullptr);
    GPid pid = 0;
    GError *error = nullptr;
    if (!g_spawn_async(nullptr, argv.data(), nullptr,
                       GSpawnFlags(G_SPAWN_SEARCH_PATH | G_SPAWN_DO_NOT_REAP_CHILD | G_SPAWN_STDOUT_TO_DEV_NULL),
                       nullptr, nullptr, &pid, &error)) {
        std::fprintf(stderr, "xdotool: %s\n", error->message);
        g_error_free(error);
        return;
    }
    bool done = false;
    g_child_watch_add(
        pid,
        +[](GPid p, gint, gpointer data) {
            g_spawn_close_pid(p);
            *static_cast<bool *>(data) = true;
        },
        &done);
    test::spinUntil(
        [&] {
            sampleQueue();
            return done;
        },
        60s);
}

// x of a fraction of the widget's width, and its centre y, on its window.
std::pair<int, int> point(GtkWidget *w, double f)
{
    graphene_rect_t b{};
    if (!gtk_widget_compute_bounds(w, GTK_WIDGET(gtk_widget_get_native(w)), &b)) {
        return {0, 0};
    }
    double sx = 0, sy = 0;
    gtk_native_get_surface_transform(gtk_widget_get_native(w), &sx, &sy);
    return {int(sx + b.origin.x + b.size.width * f), int(sy + b.origin.y + b.size.height / 2)};
}

// A drag script: press at 'from', then one move per 16 ms for 'seconds',
// sweeping between 10 % and 90 % of the width with a period of 'period' s.
std::vector<std::string> sweep(const std::string &xid, GtkWidget *w, double seconds, double period, bool press)
{
    std::vector<std::string> args;
    const auto start = point(w, 0.5);
    if (press) {
        args = {"mousemove", "--window", xid, std::to_string(start.first), std::to_string(start.second),
                "mousedown", "1"};
    }
    const int steps = int(seconds / 0.016);
    for (int i = 1; i <= steps; ++i) {
        const double t = i * 0.016;
        const double f = 0.5 + 0.4 * std::sin(2 * M_PI * t / period);
        const auto p = point(w, f);
        for (const std::string &a : {std::string("mousemove"), std::string("--window"), xid, std::to_string(p.first),
                                     std::to_string(p.second), std::string("sleep"), std::string("0.016")}) {
            args.push_back(a);
        }
    }
    return args;
}

void report(const char *what, const std::vector<double> &values, std::size_t from, std::size_t to, double seconds)
{
    std::size_t dupes = 0;
    for (std::size_t i = from + 1; i < to; ++i) {
        dupes += float(values[i]) == float(values[i - 1]);
    }
    std::printf("%-34s %6zu events %7.1f /s, %zu repeated values\n", what, to - from,
                seconds > 0 ? double(to - from) / seconds : 0.0, dupes);
}

} // namespace

int main()
{
    setenv("GSK_RENDERER", "cairo", 0);
    test::NativeHarness h;
    std::string error;
    if (!h.start(&error)) {
        std::fprintf(stderr, "harness: %s\n", error.c_str());
        return 1;
    }
    h.open("/_test/native/controls");
    if (!h.waitForScreen(1)) {
        std::fprintf(stderr, "no controls screen\n");
        return 1;
    }
    const std::string xid = test::xidOf(h.window());
    xdotool({"windowfocus", "--sync", xid});
    test::spinFor(800ms); // the sliders' reports of the values they appeared with

    GdkFrameClock *clock = gtk_widget_get_frame_clock(h.window());
    g_signal_connect(clock, "update", G_CALLBACK(+[](GdkFrameClock *, gpointer) {
                         g_frames.updateAt = Clock::now();
                         g_frames.inFrame = true;
                     }),
                     nullptr);
    g_signal_connect(clock, "after-paint", G_CALLBACK(+[](GdkFrameClock *, gpointer) {
                         if (g_frames.inFrame) {
                             g_frames.workMs.push_back(
                                 std::chrono::duration<double, std::milli>(Clock::now() - g_frames.updateAt).count());
                             g_frames.inFrame = false;
                         }
                         sampleQueue();
                     }),
                     nullptr);
    const uint64_t lostBefore = FerroElementBridge::lostEventCount();

    // Live: ten seconds of sweeping, then the release.
    GtkWidget *live = h.view(10)->contentWidget();
    const std::size_t liveStart = sliderEvents(h, 10).size();
    const auto t0 = Clock::now();
    xdotool(sweep(xid, live, 10, 2.5, true));
    const double liveSeconds = std::chrono::duration<double>(Clock::now() - t0).count();
    test::spinFor(100ms);
    const std::size_t liveHeld = sliderEvents(h, 10).size();
    xdotool({"mouseup", "1"});
    test::spinFor(600ms);
    const std::vector<double> liveValues = sliderEvents(h, 10);

    // Debounced (300 ms): 3 s of motion, a 700 ms pause, 2 s more, release.
    GtkWidget *debounced = h.view(12)->contentWidget();
    const std::size_t dStart = sliderEvents(h, 12).size();
    xdotool(sweep(xid, debounced, 3, 1.5, true));
    const std::size_t dMoving = sliderEvents(h, 12).size();
    test::spinFor(700ms);
    const std::size_t dPaused = sliderEvents(h, 12).size();
    xdotool(sweep(xid, debounced, 2, 1.5, false));
    const std::size_t dMoving2 = sliderEvents(h, 12).size();
    xdotool({"mouseup", "1"});
    test::spinFor(600ms);
    const std::size_t dEnd = sliderEvents(h, 12).size();

    FrvnEventQueueStats q{};
    frvn_get_event_queue_stats(&q);
    std::printf("GSK renderer: %s\n", getenv("GSK_RENDERER"));
    report("live drag (10 s)", liveValues, liveStart, liveHeld, liveSeconds);
    std::printf("%-34s %6zu events\n", "live, after the release", liveValues.size() - liveHeld);
    std::printf("%-34s %6zu events (steady motion, 3 s)\n", "debounce, while moving", dMoving - dStart);
    std::printf("%-34s %6zu events\n", "debounce, the 700 ms pause", dPaused - dMoving);
    std::printf("%-34s %6zu events (2 s)\n", "debounce, moving again", dMoving2 - dPaused);
    std::printf("%-34s %6zu events\n", "debounce, at the release", dEnd - dMoving2);
    std::printf("%-34s %6u (dropped %u, lost writes %llu)\n", "event queue, greatest depth", g_frames.maxDepth,
                q.dropped, static_cast<unsigned long long>(FerroElementBridge::lostEventCount() - lostBefore));
    std::printf("%-34s %6zu frames, p50 %.2f ms, p95 %.2f ms, max %.2f ms\n", "main-thread work per frame",
                g_frames.workMs.size(), percentile(g_frames.workMs, 0.5), percentile(g_frames.workMs, 0.95),
                percentile(g_frames.workMs, 1.0));
    h.leave();
    h.stop();
    return 0;
}
