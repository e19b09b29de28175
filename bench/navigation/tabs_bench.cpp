// The tab shell under Xvfb (run through tests/support/with-display.sh).
// 1. Tab switches: a shell of three tabs whose screens hold 200 nodes each
//    (every tab visited once first, so each has its page); then PHP's
//    answer to a tap is published (a new root naming another tab's URI,
//    the screens' node objects kept as the reader's diff keeps them) and
//    timed from the publish to the painted frame, 60 switches: median,
//    p95 and the longest.
// 2. The search tab's static filter over 5,000 rows: each keystroke of a
//    typed query, from the field's change to the filter applied to the
//    list (and separately to the painted frame): median, p95, longest.
// Prints figures; asserts nothing.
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
#include "search_tab.h"
#include "tree_renderer.h"

using namespace ferro;
using Clock = std::chrono::steady_clock;

namespace {

double ms(Clock::duration d) { return std::chrono::duration<double, std::milli>(d).count(); }

struct Figures {
    double median, p95, max;
};

Figures figures(std::vector<double> v)
{
    std::sort(v.begin(), v.end());
    const std::size_t p95 = std::min(v.size() - 1, std::size_t(double(v.size()) * 0.95));
    return {v[v.size() / 2], v[p95], v.back()};
}

// A screen of 200 nodes: 40 rows of a box, two texts and a box.
NodePtr screen(uint32_t base)
{
    NodeList rows;
    for (uint32_t r = 0; r < 40; ++r) {
        const uint32_t id = base + 1 + r * 5;
        rows.push_back(
            test::node(id, "row", test::fixedSize(0, 28),
                       {test::node(id + 1, "column", test::fixedSize(20, 20), {}, test::background(0xFF3366CC)),
                        test::node(id + 2, "text", std::nullopt, {}, std::nullopt,
                                   GenericProps({{"text", std::string("Row ") + std::to_string(r)}})),
                        test::node(id + 3, "text", std::nullopt, {}, std::nullopt,
                                   GenericProps({{"text", std::string("detail")}})),
                        test::node(id + 4, "column", test::fixedSize(12, 12), {}, test::background(0xFFCC6633))}));
    }
    return test::node(base, "column", std::nullopt, std::move(rows), test::background(0xFFF4F5F7));
}

NodePtr tabItem(uint32_t id, const std::string &value, const std::string &url)
{
    return FerroUINode::make(
        id, "bottom_nav_item", std::nullopt, std::nullopt,
        GenericProps({{"id", value}, {"url", url}, {"label", value}, {"icon", std::string("home")}}), id, 0, {});
}

NodePtr shell(const NodePtr &content, const std::string &uri, const NodeList &items)
{
    NodeList children{content};
    children.insert(children.end(), items.begin(), items.end());
    return FerroUINode::make(1, "ferro_root_tabs", std::nullopt, std::nullopt,
                             GenericProps({{"current_uri", uri}, {"nav_title", std::string("Bench")}}), 0, 0,
                             std::move(children));
}

void tabSwitches()
{
    bench::BenchWindow shown;
    const NodeList items{tabItem(101, "a", "/a"), tabItem(102, "b", "/b"), tabItem(103, "c", "/c")};
    const NodeList screens{screen(10000), screen(20000), screen(30000)};
    const char *uris[] = {"/a", "/b", "/c"};
    int64_t version = 1;
    for (int i = 0; i < 3; ++i) { // each tab once: its page and cache exist
        shown.renderer()->render(FerroUITree{version++, 0, shell(screens[i], uris[i], items)});
        test::spinFor(std::chrono::milliseconds(150));
    }
    std::vector<double> times;
    for (int k = 0; k < 60; ++k) {
        const int i = k % 3;
        const NodePtr root = shell(screens[i], uris[i], items);
        const Clock::time_point start = Clock::now();
        shown.renderer()->render(FerroUITree{version++, 0, root});
        shown.waitForPaint();
        times.push_back(ms(Clock::now() - start));
        test::spinFor(std::chrono::milliseconds(30)); // the queued receive and redraw settle
    }
    const Figures f = figures(times);
    std::printf(
        "tab switch, 3 tabs of 200 nodes, publish to painted page (60): median %.2f ms, p95 %.2f ms, max %.2f ms\n",
        f.median, f.p95, f.max);
}

void searchFiltering()
{
    GtkWidget *window = gtk_window_new();
    gtk_window_set_default_size(GTK_WINDOW(window), 400, 700);
    auto context = std::make_shared<RenderContext>();
    SearchTab *search = SearchTab::create(context);
    gtk_window_set_child(GTK_WINDOW(window), search->widget());
    gtk_window_present(GTK_WINDOW(window));
    SearchTabConfig config;
    const char *words[] = {"Café", "report", "Économie", "groceries", "travel", "naïve", "plans", "notes"};
    for (uint32_t i = 0; i < 5000; ++i) {
        const std::string title = std::string(words[i % 8]) + " " + std::to_string(i);
        config.items.push_back(FerroUINode::make(5000 + i, "search_item", std::nullopt, std::nullopt,
                                                 GenericProps({{"kind", std::string(i % 2 ? "object" : "string")},
                                                               {"title", title},
                                                               {"value", title},
                                                               {"subtitle", std::string(words[(i + 3) % 8])}}),
                                                 i % 2 ? 7 : 0, 0, {}));
    }
    const Clock::time_point built = Clock::now();
    search->show(config);
    test::spinFor(std::chrono::milliseconds(300));
    std::printf("search tab: 5,000 rows built in %.1f ms (with the first frames)\n", ms(Clock::now() - built) - 300);

    GdkFrameClock *clock = gtk_widget_get_frame_clock(window);
    bool painted = false;
    const gulong handler = g_signal_connect(
        clock, "after-paint", G_CALLBACK(+[](GdkFrameClock *, gpointer p) { *static_cast<bool *>(p) = true; }),
        &painted);
    std::vector<double> filters, frames;
    for (int round = 0; round < 4; ++round) {
        for (const std::string query : {"e", "ec", "eco", "econ", "econo", "eco", "ec", "e", ""}) {
            const Clock::time_point start = Clock::now();
            search->queryChanged(query);
            filters.push_back(ms(Clock::now() - start));
            painted = false;
            test::spinUntil([&] { return painted; });
            frames.push_back(ms(Clock::now() - start));
        }
    }
    g_signal_handler_disconnect(clock, handler);
    const Figures f = figures(filters), p = figures(frames);
    std::printf(
        "search tab, static filter of 5,000 rows per keystroke (%zu): median %.2f ms, p95 %.2f ms, max %.2f ms\n",
        filters.size(), f.median, f.p95, f.max);
    std::printf("search tab, keystroke to painted list: median %.2f ms, p95 %.2f ms, max %.2f ms\n", p.median, p.p95,
                p.max);
    gtk_window_destroy(GTK_WINDOW(window));
}

} // namespace

int main()
{
    setenv("GSK_RENDERER", "cairo", 0);
    gtk_init();
    registerNativeRenderers();
    std::printf("GSK renderer: %s\n", getenv("GSK_RENDERER"));
    tabSwitches();
    searchFiltering();
    return 0;
}
