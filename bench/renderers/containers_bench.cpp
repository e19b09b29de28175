// The scrolling containers under Xvfb: a scroll view, a refreshable
// column, a lazy grid (3 columns) and a carousel of 200, 1,000 and 10,000
// children (styled boxes, each with a styled child) in a 400 x 600 frame.
// For each: the build (the render call: node widgets made and mounted), the
// first layout and paint, the two together (the first frame), the median
// of 5 runs (3 for 10,000), and how many of the children were built as node
// widgets by then. Prints figures; asserts nothing.
#include <gtk/gtk.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <vector>

#include "bench_window.h"
#include "renderer_registration.h"
#include "main_loop.h"
#include "node_tree.h"
#include "node_widget.h"
#include "tree_renderer.h"

using namespace ferro;
using Clock = std::chrono::steady_clock;

namespace {

constexpr uint32_t kFirstChild = 1000;

double ms(Clock::duration d) { return std::chrono::duration<double, std::milli>(d).count(); }

NodePtr container(const char *type, int children)
{
    NodeList items;
    for (int i = 0; i < children; ++i) {
        const uint32_t id = kFirstChild + uint32_t(i) * 2;
        items.push_back(
            test::node(id, "column", test::fixedSize(120, 60),
                       {test::node(id + 1, "column", test::fixedSize(40, 20), {}, test::background(0xFF3366CC))},
                       test::background(0xFFEEEEEE)));
    }
    GenericProps props;
    if (std::string(type) == "lazy_grid") {
        props = GenericProps({{"columns", int64_t(3)}, {"gap", 8.0f}});
    }
    return test::node(1, "column", std::nullopt,
                      {test::node(2, type, test::fixedSize(400, 600), std::move(items), std::nullopt, props)});
}

// Node widgets of the container's children in the window now, found
// through the widget tree (whichever way the container mounts them).
int childrenBuilt(GtkWidget *top)
{
    int built = 0;
    std::vector<GtkWidget *> pending{top};
    while (!pending.empty()) {
        GtkWidget *w = pending.back();
        pending.pop_back();
        if (NodeView *v = nodeViewOf(w); v && v->id() >= kFirstChild && (v->id() - kFirstChild) % 2 == 0) {
            ++built;
            continue;
        }
        for (GtkWidget *c = gtk_widget_get_first_child(w); c; c = gtk_widget_get_next_sibling(c)) {
            pending.push_back(c);
        }
    }
    return built;
}

double median(std::vector<double> v)
{
    std::sort(v.begin(), v.end());
    return v[v.size() / 2];
}

} // namespace

int main()
{
    setenv("GSK_RENDERER", "cairo", 0);
    gtk_init();
    registerNativeRenderers();
    std::printf("GSK renderer: %s\n", getenv("GSK_RENDERER"));
    std::printf("%-12s %8s %10s %14s %16s %8s\n", "container", "children", "build ms", "layout+paint", "first frame ms",
                "built");
    for (const char *type : {"scroll_view", "refreshable", "lazy_grid", "carousel"}) {
        for (int count : {200, 1000, 10000}) {
            std::vector<double> builds, frames, totals;
            int built = 0;
            const int runs = count > 1000 ? 3 : 5;
            for (int run = 0; run < runs; ++run) {
                bench::BenchWindow shown;
                const NodePtr tree = container(type, count);
                const Clock::time_point start = Clock::now();
                shown.renderer()->render(FerroUITree{1, 0, tree});
                const Clock::time_point rendered = Clock::now();
                shown.waitForPaint();
                const Clock::time_point painted = Clock::now();
                builds.push_back(ms(rendered - start));
                frames.push_back(ms(painted - rendered));
                totals.push_back(ms(painted - start));
                built = childrenBuilt(shown.window());
            }
            std::printf("%-12s %8d %10.2f %14.2f %16.2f %8d\n", type, count, median(builds), median(frames),
                        median(totals), built);
        }
    }
    return 0;
}
