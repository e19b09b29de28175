// Rich text under Xvfb: a column of 1,000 "text" nodes, each a styled run
// with two child runs (one bold and coloured, one underlined), mounted at
// once; then the same tree with one child run's text changed (every other
// node object kept, as the element reader keeps unchanged subtrees). For
// each: the mount or update call, the layout and paint after it, and the
// two together, the median of 5 runs. Prints figures; asserts nothing.
#include <gtk/gtk.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <string>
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

constexpr int kNodes = 1000;

double ms(Clock::duration d) { return std::chrono::duration<double, std::milli>(d).count(); }

NodePtr richText(uint32_t id, const std::string &tail)
{
    using E = GenericProps::Entry;
    const NodePtr bold = test::node(id + 1, "text", std::nullopt, {}, std::nullopt,
                                    GenericProps(std::vector<E>{{"text", std::string("bold part ")},
                                                                {"font_weight", int64_t(6)},
                                                                {"color", int64_t(0xFF2040C0)}}));
    const NodePtr under = test::node(id + 2, "text", std::nullopt, {}, std::nullopt,
                                     GenericProps(std::vector<E>{{"text", tail}, {"underline", int64_t(1)}}));
    return test::node(id, "text", std::nullopt, {bold, under}, std::nullopt,
                      GenericProps(std::vector<E>{{"text", "Row " + std::to_string(id) + ": "},
                                                  {"font_size", 15.0f},
                                                  {"color", int64_t(0xFF202020)}}));
}

NodePtr screen(const NodeList &texts) { return test::node(1, "column", std::nullopt, texts); }

double median(std::vector<double> v)
{
    std::sort(v.begin(), v.end());
    return v[v.size() / 2];
}

struct Timing {
    double call, frame, total;
};

} // namespace

int main()
{
    setenv("GSK_RENDERER", "cairo", 0);
    gtk_init();
    registerNativeRenderers();
    std::printf("GSK renderer: %s, %d rich-text nodes of 3 runs each\n", getenv("GSK_RENDERER"), kNodes);
    std::vector<double> mountCall, mountFrame, mountTotal, updCall, updFrame, updTotal;
    unsigned updated = 0, created = 0;
    for (int run = 0; run < 5; ++run) {
        bench::BenchWindow shown;
        FerroTreeRenderer *renderer = shown.renderer();
        auto timed = [&](const NodePtr &tree, MountStats *stats) {
            const Clock::time_point start = Clock::now();
            const MountStats s = renderer->render(FerroUITree{1, 0, tree});
            const Clock::time_point called = Clock::now();
            shown.waitForPaint();
            const Clock::time_point painted = Clock::now();
            if (stats) {
                *stats = s;
            }
            return Timing{ms(called - start), ms(painted - called), ms(painted - start)};
        };

        NodeList texts;
        for (int i = 0; i < kNodes; ++i) {
            texts.push_back(richText(1000 + uint32_t(i) * 4, "underlined"));
        }
        const Timing mount = timed(screen(texts), nullptr);
        mountCall.push_back(mount.call);
        mountFrame.push_back(mount.frame);
        mountTotal.push_back(mount.total);

        // One run changed: the changed node and its parent path are new
        // objects, the other 999 rich texts the same.
        texts[5] = richText(1000 + 5 * 4, "changed once");
        MountStats stats;
        const Timing update = timed(screen(texts), &stats);
        updated = stats.updated;
        created = stats.created;
        updCall.push_back(update.call);
        updFrame.push_back(update.frame);
        updTotal.push_back(update.total);
    }
    std::printf("%-16s %10s %14s %10s\n", "", "call ms", "layout+paint", "total ms");
    std::printf("%-16s %10.2f %14.2f %10.2f\n", "mount 1,000", median(mountCall), median(mountFrame),
                median(mountTotal));
    std::printf("%-16s %10.2f %14.2f %10.2f   (node views updated %u, created %u)\n", "one run changed",
                median(updCall), median(updFrame), median(updTotal), updated, created);
    return 0;
}
