// The node widget under Xvfb: the GSK renderer's start (an empty window's
// first frame) and its warm-up (renderer_warmup.h, as the app runs it
// before a native screen; NODE_BENCH_COLD=1 leaves it out), then the mount of a 1,000-node tree (60 % text-like
// leaves, rows and columns about 6 deep, 20 % styled) into that window,
// split into widget creation, first layout and first frame (mount to
// painted: the new text's glyphs included); a one-leaf change (diff to
// widgets, and the relayout it causes); measurements per child per pass;
// the same tree again in a new window with the stand-in leaves and with the
// app's own text element; then 100 wrapping paragraphs of the real text renderer in a column, each
// above a box: their first layout and how many boxes overlap the lines
// above them.
// Prints figures; asserts nothing.
#include <gtk/gtk.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <functional>
#include <string>
#include <unistd.h>

#include "main_loop.h"
#include "renderer_warmup.h"
#include "text_leaf.h"
#include "text_renderer.h"
#include "bench_tree.h"
#include "node_tree.h"
#include "tree_renderer.h"

using namespace ferro;
using Clock = std::chrono::steady_clock;

namespace {

double ms(Clock::duration d) { return std::chrono::duration<double, std::milli>(d).count(); }

class LabelContent final : public NodeContent {
public:
    explicit LabelContent(const FerroUINode &n) : label_(gtk_label_new(n.props.getString("text").c_str())) {}
    GtkWidget *widget() override { return label_; }
    void update(const FerroUINode &n) override
    {
        gtk_label_set_text(GTK_LABEL(label_), n.props.getString("text").c_str());
    }

private:
    GtkWidget *label_;
};

long rssKb()
{
    std::ifstream statm("/proc/self/statm");
    long pages = 0, resident = 0;
    statm >> pages >> resident;
    return resident * (sysconf(_SC_PAGESIZE) / 1024);
}

int countWidgets(GtkWidget *w)
{
    int n = 1;
    for (GtkWidget *c = gtk_widget_get_first_child(w); c; c = gtk_widget_get_next_sibling(c)) {
        n += countWidgets(c);
    }
    return n;
}

struct FrameTimes {
    Clock::time_point update, layout, painted;
    bool seen = false;
};

void watchFrames(GdkFrameClock *clock, FrameTimes &t)
{
    g_signal_connect(
        clock, "update",
        G_CALLBACK(+[](GdkFrameClock *, gpointer p) { static_cast<FrameTimes *>(p)->update = Clock::now(); }), &t);
    g_signal_connect(
        clock, "layout",
        G_CALLBACK(+[](GdkFrameClock *, gpointer p) { static_cast<FrameTimes *>(p)->layout = Clock::now(); }), &t);
    g_signal_connect(clock, "after-paint", G_CALLBACK(+[](GdkFrameClock *, gpointer p) {
                         auto *f = static_cast<FrameTimes *>(p);
                         f->painted = Clock::now();
                         f->seen = true;
                     }),
                     &t);
}

} // namespace

int main()
{
    gtk_init();
    NodeRendererRegistry::shared().registerRenderer(
        "text", [](const FerroUINode &n) { return std::make_unique<LabelContent>(n); });

    bench::TreeShape shape;
    const NodePtr root = bench::thousandNodeTree(shape);
    const uint32_t nodes = root->subtreeSize();

    GtkWidget *window = gtk_window_new();
    gtk_window_set_default_size(GTK_WINDOW(window), 390, 844);
    gtk_widget_realize(window);
    GdkFrameClock *clock = gtk_widget_get_frame_clock(window);
    FrameTimes frames;
    watchFrames(clock, frames);

    // The window is on screen before the tree comes, as the app's window is
    // (its splash paints first): the renderer's own start (the GL context,
    // its shaders) gets a figure of its own, apart from the tree's frame.
    const auto shown = Clock::now();
    gtk_window_present(GTK_WINDOW(window));
    test::spinUntil([&] { return frames.seen; }, std::chrono::seconds(10));
    const double rendererStart = ms(frames.painted - shown);
    test::spinFor(std::chrono::milliseconds(100));
    // What the app does while its splash shows, before a native screen:
    // NODE_BENCH_COLD=1 leaves it out.
    double warmUp = -1;
    if (const char *cold = std::getenv("NODE_BENCH_COLD"); !cold || !*cold) {
        const auto w0 = Clock::now();
        if (warmRenderer(window)) {
            warmUp = ms(Clock::now() - w0);
        }
    }
    frames.seen = false;

    const long rssBefore = rssKb();
    FerroTreeRenderer *renderer = FerroTreeRenderer::create();
    const auto t0 = Clock::now();
    renderer->render(FerroUITree{1, 0, root});
    const auto t1 = Clock::now();
    gtk_window_set_child(GTK_WINDOW(window), renderer->widget());
    layoutStats() = {};
    test::spinUntil([&] { return frames.seen; }, std::chrono::seconds(10));
    const LayoutStats cold = layoutStats();
    const double creation = ms(t1 - t0);
    const double firstLayout = ms(frames.layout - frames.update);
    const double firstFrame = ms(frames.painted - t0);
    test::spinFor(std::chrono::milliseconds(300));
    const long rssAfter = rssKb();
    const int widgets = countWidgets(renderer->widget()) - 1;

    GskRenderer *gsk = gtk_native_get_renderer(GTK_NATIVE(window));
    std::printf("GSK renderer: %s (GSK_RENDERER=%s)\n", gsk ? G_OBJECT_TYPE_NAME(gsk) : "none",
                std::getenv("GSK_RENDERER") ? std::getenv("GSK_RENDERER") : "unset");
    std::printf("tree: %u nodes, %d text leaves (%.0f %%), %d containers, %d styled (%.0f %%), depth %u\n", nodes,
                shape.leaves, 100.0 * shape.leaves / nodes, shape.containers, shape.styled,
                100.0 * shape.styled / nodes, root->depth());
    std::printf("renderer start: an empty window's first frame %.2f ms (context, shaders; before any tree)\n",
                rendererStart);
    std::printf("renderer warm-up (shaders, glyphs; while the splash shows): %.2f ms%s\n", warmUp,
                warmUp < 0 ? " (left out)" : "");
    std::printf("mount: creation %.2f ms (goal 40), first layout %.2f ms (goal 10), first frame %.2f ms (goal 100)\n",
                creation, firstLayout, firstFrame);
    std::printf("widgets: %d (%.2f per node); RSS +%ld KiB per 1,000 nodes\n", widgets, double(widgets) / nodes,
                (rssAfter - rssBefore) * 1000 / nodes);
    std::printf("cold layout: %llu node sizes asked, %llu leaf GTK measures, at most %u per child per pass\n",
                (unsigned long long)cold.measurements, (unsigned long long)cold.leafMeasures, cold.maxPerChildPerPass);

    // One leaf at the bottom changes its text: the diff's output keeps every
    // other node object, with new objects along the leaf's path.
    std::vector<NodePtr> path{root};
    while (!path.back()->children().empty()) {
        path.push_back(path.back()->children().back());
    }
    NodePtr changed = test::node(path.back()->id, "text", std::nullopt, {}, path.back()->style,
                                 GenericProps({{"text", PropValue(std::string("Changed"))}}));
    for (size_t i = path.size() - 1; i-- > 0;) {
        NodeList kids = path[i]->children();
        kids.back() = changed;
        changed = path[i]->copy(kids);
    }
    double diffBest = 1e9, layoutBest = 1e9;
    uint32_t touched = 0, maxPerChild = 0;
    NodePtr current = root;
    for (int round = 0; round < 20; ++round) {
        NodePtr next = round % 2 == 0 ? changed : root;
        frames.seen = false;
        layoutStats() = {};
        const auto a = Clock::now();
        MountStats s = renderer->render(FerroUITree{2, 0, next});
        const auto b = Clock::now();
        test::spinUntil([&] { return frames.seen; }, std::chrono::seconds(5));
        diffBest = std::min(diffBest, ms(b - a));
        layoutBest = std::min(layoutBest, ms(frames.layout - frames.update));
        touched = s.updated;
        maxPerChild = std::max(maxPerChild, layoutStats().maxPerChildPerPass);
        test::spinFor(std::chrono::milliseconds(20));
    }
    std::printf("one-leaf change: diff to widgets %.3f ms (goal 1), node widgets touched %u (leaf depth %zu)\n",
                diffBest, touched, path.size());
    std::printf("warm layout, one dirty leaf: %.3f ms (goal 1), at most %u measurements per child per pass\n",
                layoutBest, maxPerChild);
    gtk_window_destroy(GTK_WINDOW(window));

    // The same tree mounted again in a new window, its leaves once the
    // stand-in label above and once the app's own text element: what the
    // leaf alone costs, both with fonts and glyphs already warm.
    const auto remount = [&](const char *what) {
        GtkWidget *w = gtk_window_new();
        gtk_window_set_default_size(GTK_WINDOW(w), 390, 844);
        gtk_widget_realize(w);
        FrameTimes f;
        watchFrames(gtk_widget_get_frame_clock(w), f);
        gtk_window_present(GTK_WINDOW(w));
        test::spinUntil([&] { return f.seen; }, std::chrono::seconds(10));
        test::spinFor(std::chrono::milliseconds(100));
        f.seen = false;
        FerroTreeRenderer *r = FerroTreeRenderer::create();
        const auto m0 = Clock::now();
        r->render(FerroUITree{1, 0, root});
        const auto m1 = Clock::now();
        gtk_window_set_child(GTK_WINDOW(w), r->widget());
        test::spinUntil([&] { return f.seen; }, std::chrono::seconds(10));
        std::printf("second mount, %s: creation %.2f ms, first layout %.2f ms, first frame %.2f ms\n", what,
                    ms(m1 - m0), ms(f.layout - f.update), ms(f.painted - m0));
        gtk_window_destroy(GTK_WINDOW(w));
    };
    remount("stand-in label leaves");
    NodeRendererRegistry::shared().registerRenderer("text", makeTextContent);
    remount("the app's text leaves");

    // Paragraphs: each text wraps to several lines at 390 px and must push
    // the box after it down by all of them.
    NodeRendererRegistry::shared().registerRenderer("paragraph", makeTextContent);
    std::string words;
    for (int i = 0; i < 30; ++i) {
        words += "wrapping words ";
    }
    NodeList items;
    for (uint32_t i = 0; i < 100; ++i) {
        items.push_back(test::node(10 + 2 * i, "paragraph", std::nullopt, {}, std::nullopt,
                                   GenericProps({{"text", PropValue(words)}})));
        items.push_back(test::node(11 + 2 * i, "column", test::fixedSize(0, 10), {}, test::background(0xFFFF0000)));
    }
    const NodePtr paragraphs = test::node(2, "column", std::nullopt, std::move(items));
    GtkWidget *window2 = gtk_window_new();
    gtk_window_set_default_size(GTK_WINDOW(window2), 390, 844);
    gtk_widget_realize(window2);
    FrameTimes frames2;
    watchFrames(gtk_widget_get_frame_clock(window2), frames2);
    FerroTreeRenderer *texts = FerroTreeRenderer::create();
    texts->render(FerroUITree{1, 0, test::node(1, "column", std::nullopt, {paragraphs})});
    gtk_window_set_child(GTK_WINDOW(window2), texts->widget());
    gtk_window_present(GTK_WINDOW(window2));
    test::spinUntil([&] { return frames2.seen; }, std::chrono::seconds(10));
    test::spinFor(std::chrono::milliseconds(100));
    int overlapping = 0, lines = 0;
    for (uint32_t i = 0; i < 100; ++i) {
        NodeView *text = texts->find(10 + 2 * i);
        NodeView *box = texts->find(11 + 2 * i);
        graphene_rect_t t{}, b{};
        if (!text || !box || !gtk_widget_compute_bounds(nodeViewWidget(*text), window2, &t) ||
            !gtk_widget_compute_bounds(nodeViewWidget(*box), window2, &b)) {
            ++overlapping;
            continue;
        }
        PangoLayout *layout = textLeafLayout(textLabelOf(text->contentWidget()));
        int w = 0, h = 0;
        pango_layout_get_pixel_size(layout, &w, &h);
        lines += pango_layout_get_line_count(layout);
        overlapping += b.origin.y < t.origin.y + h;
    }
    std::printf("100 wrapped paragraphs: first layout %.2f ms, %.1f lines each, %d boxes overlap the text above\n",
                ms(frames2.layout - frames2.update), lines / 100.0, overlapping);
    gtk_window_destroy(GTK_WINDOW(window2));
    return 0;
}
