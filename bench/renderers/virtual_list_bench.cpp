// The virtual list under Xvfb: first show of 10,000 rows (a published
// window of 60), the resident memory that 1,000,000 rows add over 10,000
// (there is no object per row), and a scripted scroll at 5,000 px/s: frame
// times (p50, p95) and the window requests it sends, with the delay from
// the scroll's stop to the request. Prints figures; asserts nothing.
#include <gtk/gtk.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <string>
#include <vector>

#include "bench_window.h"
#include "renderer_registration.h"
#include "main_loop.h"
#include "node_tree.h"
#include "node_widget.h"
#include "tree_renderer.h"
#include "virtual_list_renderer.h"

using namespace ferro;
using Clock = std::chrono::steady_clock;

namespace {

double ms(Clock::duration d) { return std::chrono::duration<double, std::milli>(d).count(); }

// Only the 60 rows of the window are built, whatever the count says; window_to is inclusive, so 0
// to 59 covers them. Each text id is its row's id plus 500000, 600000 to 600059, which keeps it
// apart from the row ids. At 56 px a row the window is 3,360 px tall, against a list 700 px high.
NodePtr list(int64_t count)
{
    NodeList rows;
    for (int i = 0; i < 60; ++i) {
        const uint32_t id = 100000 + uint32_t(i);
        rows.push_back(test::node(id, "column", test::fixedSize(400, 56),
                                  {test::node(id + 500000, "text", std::nullopt, {}, std::nullopt,
                                              GenericProps({{"text", std::string("Row ") + std::to_string(i)}}))},
                                  test::background(i % 2 ? 0xFF3366CC : 0xFFCC6633)));
    }
    GenericProps props({{"count", count},
                        {"window_from", int64_t(0)},
                        {"window_to", int64_t(59)},
                        {"estimated_row_height", 56.0f},
                        {"on_window_change", int64_t(9)}});
    return test::node(1, "column", std::nullopt,
                      {test::node(2, "virtual_list", test::fixedSize(400, 700), std::move(rows), std::nullopt, props)});
}

// The 6 skips the "VmRSS:" label; strtol then passes over the blanks and stops at the unit.
// Returns 0 if the line cannot be found.
long rssKiB()
{
    std::ifstream status("/proc/self/status");
    std::string line;
    while (std::getline(status, line)) {
        if (line.rfind("VmRSS:", 0) == 0) {
            return std::strtol(line.c_str() + 6, nullptr, 10);
        }
    }
    return 0;
}

// Takes the value at index p * n, rounded down, with no interpolation: 5 values at 0.5 give index
// 2, and 120 values at 0.95 give index 114. The min keeps p = 1 inside the vector.
double percentile(std::vector<double> v, double p)
{
    if (v.empty()) {
        return 0;
    }
    std::sort(v.begin(), v.end());
    return v[std::min(v.size() - 1, static_cast<size_t>(p * double(v.size())))];
}

// The list shown in a window of its own, with the time to its first frame.
double show(bench::BenchWindow &shown, int64_t count)
{
    // Building the 60 row nodes falls inside the timed span, along with the render and the paint.
    const Clock::time_point start = Clock::now();
    shown.renderer()->render(FerroUITree{1, 0, list(count)});
    shown.waitForPaint();
    return ms(Clock::now() - start);
}

} // namespace

int main()
{
    setenv("GSK_RENDERER", "cairo", 0);
    gtk_init();
    registerNativeRenderers();
    std::printf("GSK renderer: %s\n", getenv("GSK_RENDERER"));

    std::vector<double> firsts;
    for (int run = 0; run < 5; ++run) {
        bench::BenchWindow shown;
        firsts.push_back(show(shown, 10000));
    }
    std::printf("first show, 10,000 rows: median %.2f ms (of 5)\n", percentile(firsts, 0.5));

    // Stays alive to the end: it is the baseline for the memory figure and later the list that is
    // scrolled.
    bench::BenchWindow small;
    show(small, 10000);
    test::spinFor(std::chrono::milliseconds(200));
    const long rssSmall = rssKiB();
    {
        // Opened beside the small window, so the difference includes the second window and its own
        // 60 rows. The block closes it before the scroll begins.
        bench::BenchWindow big;
        show(big, 1000000);
        test::spinFor(std::chrono::milliseconds(200));
        const long rssBig = rssKiB();
        std::printf("RSS: 10,000 rows %ld KiB; adding a list of 1,000,000 rows: +%ld KiB\n", rssSmall,
                    rssBig - rssSmall);
    }

    // The scroll: the adjustment moves 5,000 px/s by frame time for 2 s.
    GtkWidget *content = small.renderer()->find(2)->contentWidget();
    const VirtualListProbe probe = virtualListProbe(content);
    GtkAdjustment *adj = gtk_scrolled_window_get_vadjustment(GTK_SCROLLED_WINDOW(probe.scrolled));
    // The tick callback holds a pointer to this struct on main's stack, so it must outlive the
    // callback; main waits for done, which is set on the tick that removes the callback.
    struct Scroll {
        GtkAdjustment *adj = nullptr;
        gint64 start = -1, last = -1;
        std::vector<double> frames;
        bool done = false;
    } scroll;
    scroll.adj = adj;
    gtk_widget_add_tick_callback(
        probe.scrolled,
        +[](GtkWidget *, GdkFrameClock *clock, gpointer p) -> gboolean {
            auto *s = static_cast<Scroll *>(p);
            const gint64 now = gdk_frame_clock_get_frame_time(clock);
            // The first tick only sets the time base. There is no earlier frame to measure from,
            // so it records nothing.
            if (s->start < 0) {
                s->start = s->last = now;
                return G_SOURCE_CONTINUE;
            }
            // Frame clock times are in microseconds; this stores milliseconds.
            s->frames.push_back(double(now - s->last) / 1000.0);
            s->last = now;
            // The position comes from the time elapsed since the start, not from a step per frame,
            // so late frames do not slow the scroll: 0.5 s in, it is set to 2,500 px, and at 2 s
            // to 10,000 px.
            gtk_adjustment_set_value(s->adj, double(now - s->start) / 1e6 * 5000.0);
            if (now - s->start >= 2000000) {
                s->done = true;
                return G_SOURCE_REMOVE;
            }
            return G_SOURCE_CONTINUE;
        },
        &scroll, nullptr);
    // Ticks run only from the main loop, so nothing has scrolled yet when this count is taken.
    const int64_t before = virtualListProbe(content).requestsSent;
    test::spinUntil([&] { return scroll.done; });
    const Clock::time_point stopped = Clock::now();
    const int64_t during = virtualListProbe(content).requestsSent - before;
    // Waits for the first request beyond those sent while scrolling. If none comes, the wait ends
    // after 2 s and the delay printed is about 2,000 ms.
    test::spinUntil([&] { return virtualListProbe(content).requestsSent > before + during; },
                    std::chrono::milliseconds(2000));
    const double delay = ms(Clock::now() - stopped);
    // Keeps the loop running a little longer, so that further requests after the first are counted
    // too.
    test::spinFor(std::chrono::milliseconds(600));
    const int64_t after = virtualListProbe(content).requestsSent - before - during;
    std::printf("scroll 5,000 px/s for 2 s: %zu frames, p50 %.2f ms, p95 %.2f ms\n", scroll.frames.size(),
                percentile(scroll.frames, 0.5), percentile(scroll.frames, 0.95));
    std::printf("window requests: %lld while scrolling, %lld after the stop (first %.0f ms after it)\n",
                static_cast<long long>(during), static_cast<long long>(after), delay);
    // No earlier reading is subtracted here, unlike the request counts.
    std::printf("row node widgets made: %lld\n", static_cast<long long>(virtualListProbe(content).rowWidgetsMade));
    return 0;
}
