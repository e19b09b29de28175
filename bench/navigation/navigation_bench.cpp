// The navigation stack under Xvfb (run it through
// tests/support/with-display.sh; GSK_RENDERER=cairo or gl picks the
// renderer): the main-thread cost of mounting a new 200-node level and of
// refreshing the shown one; frame intervals while the stack slides for a
// push, a pop, a pop to the root from depth 3 and a user back (p95 and
// frames over 33 ms); and a tap's answer on the host side, from the tree
// reaching the renderer to its painted frame. Prints figures; asserts
// nothing.
#include <gtk/gtk.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <string>
#include <vector>

#include "bench_window.h"
#include "renderer_registration.h"
#include "main_loop.h"
#include "navigation_coordinator.h"
#include "node_widget.h"
#include "root_stack_renderer.h"
#include "stack_level.h"
#include "stack_view.h"

using namespace ferro;
using Clock = std::chrono::steady_clock;

namespace {

double ms(Clock::duration d) { return std::chrono::duration<double, std::milli>(d).count(); }

NodePtr text(uint32_t id, const std::string &t)
{
    return FerroUINode::make(id, "text", std::nullopt, std::nullopt, GenericProps({{"text", t}}), 0, 0, {});
}

// 200 nodes: 39 rows of a label and three leaves, under one column.
NodePtr content(uint32_t base, const std::string &first)
{
    NodeList rows;
    uint32_t id = base + 1;
    for (int r = 0; r < 39; ++r) {
        NodeList cells{text(id++, r == 0 ? first : "Row " + std::to_string(r))};
        for (int c = 0; c < 3; ++c) {
            NodeStyle s;
            s.bgColor = int64_t(int32_t(0xFF3366CC + c * 0x1000));
            NodeLayout l;
            l.width = 20;
            l.widthMode = FRVN_SIZE_FIXED;
            l.height = 12;
            l.heightMode = FRVN_SIZE_FIXED;
            cells.push_back(FerroUINode::make(id++, "column", l, s, GenericProps{}, 0, 0, {}));
        }
        NodeLayout row;
        row.flexDirection = 1;
        row.gap = 8;
        rows.push_back(FerroUINode::make(id++, "row", row, std::nullopt, GenericProps{}, 0, 0, std::move(cells)));
    }
    NodeLayout col;
    col.gap = 4;
    col.paddingTop = col.paddingLeft = 12;
    return FerroUINode::make(base, "column", col, std::nullopt, GenericProps{}, 0, 0, std::move(rows));
}

NodePtr level(const std::string &uri, uint32_t base, const std::string &first = "First")
{
    return FerroUINode::make(1, "ferro_root_stack", std::nullopt, std::nullopt,
                             GenericProps({{"current_uri", uri}, {"title", uri}, {"subtitle", std::string("bench")}}),
                             0, 0, {content(base, first)});
}

struct Stats {
    double p50 = 0, p95 = 0, max = 0;
    int over33 = 0;
    std::size_t n = 0;
};

Stats stats(std::vector<double> v)
{
    Stats s;
    s.n = v.size();
    if (v.empty()) {
        return s;
    }
    std::sort(v.begin(), v.end());
    auto at = [&](double q) { return v[std::min(v.size() - 1, std::size_t(q * double(v.size())))]; };
    s.p50 = at(0.5);
    s.p95 = at(0.95);
    s.max = v.back();
    s.over33 = int(std::count_if(v.begin(), v.end(), [](double x) { return x > 33; }));
    return s;
}

// Frame times (ms) painted while 'step' runs and its transition lasts.
struct FrameLog {
    std::vector<gint64> times;
    gulong handler = 0;
    GdkFrameClock *clock;
    explicit FrameLog(GdkFrameClock *c) : clock(c)
    {
        handler = g_signal_connect(clock, "after-paint", G_CALLBACK(+[](GdkFrameClock *fc, gpointer p) {
                                       static_cast<FrameLog *>(p)->times.push_back(gdk_frame_clock_get_frame_time(fc));
                                   }),
                                   this);
    }
    ~FrameLog() { g_signal_handler_disconnect(clock, handler); }
    std::vector<double> intervals() const
    {
        std::vector<double> out;
        for (std::size_t i = 1; i < times.size(); ++i) {
            out.push_back((times[i] - times[i - 1]) / 1000.0);
        }
        return out;
    }
};

} // namespace

int main()
{
    gtk_init();
    registerNativeRenderers();
    const char *renderer = g_getenv("GSK_RENDERER");

    bench::BenchWindow win(400, 720);
    auto show = [&](const NodePtr &root) { win.renderer()->render(FerroUITree{1, 0, root}); };
    auto probe = [&] { return rootStackProbe(win.renderer()->rootWidget()); };
    auto atRest = [&](std::size_t depth) {
        test::spinUntil([&] {
            RootStackProbe p = probe();
            return p.stack && p.stack->depth() == depth && !p.stack->transitionRunning() &&
                   p.stack->visibleWidget() == p.levels.back()->widget();
        });
        win.waitForPaint();
    };

    show(level("/a", 1000));
    atRest(1);

    // Mount of a new level and refresh of the shown one, on the main thread.
    std::vector<double> mounts, refreshes;
    {
        RootStackProbe p = probe();
        for (int i = 0; i < 30; ++i) {
            NodePtr n = level("/m", 5000);
            const auto t0 = Clock::now();
            auto l = std::make_unique<StackLevel>("/m", false, *p.stack, ColorScheme::light);
            l->update(n);
            mounts.push_back(ms(Clock::now() - t0));
            // A few props change: the content keeps every row object but the first.
            NodePtr c = n->children()[0];
            NodeList rows = c->children();
            NodeList firstRow = rows[0]->children();
            firstRow[0] = text(firstRow[0]->id, "Changed " + std::to_string(i));
            rows[0] = rows[0]->copy(firstRow);
            NodePtr n2 = n->copy(NodeList{c->copy(rows)});
            const auto t1 = Clock::now();
            l->update(n2);
            refreshes.push_back(ms(Clock::now() - t1));
        }
    }

    // Frame intervals while sliding.
    std::vector<double> push, pop, popRoot, userBack;
    for (int round = 0; round < 8; ++round) {
        {
            FrameLog f(win.clock());
            show(level("/b", 2000));
            atRest(2);
            auto v = f.intervals();
            push.insert(push.end(), v.begin(), v.end());
        }
        {
            FrameLog f(win.clock());
            show(level("/a", 1000));
            atRest(1);
            auto v = f.intervals();
            pop.insert(pop.end(), v.begin(), v.end());
        }
        show(level("/b", 2000));
        atRest(2);
        show(level("/c", 3000));
        atRest(3);
        show(level("/d", 4000));
        atRest(4);
        {
            FrameLog f(win.clock());
            show(level("/a", 1000));
            atRest(1);
            auto v = f.intervals();
            popRoot.insert(popRoot.end(), v.begin(), v.end());
        }
        show(level("/b", 2000));
        atRest(2);
        {
            FrameLog f(win.clock());
            probe().stack->userBack(1);
            atRest(1);
            auto v = f.intervals();
            userBack.insert(userBack.end(), v.begin(), v.end());
        }
        // PHP's answer to the back event: the screen below (a refresh).
        show(level("/a", 1000));
        atRest(1);
    }

    // A tap's answer: the shown level republished with one changed text,
    // from render() to the painted frame.
    std::vector<double> answers;
    for (int i = 0; i < 60; ++i) {
        NodePtr n = level("/a", 1000, "Tap " + std::to_string(i));
        const auto t0 = Clock::now();
        show(n);
        win.waitForPaint();
        answers.push_back(ms(Clock::now() - t0));
        test::spinFor(std::chrono::milliseconds(5));
    }

    std::printf("navigation_bench (GSK renderer: %s)\n", renderer ? renderer : "default");
    const Stats m = stats(mounts), r = stats(refreshes), a = stats(answers);
    std::printf("mount of a new 200-node level:   p50 %.2f ms  p95 %.2f ms  max %.2f ms  (goal <= 8 ms)\n", m.p50,
                m.p95, m.max);
    std::printf("refresh of the shown level:      p50 %.3f ms  p95 %.3f ms  max %.3f ms  (goal <= 2 ms)\n", r.p50,
                r.p95, r.max);
    for (auto &[name, v] : std::vector<std::pair<const char *, std::vector<double> *>>{
             {"push", &push}, {"pop", &pop}, {"pop to root from depth 3", &popRoot}, {"user back", &userBack}}) {
        const Stats s = stats(*v);
        std::printf("frames during %-24s %3zu intervals  p50 %.1f ms  p95 %.1f ms  max %.1f ms  over 33 ms: %d\n", name,
                    s.n, s.p50, s.p95, s.max, s.over33);
    }
    std::printf("tap answer, render to painted:   p50 %.2f ms  p95 %.2f ms  max %.2f ms  (goal p95 <= 25 ms)\n", a.p50,
                a.p95, a.max);
    return 0;
}
