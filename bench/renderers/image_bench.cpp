// The image loader under Xvfb (run through tests/support/with-display.sh;
// GSK_RENDERER picks the renderer, which it names):
// - 20 JPEGs of 4000x3000 (made here, in the app's temp folder) loaded at
//   once into 200x150 frames: the longest gap between frames and between
//   runs of a 1 ms main-loop timer while they load, the loader's main-thread
//   time per picture (requests and hand-offs), and the time until all show;
// - the same pictures in new widgets: how many show in the very first frame
//   (from the in-memory cache).
// Prints figures; asserts nothing.
#include <gtk/gtk.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

#include "renderer_registration.h"
#include "files.h"
#include "image_loader.h"
#include "image_renderer.h"
#include "main_loop.h"
#include "node_tree.h"
#include "pixels.h"
#include "tree_renderer.h"

using namespace ferro;
using Clock = std::chrono::steady_clock;
namespace fs = std::filesystem;

namespace {

constexpr int kCount = 20;
constexpr int kWidth = 1100;
constexpr int kHeight = 800;

double ms(Clock::duration d) { return std::chrono::duration<double, std::milli>(d).count(); }

// Paints three colour ramps with noise in the red channel and returns them as JPEG bytes. The
// generator starts from a constant and its unsigned arithmetic wraps at 32 bits, so each run
// paints the same pixels.
std::string bigJpeg()
{
    GdkPixbuf *p = gdk_pixbuf_new(GDK_COLORSPACE_RGB, FALSE, 8, 4000, 3000);
    guchar *px = gdk_pixbuf_get_pixels(p);
    // Rows may be padded, so a row's start is found through the stride and not as 4000 * 3 bytes.
    const int stride = gdk_pixbuf_get_rowstride(p);
    guint32 seed = 12345;
    for (int y = 0; y < 3000; ++y) {
        for (int x = 0; x < 4000; ++x) {
            seed = seed * 1103515245u + 12345u;
            guchar *q = px + y * stride + x * 3;
            // The divisors keep each ramp within a byte: 3999 / 16, 2999 / 12 and 6998 / 28 all
            // give 249. The top four bits of the seed add 0 to 15 to red.
            q[0] = guchar(x / 16 + (seed >> 28));
            q[1] = guchar(y / 12);
            q[2] = guchar((x + y) / 28);
        }
    }
    gchar *buffer = nullptr;
    gsize size = 0;
    gdk_pixbuf_save_to_buffer(p, &buffer, &size, "jpeg", nullptr, "quality", "85", nullptr);
    // JPEG data can contain zero bytes, so the copy takes the size explicitly. The buffer belongs
    // to the caller and is freed with g_free.
    std::string out(buffer, size);
    g_free(buffer);
    g_object_unref(p);
    return out;
}

// Lays the files out five to a row with 15 px between the frames. File 7 is in column 2 of row 1,
// at left 10 + 2 * 215 = 440 and top 10 + 165 = 175. Twenty files end at x 1070 and y 655, which
// leaves the window's bottom right corner free for the background sample in main. The ids count up
// from firstId, so calls with ranges that don't overlap give separate nodes.
NodePtr grid(uint32_t firstId, const std::vector<std::string> &files)
{
    NodeList children;
    for (int i = 0; i < int(files.size()); ++i) {
        NodeLayout l = test::fixedSize(200, 150);
        l.positionType = 1;
        l.positionLeft = float(10 + (i % 5) * 215);
        l.positionTop = float(10 + (i / 5) * 165);
        children.push_back(test::node(firstId + uint32_t(i), "image", l, {}, std::nullopt,
                                      GenericProps({{"src", files[std::size_t(i)]}})));
    }
    return test::node(1, "column", std::nullopt, children);
}

// Shared by the tick callback and the timer in main, which keep its address, so it has to stay in
// scope while the main loop runs. A lastFrame of 0 means no frame has been seen, and no gap is
// counted for the first one.
struct Watch {
    gint64 lastFrame = 0, longestFrameUs = 0;
    uint64_t frames = 0;
    Clock::time_point lastTimer = Clock::now();
    Clock::duration longestTimer{};
};

} // namespace

int main()
{
    const fs::path root = test::freshSandbox("ferro-image-bench");
    fs::create_directories(root / "tmp");
    // The last argument of 1 replaces values already in the environment, so the run stays inside
    // the sandbox whatever the caller has set. This comes before the renderers are registered and
    // the loader is first used.
    for (const char *name : {"FERROVANE_DOCUMENTS_DIR", "FERROVANE_SUPPORT_DIR", "FERROVANE_BUNDLE_DIR"}) {
        setenv(name, (root / "none").c_str(), 1);
    }
    setenv("FERROVANE_TMP_DIR", (root / "tmp").c_str(), 1);
    setenv("FERROVANE_CACHE_DIR", (root / "cache").c_str(), 1);
    gtk_init();
    registerNativeRenderers();

    const Clock::time_point made = Clock::now();
    const std::string jpeg = bigJpeg();
    std::vector<std::string> files;
    // The bytes are the same, but each picture has its own path and so its own src.
    for (int i = 0; i < kCount; ++i) {
        files.push_back((root / "tmp" / ("photo-" + std::to_string(i) + ".jpg")).string());
        FILE *f = std::fopen(files.back().c_str(), "wb");
        std::fwrite(jpeg.data(), 1, jpeg.size(), f);
        std::fclose(f);
    }
    std::printf("made %d JPEGs of 4000x3000 (%.1f MiB each) in %.0f ms\n", kCount, double(jpeg.size()) / (1 << 20),
                ms(Clock::now() - made));

    GtkWidget *window = gtk_window_new();
    gtk_window_set_default_size(GTK_WINDOW(window), kWidth, kHeight);
    FerroTreeRenderer *renderer = FerroTreeRenderer::create();
    gtk_window_set_child(GTK_WINDOW(window), renderer->widget());
    gtk_window_present(GTK_WINDOW(window));
    // A window has a GSK renderer only once it is realized, so this is asked after presenting it.
    GskRenderer *gsk = gtk_native_get_renderer(GTK_NATIVE(window));
    std::printf("GSK renderer: %s\n", gsk ? G_OBJECT_TYPE_NAME(gsk) : "none");
    test::spinFor(std::chrono::milliseconds(200));

    Watch watch;
    // Runs in each frame's update phase, before that frame's layout and paint. While it is
    // attached GTK keeps producing frames, so a long gap means a late frame and not an idle
    // window.
    gtk_widget_add_tick_callback(
        window,
        [](GtkWidget *, GdkFrameClock *clock, gpointer data) -> gboolean {
            auto *w = static_cast<Watch *>(data);
            const gint64 now = gdk_frame_clock_get_frame_time(clock);
            if (w->lastFrame) {
                w->longestFrameUs = std::max(w->longestFrameUs, now - w->lastFrame);
            }
            w->lastFrame = now;
            ++w->frames;
            return G_SOURCE_CONTINUE;
        },
        &watch, nullptr);
    // Shares the main loop with everything else on this thread, so work that blocks the loop for
    // 30 ms shows up as a gap of about 30 ms.
    g_timeout_add(
        1,
        [](gpointer data) -> gboolean {
            auto *w = static_cast<Watch *>(data);
            const Clock::time_point now = Clock::now();
            w->longestTimer = std::max(w->longestTimer, now - w->lastTimer);
            w->lastTimer = now;
            return G_SOURCE_CONTINUE;
        },
        &watch);
    test::spinFor(std::chrono::milliseconds(100));
    watch.longestFrameUs = 0;
    watch.longestTimer = {};

    // True once exactly kCount children are mounted, with ids from firstId up, and all are in the
    // loaded phase. A picture that stays in another phase keeps this false until the caller's wait
    // runs out.
    auto loaded = [&](uint32_t firstId) {
        NodeView *top = renderer->root();
        if (!top || top->children().size() != std::size_t(kCount)) {
            return false;
        }
        for (NodeView *child : top->children()) {
            if (child->id() < firstId || imageWidgetPhase(child->contentWidget()) != ImagePhase::loaded) {
                return false;
            }
        }
        return true;
    };

    // The loader is shared and its counters run on, so the figures below are differences between
    // two snapshots.
    const ImageLoaderStats before = ImageLoader::shared().stats();
    const Clock::time_point start = Clock::now();
    renderer->render(FerroUITree{1, 0, grid(100, files)});
    // The mount's own first frame is the node widgets' cost, not the loads'.
    const uint64_t mounted = watch.frames;
    // A tick comes before its frame is painted. Waiting for the second tick after the mount means
    // the first frame has been through layout and paint.
    test::spinUntil([&] { return watch.frames > mounted + 1; }, std::chrono::seconds(5));
    // This is the longest timer gap up to here, not a frame's duration. It takes in the render
    // call, during which the timer could not run.
    const double firstFrame = ms(watch.longestTimer);
    watch.longestFrameUs = 0;
    watch.longestTimer = {};
    // Without this the next timer run would count time from before the reset towards the loading
    // figure.
    watch.lastTimer = Clock::now();
    test::spinUntil([&] { return loaded(100); }, std::chrono::seconds(120));
    // Counted from before the render call, so this total includes the mount that the gap figures
    // leave out.
    const Clock::duration all = Clock::now() - start;
    const ImageLoaderStats after = ImageLoader::shared().stats();
    const uint64_t pictures = after.completed - before.completed;
    std::printf("cold: %d shown after %.0f ms; decoded %llu; longest frame gap %.1f ms, longest main-loop gap %.1f ms "
                "over %llu frames\n",
                kCount, ms(all), static_cast<unsigned long long>(after.decoded - before.decoded),
                double(watch.longestFrameUs) / 1000.0, ms(watch.longestTimer),
                static_cast<unsigned long long>(watch.frames));
    std::printf("(mount and first frames before that: longest main-loop gap %.1f ms)\n", firstFrame);
    // Nanoseconds to milliseconds, shared among the completed requests: 4,000,000 ns over 20
    // pictures gives 0.200 ms. With none completed it prints 0 and avoids the division.
    std::printf("main-thread work per picture (request and hand-off): %.3f ms\n",
                pictures ? double(after.mainThreadNs - before.mainThreadNs) / 1e6 / double(pictures) : 0.0);

    // The same pictures in new widgets: shown from memory in the first frame.
    renderer->render(FerroUITree{1, 0, test::node(1, "column")});
    test::spinFor(std::chrono::milliseconds(100));
    // Ids from 200 differ from the first grid's 100 to 119, and the bare column in between has
    // already dropped those nodes.
    renderer->render(FerroUITree{1, 0, grid(200, files)});
    const uint64_t frame = watch.frames;
    test::spinUntil([&] { return watch.frames > frame; }, std::chrono::seconds(5));
    const test::Pixels d = test::drawWindow(window, kWidth, kHeight);
    int shown = 0;
    // Samples each frame's centre, 100 px and 75 px in from its corner. The width check keeps the
    // samples inside the drawing; a narrower one reports 0 shown.
    for (int i = 0; i < kCount && d.width >= kWidth; ++i) {
        const auto p = d.at(10 + (i % 5) * 215 + 100, 10 + (i / 5) * 165 + 75);
        const auto bg = d.at(kWidth - 5, kHeight - 5);
        // The three channel differences are added up, so 20 + 8 + 5 = 33 counts as shown and 30
        // does not. The pictures are about 125 in each channel at their centre.
        shown += (std::abs(p[0] - bg[0]) + std::abs(p[1] - bg[1]) + std::abs(p[2] - bg[2])) > 30 ? 1 : 0;
    }
    std::printf("warm: %d of %d shown in the first frame after mounting\n", shown, kCount);

    gtk_window_destroy(GTK_WINDOW(window));
    fs::remove_all(root);
    return 0;
}
