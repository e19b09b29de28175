// The scrolling containers under Xvfb: a scroll view, a lazy grid (3
// columns) and a carousel whose 200 or 1,000 children (styled boxes, each
// with a styled child) are all built at once. For each: the build (node
// widgets made and mounted), the first layout and paint, and the two
// together, the median of 5 runs. Prints figures; asserts nothing.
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

double ms(Clock::duration d) { return std::chrono::duration<double, std::milli>(d).count(); }

NodePtr container(const char *type, int children)
{
    NodeList items;
    for (int i = 0; i < children; ++i) {
        const uint32_t id = 1000 + uint32_t(i) * 2;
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
    std::printf("%-12s %8s %10s %14s %10s\n", "container", "children", "build ms", "layout+paint", "total ms");
    for (const char *type : {"scroll_view", "lazy_grid", "carousel"}) {
        for (int count : {200, 1000}) {
            std::vector<double> builds, frames, totals;
            for (int run = 0; run < 5; ++run) {
                bench::BenchWindow shown;
                const NodePtr tree = container(type, count);
                const Clock::time_point start = Clock::now();
                shown.renderer()->render(FerroUITree{1, 0, tree});
                const Clock::time_point built = Clock::now();
                shown.waitForPaint();
                const Clock::time_point painted = Clock::now();
                builds.push_back(ms(built - start));
                frames.push_back(ms(painted - built));
                totals.push_back(ms(painted - start));
            }
            std::printf("%-12s %8d %10.2f %14.2f %10.2f\n", type, count, median(builds), median(frames),
                        median(totals));
        }
    }
    return 0;
}
