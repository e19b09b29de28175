// Node animations under Xvfb (run through tests/support/with-display.sh; set
// GSK_RENDERER=cairo or ngl to pick the renderer, which it names):
// - 100 nodes looping translate, scale and opacity: our own work per frame
//   (the modifier's ticks, transforms and opacity), frame time (before-paint
//   to after-paint) and the interval between frames, median and p95;
// - 10 nodes with blur 10 and a glow, looping: the same figures;
// - shared value pan: 1,000 nodes on screen, 5 bound to one id: the time of
//   one store write (the bound nodes told and retargeted), then the frame.
// Prints figures; asserts nothing.
#include <gtk/gtk.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "main_loop.h"
#include "node_animation.h"
#include "node_tree.h"
#include "shared_value_store.h"
#include "tree_renderer.h"

using namespace ferro;
using Clock = std::chrono::steady_clock;

namespace {

double ms(Clock::duration d) { return std::chrono::duration<double, std::milli>(d).count(); }

// Takes its samples by value, so sorting leaves the caller's vector in recording order. The rank
// is rounded to the nearest index: with 300 samples, p 0.95 gives 0.95 * 299 + 0.5 = 284.55, hence
// index 284, and p 0.5 gives index 150. An empty set yields 0, so a run without frames still
// prints.
double percentile(std::vector<double> v, double p)
{
    if (v.empty()) {
        return 0;
    }
    std::sort(v.begin(), v.end());
    return v[std::min(v.size() - 1, size_t(p * double(v.size() - 1) + 0.5))];
}

// State shared between the paint handlers, which fill it, and the measuring loops, which clear the
// vectors and switch recording. The handlers keep its raw address, so it must neither move nor go
// away while the clock can still paint.
struct FrameWatch {
    Clock::time_point start;
    // Microseconds on the frame clock's scale; 0 means no frame has been seen, so no interval can
    // be formed yet.
    gint64 lastFrameTime = 0;
    uint64_t workAtStart = 0;
    bool recording = false;
    // Counts painted frames whether recording or not, so a caller waits for a frame by comparing
    // with an earlier reading.
    uint64_t frames = 0;
    std::vector<double> frame, interval, work;
};

// GTK runs the update, layout and paint phases between these two signals, so tick callbacks fall
// inside the measured span. The handlers are not disconnected here, so call this once per clock; a
// second call would record each frame twice.
void watchFrames(GdkFrameClock *clock, FrameWatch &w)
{
    g_signal_connect(clock, "before-paint", G_CALLBACK(+[](GdkFrameClock *, gpointer p) {
                         auto *f = static_cast<FrameWatch *>(p);
                         f->start = Clock::now();
                         // The work counter is cumulative; the difference taken after the paint is
                         // this frame's share.
                         f->workAtStart = nodeAnimationStats().workNanoseconds;
                     }),
                     &w);
    g_signal_connect(clock, "after-paint", G_CALLBACK(+[](GdkFrameClock *c, gpointer p) {
                         auto *f = static_cast<FrameWatch *>(p);
                         ++f->frames;
                         const gint64 t = gdk_frame_clock_get_frame_time(c);
                         if (f->recording) {
                             f->frame.push_back(ms(Clock::now() - f->start));
                             f->work.push_back(double(nodeAnimationStats().workNanoseconds - f->workAtStart) / 1e6);
                             if (f->lastFrameTime) {
                                 f->interval.push_back(double(t - f->lastFrameTime) / 1000.0);
                             }
                         }
                         // Kept up to date outside recording too; otherwise the first interval of
                         // a run would span the whole pause since the last one.
                         f->lastFrameTime = t;
                     }),
                     &w);
}

GenericProps props(std::vector<GenericProps::Entry> entries) { return GenericProps(std::move(entries)); }

// 'count' 30x30 nodes in rows of 10, each looping with 'extra' props.
NodePtr loopingScreen(int count, std::vector<GenericProps::Entry> extra)
{
    NodeList rows;
    // The root has id 1. Cells take their ids before their row does, so the first full row holds 2
    // to 11 and is itself 12.
    uint32_t id = 2;
    // Rounds up, so a partial last row is kept: 25 nodes give 3 rows, the last with 5.
    for (int r = 0; r < (count + 9) / 10; ++r) {
        NodeList cells;
        for (int c = 0; c < 10 && r * 10 + c < count; ++c) {
            std::vector<GenericProps::Entry> entries{
                {"animate-loop", true}, {"animate-duration", 800.0f}, {"translate-x", 8.0f}, {"scale", 1.2f}};
            entries.insert(entries.end(), extra.begin(), extra.end());
            NodeStyle style = test::background(0xFF3070E0);
            style.opacity = 0.4f;
            style.borderRadius = 6;
            NodeLayout l = test::fixedSize(30, 30);
            l.marginLeft = l.marginTop = 6;
            cells.push_back(test::node(id++, "column", l, {}, style, props(std::move(entries))));
        }
        rows.push_back(test::node(id++, "row", std::nullopt, std::move(cells)));
    }
    return test::node(1, "column", std::nullopt, std::move(rows));
}

// Expects watchFrames to be connected already to the clock of the window showing the renderer, as
// the wait below advances only with painted frames.
void runLoop(GtkWidget *window, FerroTreeRenderer *renderer, FrameWatch &watch, const char *name, const NodePtr &root)
{
    renderer->render(FerroUITree{1, 0, root});
    test::spinFor(std::chrono::milliseconds(500)); // settle, warm caches
    // Dropped after the settling time, so that neither mounting nor the previous run's samples
    // enter the figures.
    watch.frame.clear();
    watch.interval.clear();
    watch.work.clear();
    watch.recording = true;
    const uint64_t ticks0 = nodeAnimationStats().ticks;
    const uint64_t frames0 = watch.frames;
    test::spinUntil([&] { return watch.frames - frames0 >= 300; }, std::chrono::seconds(30));
    watch.recording = false;
    const uint64_t frames = watch.frames - frames0;
    // The divisor is the count really reached, at least 1 to avoid dividing by zero when nothing
    // was painted.
    std::printf("%s: %llu frames, %.1f node ticks per frame\n", name, (unsigned long long)frames,
                double(nodeAnimationStats().ticks - ticks0) / double(std::max<uint64_t>(frames, 1)));
    std::printf("  our work per frame: median %.3f ms, p95 %.3f ms (goal 1)\n", percentile(watch.work, 0.5),
                percentile(watch.work, 0.95));
    std::printf("  frame time: median %.2f ms, p95 %.2f ms; frame interval median %.2f ms, p95 %.2f ms\n",
                percentile(watch.frame, 0.5), percentile(watch.frame, 0.95), percentile(watch.interval, 0.5),
                percentile(watch.interval, 0.95));
    (void)window;
}

} // namespace

int main()
{
    gtk_init();
    GtkWidget *window = gtk_window_new();
    gtk_window_set_default_size(GTK_WINDOW(window), 390, 844);
    // A widget has a frame clock only once realized, and the watch must be connected before the
    // first frame.
    gtk_widget_realize(window);
    FrameWatch watch;
    watchFrames(gtk_widget_get_frame_clock(window), watch);
    FerroTreeRenderer *renderer = FerroTreeRenderer::create();
    gtk_window_set_child(GTK_WINDOW(window), renderer->widget());
    gtk_window_present(GTK_WINDOW(window));
    test::spinFor(std::chrono::milliseconds(200));

    GskRenderer *gsk = gtk_native_get_renderer(GTK_NATIVE(window));
    std::printf("GSK renderer: %s (GSK_RENDERER=%s)\n", gsk ? G_OBJECT_TYPE_NAME(gsk) : "none",
                std::getenv("GSK_RENDERER") ? std::getenv("GSK_RENDERER") : "unset");

    runLoop(window, renderer, watch, "100 nodes looping translate, scale, opacity", loopingScreen(100, {}));
    runLoop(
        window, renderer, watch, "10 nodes looping with blur 10 and glow",
        loopingScreen(
            10,
            {{"blur", 10.0f}, {"glow_color", int64_t(0xFFFFA000)}, {"glow_radius", 10.0f}, {"glow_opacity", 0.8f}}));

    // Shared value pan: 1,000 plain nodes, 5 of them bound to one id.
    constexpr int64_t panId = 4242;
    SharedValueStore &store = SharedValueStore::shared();
    store.set(panId, 0);
    NodeList rows;
    uint32_t id = 2;
    for (int r = 0; r < 40; ++r) {
        NodeList cells;
        for (int c = 0; c < 25; ++c) {
            const bool bound = r * 25 + c < 5;
            // The id inside the text has to stay equal to panId, or the writes below would reach
            // none of these nodes.
            GenericProps p = bound ? props({{"translate-y_sv", std::string("__sv:4242|interp:0,300:0,150")}})
                                   : props({});
            cells.push_back(test::node(id++, "column", test::fixedSize(12, 12), {}, test::background(0xFF808080), p));
        }
        rows.push_back(test::node(id++, "row", std::nullopt, std::move(cells)));
    }
    renderer->render(FerroUITree{2, 0, test::node(1, "column", std::nullopt, std::move(rows))});
    test::spinFor(std::chrono::milliseconds(500));
    std::vector<double> writes, after;
    const uint64_t told0 = nodeAnimationStats().sharedValueUpdates;
    watch.recording = true;
    for (int i = 0; i < 300; ++i) {
        const auto a = Clock::now();
        store.set(panId, double(i % 300));
        writes.push_back(ms(Clock::now() - a));
        // Read after the write and before the main loop runs again, so the wait ends on a frame
        // painted after the new value was stored.
        const uint64_t f0 = watch.frames;
        watch.frame.clear();
        test::spinUntil([&] { return watch.frames > f0; }, std::chrono::seconds(2));
        // Stays empty when no frame came in time; that write then adds no frame sample, so there
        // can be fewer of these than writes.
        if (!watch.frame.empty()) {
            after.push_back(watch.frame.back());
        }
    }
    watch.recording = false;
    // The divisor is the number of writes in the loop above; change both together.
    std::printf("shared value pan, 1,000 nodes, 5 bound: %.1f nodes told per write\n",
                double(nodeAnimationStats().sharedValueUpdates - told0) / 300.0);
    std::printf("  one store write: median %.4f ms, p95 %.4f ms (goal 0.2); the frame after it: median %.2f ms, "
                "p95 %.2f ms\n",
                percentile(writes, 0.5), percentile(writes, 0.95), percentile(after, 0.5), percentile(after, 0.95));
    gtk_window_destroy(GTK_WINDOW(window));
    return 0;
}
