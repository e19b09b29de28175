// Image nodes on real widgets under Xvfb: app files, data: URLs and
// downloads from a loopback server drawn in their fitted rectangle with
// rounded corners; failures and hostile pictures draw nothing, print
// nothing (their reason is kept with the widget) and never stall the main
// loop; loads of one source are one; a removed widget stops its download; a
// changed file is read again.
#include <gtest/gtest.h>
#include <gtk/gtk.h>

#include <fcntl.h>
#include <poll.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <functional>
#include <map>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include <arpa/inet.h>
#include <netinet/in.h>

#include "capture_output.h"
#include "renderer_registration.h"
#include "files.h"
#include "image_loader.h"
#include "image_renderer.h"
#include "loopback_http.h"
#include "main_loop.h"
#include "../render/node_tree.h"
#include "pixels.h"
#include "tree_renderer.h"

namespace fs = std::filesystem;

namespace ferro {
namespace {

// Builds small pictures in memory, shows them as image nodes in a real GTK window, spins the main
// loop until the widgets leave the loading phase, then checks pixels, kept failure texts, loader
// counters and the server's request counts. In the two table-driven tests a slot's place in the
// table is also its cell in the window, so drawing and checking share one index. The environment
// must name the app folders before GTK and the renderers start, which the suite's set-up does
// once. ImageLoader::shared() outlives each window, so its counters are compared as differences
// and changed limits are put back.
constexpr int kWidth = 600;
// The grid has five columns 115 apart and rows 120 apart. The fifth column ends at 10 + 4 * 115 +
// 100 = 570 and a third row at 350, so the pixel at (595, 395) stays clear of the pictures and
// serves as the background sample.
constexpr int kHeight = 400;

using Pixel = std::array<int, 4>;

// ---- fixtures --------------------------------------------------------------

// 40x20: the left half red, the right half blue, opaque.
std::string halvesPng()
{
    GdkPixbuf *p = gdk_pixbuf_new(GDK_COLORSPACE_RGB, FALSE, 8, 40, 20);
    guchar *px = gdk_pixbuf_get_pixels(p);
    // Rows may be padded, so a row's start is found through the stride and not as width * 3.
    const int stride = gdk_pixbuf_get_rowstride(p);
    for (int y = 0; y < 20; ++y) {
        for (int x = 0; x < 40; ++x) {
            guchar *q = px + y * stride + x * 3;
            q[0] = x < 20 ? 255 : 0;
            q[1] = 0;
            q[2] = x < 20 ? 0 : 255;
        }
    }
    gchar *buffer = nullptr;
    gsize size = 0;
    gdk_pixbuf_save_to_buffer(p, &buffer, &size, "png", nullptr, nullptr);
    // The size is passed explicitly because PNG data contains zero bytes, at which a plain C
    // string would end.
    std::string out(buffer, size);
    g_free(buffer);
    g_object_unref(p);
    return out;
}

std::string solidPng(guchar r, guchar g, guchar b, int w, int h)
{
    GdkPixbuf *p = gdk_pixbuf_new(GDK_COLORSPACE_RGB, FALSE, 8, w, h);
    // The fill colour is packed as RGBA with red in the top byte. Each channel is widened before
    // the shift, since 255 << 24 does not fit in a signed int. The alpha byte has no effect here,
    // as the pixbuf has no alpha channel.
    gdk_pixbuf_fill(p, (guint32(r) << 24) | (guint32(g) << 16) | (guint32(b) << 8) | 0xff);
    gchar *buffer = nullptr;
    gsize size = 0;
    gdk_pixbuf_save_to_buffer(p, &buffer, &size, "png", nullptr, nullptr);
    std::string out(buffer, size);
    g_free(buffer);
    g_object_unref(p);
    return out;
}

std::string truncatedJpeg()
{
    GdkPixbuf *p = gdk_pixbuf_new(GDK_COLORSPACE_RGB, FALSE, 8, 400, 300);
    guchar *px = gdk_pixbuf_get_pixels(p);
    const int stride = gdk_pixbuf_get_rowstride(p);
    for (int y = 0; y < 300; ++y) {
        for (int x = 0; x < 400; ++x) {
            guchar *q = px + y * stride + x * 3;
            // The channels wrap modulo 256, for example 399 * 7 + 299 = 3092 becomes 20. Such a
            // busy texture compresses poorly, so the picture data far outweighs the headers and
            // the cut below falls inside it.
            q[0] = guchar(x * 7 + y);
            q[1] = guchar(y * 5);
            q[2] = guchar(x ^ y);
        }
    }
    gchar *buffer = nullptr;
    gsize size = 0;
    gdk_pixbuf_save_to_buffer(p, &buffer, &size, "jpeg", nullptr, "quality", "90", nullptr);
    // Keeps the first two fifths: the headers with the picture's size survive, while the rest of
    // the scan and the end marker are gone. Multiplying before dividing avoids the zero that 2 / 5
    // gives in integers.
    std::string out(buffer, size * 2 / 5);
    g_free(buffer);
    g_object_unref(p);
    return out;
}

// The bitwise, low-bit-first CRC that PNG chunks carry. It starts from all ones and is inverted at
// the end, so empty input gives 0.
uint32_t crc32(const std::string &data)
{
    uint32_t crc = 0xffffffffu;
    for (unsigned char c : data) {
        crc ^= c;
        for (int k = 0; k < 8; ++k) {
            // The subtraction makes a mask without a branch: all ones when the low bit is set,
            // zero otherwise, so the polynomial is mixed in just for a set bit.
            crc = (crc >> 1) ^ (0xedb88320u & (0u - (crc & 1u)));
        }
    }
    return ~crc;
}

// PNG stores numbers with the high byte first: 20000 is 0x4e20 and becomes the bytes 00 00 4e 20.
std::string be32(uint32_t v) { return {char(v >> 24), char(v >> 16), char(v >> 8), char(v)}; }

std::string pngChunk(const std::string &type, const std::string &data)
{
    // The length counts the data alone, while the CRC covers type and data together. An empty
    // chunk such as IEND therefore has length 0 but still a CRC over its four type letters.
    return be32(uint32_t(data.size())) + type + data + be32(crc32(type + data));
}

// A valid PNG header claiming 20000x20000 pixels (400 megapixels) in a
// file of a few dozen bytes: a decompression bomb's shape.
std::string hugeHeaderPng()
{
    // The literal holds zero bytes, so its length of 5 is given; without it the string would stop
    // after two. With width and height this makes the 13 bytes an IHDR must have.
    std::string ihdr = be32(20000) + be32(20000) + std::string("\x08\x06\x00\x00\x00", 5);
    return std::string("\x89PNG\r\n\x1a\n", 8) + pngChunk("IHDR", ihdr) + pngChunk("IDAT", std::string(16, '\0')) +
           pngChunk("IEND", "");
}

void writeFile(const fs::path &path, const std::string &bytes)
{
    // An output stream does not create missing folders, so the parents are made first.
    fs::create_directories(path.parent_path());
    // The stream is a temporary that is flushed and closed at the end of this statement, so the
    // bytes are in the file before the caller shows it. An existing file is emptied first.
    std::ofstream(path, std::ios::binary) << bytes;
}

// ---- the window ------------------------------------------------------------

struct Slot {
    // Must differ between the slots of one tree and from 1, which show() gives to the column. A
    // new id asks for a new widget.
    uint32_t id;
    std::string src;
    // 0 shows the whole picture inside the frame; 2 covers the frame and crops what sticks out.
    int64_t fit = 0;
    float radius = 12;
};

NodePtr imageNode(const Slot &s, int index)
{
    // Index 7 lands in column 2 of row 1, so left is 10 + 2 * 115 = 240 and top is 130.
    // ImageWindow::origin() repeats this arithmetic and must change with it, or the pixel checks
    // look in the wrong place.
    NodeLayout l = test::fixedSize(100, 100);
    l.positionType = 1;
    l.positionTop = float(10 + (index / 5) * 120);
    l.positionLeft = float(10 + (index % 5) * 115);
    NodeStyle style;
    style.borderRadius = s.radius;
    return test::node(s.id, "image", l, {}, style,
                      GenericProps({{"src", s.src}, {"fit", s.fit}, {"alt", std::string("picture")}}));
}

// Hosts one rendered tree in a window and counts its frames. The tick callback holds a plain
// pointer to this object, so the object must stay where it is until the destructor has removed the
// callback.
class ImageWindow {
public:
    ImageWindow()
    {
        window_ = gtk_window_new();
        gtk_window_set_default_size(GTK_WINDOW(window_), kWidth, kHeight);
        renderer_ = FerroTreeRenderer::create();
        gtk_window_set_child(GTK_WINDOW(window_), renderer_->widget());
        gtk_window_present(GTK_WINDOW(window_));
        // The watchdog: every frame's distance from the one before.
        tick_ = gtk_widget_add_tick_callback(
            window_,
            [](GtkWidget *, GdkFrameClock *clock, gpointer data) -> gboolean {
                auto *self = static_cast<ImageWindow *>(data);
                const gint64 now = gdk_frame_clock_get_frame_time(clock);
                // Zero means no frame has been seen yet, so the first one sets the starting time
                // without counting as a gap. Frame times are in microseconds.
                if (self->lastFrame_) {
                    self->longestGapUs_ = std::max(self->longestGapUs_, now - self->lastFrame_);
                }
                self->lastFrame_ = now;
                ++self->frames_;
                // Staying registered keeps the frame clock ticking even when nothing in the window
                // changes, so a standstill in frames() points to a blocked main loop and not to an
                // idle window.
                return G_SOURCE_CONTINUE;
            },
            this, nullptr);
    }
    ~ImageWindow()
    {
        // The callback goes first, so it cannot run on a half-destroyed object.
        gtk_widget_remove_tick_callback(window_, tick_);
        gtk_window_destroy(GTK_WINDOW(window_));
        test::drainMainContext();
    }

    // Replaces the whole tree, so a widget whose id is not in the new list is removed. It waits
    // for the first slot's widget to exist, not for any picture to load; callers wait for that
    // through settled() or phase().
    void show(const std::vector<Slot> &slots)
    {
        NodeList children;
        for (std::size_t i = 0; i < slots.size(); ++i) {
            children.push_back(imageNode(slots[i], int(i)));
        }
        renderer_->render(FerroUITree{1, 0, test::node(1, "column", std::nullopt, children)});
        // With no slots, id 0 stands in so that slots[0] is not touched, and the second operand
        // ends the wait at once.
        test::spinUntil([&] { return widgetOf(slots.empty() ? 0 : slots[0].id) || slots.empty(); });
    }

    // Searches just the root's direct children, which is where show() puts every image. Gives null
    // before the first tree is mounted or for an id that is not shown.
    GtkWidget *widgetOf(uint32_t id) const
    {
        NodeView *root = renderer_->root();
        if (!root) {
            return nullptr;
        }
        for (NodeView *child : root->children()) {
            if (child->id() == id) {
                return child->contentWidget();
            }
        }
        return nullptr;
    }

    ImagePhase phase(uint32_t id) const { return imageWidgetPhase(widgetOf(id)); }

    // A failed picture counts as settled, so callers must still check the phase. A widget that
    // does not exist yet keeps the wait going, and an empty list is settled at once.
    bool settled(const std::vector<Slot> &slots) const
    {
        for (const Slot &s : slots) {
            const ImagePhase p = phase(s.id);
            if (p == ImagePhase::loading || !widgetOf(s.id)) {
                return false;
            }
        }
        return true;
    }

    test::Pixels draw() const { return test::drawWindow(window_, kWidth, kHeight); }
    // The slot's top-left corner in the window.
    static std::pair<int, int> origin(int index) { return {10 + (index % 5) * 115, 10 + (index / 5) * 120}; }

    uint64_t frames() const { return frames_; }
    gint64 longestGapUs() const { return longestGapUs_; }

private:
    GtkWidget *window_;
    FerroTreeRenderer *renderer_;
    guint tick_ = 0;
    gint64 lastFrame_ = 0;
    gint64 longestGapUs_ = 0;
    uint64_t frames_ = 0;
};

// Compares red, green and blue and ignores alpha. The tolerance is inclusive: with 12, a channel
// that is off by 12 passes and one off by 13 does not.
bool near(const Pixel &a, const Pixel &b, int tolerance = 12)
{
    for (int i = 0; i < 3; ++i) {
        if (std::abs(a[i] - b[i]) > tolerance) {
            return false;
        }
    }
    return true;
}

// The margins leave room for small changes from scaling and colour conversion, yet a blend of the
// two halves or of a picture with a light background fails.
bool isRed(const Pixel &p) { return p[0] > 220 && p[1] < 40 && p[2] < 40; }
bool isBlue(const Pixel &p) { return p[2] > 220 && p[0] < 40 && p[1] < 40; }

// Everything printed on standard output and standard error while 'fn'
// runs: our console lines and GLib's messages and warnings.
std::string printedDuring(const std::function<void()> &fn)
{
    std::string out;
    // The captures are nested so that both streams are held for the same run of 'fn'. The result
    // has all of standard output before standard error, not the order in which they were printed.
    const std::string err = test::captureStderr([&] { out = test::captureStdout(fn); });
    return out + err;
}

bool contains(const std::string &text, const std::string &needle) { return text.find(needle) != std::string::npos; }

// Nothing in the slot's box differs from the window's background.
bool slotBlank(const test::Pixels &d, int index, const Pixel &bg)
{
    auto [x0, y0] = ImageWindow::origin(index);
    // Samples every third pixel both ways, 34 by 34 points in the box, so any drawn patch of at
    // least 3x3 pixels is hit.
    for (int y = y0; y < y0 + 100; y += 3) {
        for (int x = x0; x < x0 + 100; x += 3) {
            if (!near(d.at(x, y), bg, 20)) {
                return false;
            }
        }
    }
    return true;
}

class ImageRendererTest : public ::testing::Test {
protected:
    static void SetUpTestSuite()
    {
        // The 0 keeps a renderer already chosen in the environment, while the folder variables
        // below use 1 to override whatever was there.
        setenv("GSK_RENDERER", "cairo", 0);
        root = test::freshSandbox("ferro-images");
        // All of these except "outside" are announced to the app through a variable below. That
        // one exists so that a readable picture can lie beyond the app's folders.
        for (const char *name : {"docs", "support", "tmp", "bundle", "cache", "outside"}) {
            fs::create_directories(root / name);
        }
        setenv("FERROVANE_DOCUMENTS_DIR", (root / "docs").c_str(), 1);
        setenv("FERROVANE_SUPPORT_DIR", (root / "support").c_str(), 1);
        setenv("FERROVANE_TMP_DIR", (root / "tmp").c_str(), 1);
        setenv("FERROVANE_BUNDLE_DIR", (root / "bundle").c_str(), 1);
        setenv("FERROVANE_CACHE_DIR", (root / "cache").c_str(), 1);
        gtk_init();
        registerNativeRenderers();
    }
    static void TearDownTestSuite() { fs::remove_all(root); }
    static fs::path root;
};
fs::path ImageRendererTest::root;

TEST_F(ImageRendererTest, SourcesDrawInTheirFittedRectOrNothingAndPrintNothing)
{
    const std::string png = halvesPng();
    writeFile(root / "docs/app/public/pic.png", png);
    writeFile(root / "outside/pic.png", png);
    // The link's own path lies in an allowed folder and only its target does not, so a check of
    // the path's text alone would let it through.
    fs::create_symlink(root / "outside/pic.png", root / "support/link-out.png");
    test::LoopbackHttpServer server({{"/pic.png", png}});
    gchar *b64 = g_base64_encode(reinterpret_cast<const guchar *>(png.data()), png.size());
    const std::string dataUrl = std::string("data:image/png;base64,") + b64;
    g_free(b64);

    struct Case {
        Slot slot;
        bool drawn;
        std::string failure; // the reason kept with the widget; empty: none
    };
    const std::vector<Case> cases = {
        {{2, (root / "docs/app/public/pic.png").string()}, true, ""},
        {{3, "file://" + (root / "docs/app/public/pic.png").string()}, true, ""},
        {{4, dataUrl}, true, ""},
        {{5, server.url("/pic.png")}, true, ""},
        {{6, (root / "tmp/missing.png").string()}, false, "missing.png cannot be read"},
        {{7, (root / "outside/pic.png").string()}, false, "outside/pic.png is outside the app's folders"},
        {{8, (root / "support/link-out.png").string()}, false, "link-out.png is outside the app's folders"},
        {{9, server.url("/nothing.png")}, false, "nothing.png download failed (HTTP 404)"},
        {{10, "ftp://127.0.0.1/pic.png"}, false, "uses the scheme \"ftp\""},
        {{11, (root / "docs/app/public/pic.png").string(), 2}, true, ""}, // fill
    };
    std::vector<Slot> slots;
    for (const Case &c : cases) {
        slots.push_back(c.slot);
    }
    ImageWindow window;
    // Once seen, the spinner stays recorded, because it is hidden again when the download ends. It
    // can only be caught by looking on each turn of the wait.
    bool sawSpinner = false;
    const std::string printed = printedDuring([&] {
        window.show(slots);
        test::spinUntil([&] {
            GtkWidget *remote = window.widgetOf(5);
            sawSpinner = sawSpinner || (remote && gtk_widget_get_visible(imageWidgetSpinner(remote)));
            return window.settled(slots);
        });
        // Keeps the capture open a little longer, so that a message printed just after the last
        // picture settles is still caught.
        test::spinFor(std::chrono::milliseconds(50));
    });
    EXPECT_TRUE(sawSpinner) << "a download shows the spinner while it runs";
    const test::Pixels d = window.draw();
    // The samples below reach close to the window's full size, so a smaller drawing must end the
    // test before they are read.
    ASSERT_GE(d.width, kWidth);
    const Pixel bg = d.at(kWidth - 5, kHeight - 5);

    for (std::size_t i = 0; i < cases.size(); ++i) {
        const Case &c = cases[i];
        // Shortened because the data: URL carries the whole picture and would flood a failure
        // message.
        SCOPED_TRACE(c.slot.src.substr(0, 60));
        auto [x, y] = ImageWindow::origin(int(i));
        GtkWidget *w = window.widgetOf(c.slot.id);
        ASSERT_NE(w, nullptr);
        EXPECT_FALSE(gtk_widget_get_visible(imageWidgetSpinner(w)));
        if (!c.drawn) {
            EXPECT_EQ(imageWidgetPhase(w), ImagePhase::failed);
            EXPECT_TRUE(slotBlank(d, int(i), bg));
            EXPECT_TRUE(contains(imageWidgetFailure(w), c.failure)) << imageWidgetFailure(w);
            continue;
        }
        EXPECT_EQ(imageWidgetPhase(w), ImagePhase::loaded);
        EXPECT_EQ(imageWidgetFailure(w), "");
        // The 40x20 picture is scaled by 5 to 200x100 and loses 50 pixels on each side. Frame
        // column 25 then shows picture column (25 + 50) / 5 = 15, which is red, and column 75
        // shows 25, which is blue. The rows near the top and bottom prove that the full height is
        // covered.
        if (c.slot.fit == 2) {
            // Fill: the frame covered by the middle of the 2:1 picture.
            EXPECT_TRUE(isRed(d.at(x + 25, y + 3)));
            EXPECT_TRUE(isRed(d.at(x + 25, y + 96)));
            EXPECT_TRUE(isBlue(d.at(x + 75, y + 50)));
            continue;
        }
        // Fit: 100x50 at y+25; rounded by 12 at the fitted rect's corners.
        EXPECT_TRUE(isRed(d.at(x + 25, y + 50)));
        EXPECT_TRUE(isBlue(d.at(x + 75, y + 50)));
        // Scaled by 2.5, the picture covers rows 25 to 75 of the frame, so rows 12 and 88 lie in
        // the empty bands.
        EXPECT_TRUE(near(d.at(x + 50, y + 12), bg)) << "above the fitted rect";
        EXPECT_TRUE(near(d.at(x + 50, y + 88), bg)) << "below the fitted rect";
        // The corner's arc is centred 12 pixels in and 12 down from the fitted rectangle's corner.
        // This pixel's centre is 10.5 away from it on both axes, about 14.8 in all and beyond the
        // radius of 12, so the background shows.
        EXPECT_TRUE(near(d.at(x + 1, y + 26), bg)) << "the fitted rect's corner is rounded";
        EXPECT_TRUE(near(d.at(x + 98, y + 73), bg)) << "the fitted rect's corner is rounded";
        EXPECT_TRUE(isRed(d.at(x + 1, y + 50))) << "the edge between the corners is drawn";
    }
    EXPECT_EQ(printed, "") << "a failed picture is not logged";
}

TEST_F(ImageRendererTest, HostilePicturesNeverStallTheWindowAndDrawNothing)
{
    writeFile(root / "tmp/huge-header.png", hugeHeaderPng());
    writeFile(root / "tmp/truncated.jpg", truncatedJpeg());
    // Opening a FIFO for reading normally blocks until a writer appears, and none ever does here,
    // so a loader that simply opened it would hang.
    ASSERT_EQ(mkfifo((root / "tmp/fifo.png").c_str(), 0600), 0);
    {
        // 60 MiB without writing them: over the file cap.
        const int fd = open((root / "support/huge.png").c_str(), O_CREAT | O_WRONLY, 0600);
        // Extending the empty file leaves a hole that reads as zeros: it reports 62914560 bytes,
        // above the 50 MiB the expected failure names, without filling the disk.
        ASSERT_EQ(ftruncate(fd, 60 << 20), 0);
        close(fd);
    }
    fs::create_symlink("/dev/zero", root / "tmp/zero.png");
    // The same bytes as the local file, so the pixel cap is tried on a download as well as on a
    // file.
    test::LoopbackHttpServer server({{"/bomb.png", hugeHeaderPng()}});
    ImageLimits limits;
    limits.timeoutSeconds = 2; // the hanging server is cut off sooner
    // The loader is shared by the tests, so the shorter timeout holds until the defaults are put
    // back below. It is set before the window asks for anything, and the expected text for slot 27
    // quotes its 2 seconds.
    ImageLoader::shared().setLimits(limits);

    struct Case {
        Slot slot;
        std::string failure;
    };
    const std::vector<Case> cases = {
        {{20, (root / "tmp/huge-header.png").string()},
         "huge-header.png picture of 20000x20000 pixels is over the cap"},
        {{21, (root / "tmp/truncated.jpg").string()}, "truncated.jpg is truncated; not drawn"},
        {{22, (root / "tmp/fifo.png").string()}, "fifo.png is not a regular file"},
        {{23, (root / "support/huge.png").string()}, "huge.png is larger than 50 MiB"},
        {{24, "/dev/zero"}, "/dev/zero is outside the app's folders"},
        {{25, (root / "tmp/zero.png").string()}, "zero.png is outside the app's folders"},
        {{26, server.url("/bomb.png")}, "bomb.png picture of 20000x20000 pixels is over the cap"},
        {{27, server.url("/hang")}, "hang download timed out after 2 s"},
        {{28, server.url("/endless")}, "endless download is larger than 20 MiB"},
    };
    std::vector<Slot> slots;
    for (const Case &c : cases) {
        slots.push_back(c.slot);
    }
    ImageWindow window;
    uint64_t framesWhilePending = 0;
    const std::string printed = printedDuring([&] {
        window.show(slots);
        // Taken after show() returns, so frames drawn while the tree was being mounted do not
        // count.
        const uint64_t before = window.frames();
        test::spinUntil([&] {
            // Overwritten on each turn while slot 27 is still loading, so it ends as the number of
            // frames drawn up to the last look before the timeout.
            if (window.phase(27) == ImagePhase::loading) {
                framesWhilePending = window.frames() - before;
            }
            return window.settled(slots);
        });
        test::spinFor(std::chrono::milliseconds(50));
    });
    ImageLoader::shared().setLimits(ImageLimits{});
    std::printf("longest frame gap while hostile pictures loaded: %.1f ms over %llu frames\n",
                double(window.longestGapUs()) / 1000.0, static_cast<unsigned long long>(window.frames()));
    // Two seconds at 60 frames a second would give about 120, so the bar of 10 leaves room for a
    // slow machine while a blocked loop would stay under it. The longest gap is printed but not
    // checked.
    EXPECT_GT(framesWhilePending, 10u) << "the window kept drawing while the download hung";

    const test::Pixels d = window.draw();
    const Pixel bg = d.at(kWidth - 5, kHeight - 5);
    for (std::size_t i = 0; i < cases.size(); ++i) {
        SCOPED_TRACE(cases[i].slot.src);
        EXPECT_EQ(window.phase(cases[i].slot.id), ImagePhase::failed);
        EXPECT_TRUE(slotBlank(d, int(i), bg));
        const std::string failure = imageWidgetFailure(window.widgetOf(cases[i].slot.id));
        EXPECT_TRUE(contains(failure, cases[i].failure)) << failure;
    }
    EXPECT_EQ(printed, "") << "a failed picture is not logged";
}

TEST_F(ImageRendererTest, OneSourceLoadsOnceAndAGoneWidgetStopsItsDownload)
{
    test::LoopbackHttpServer server({{"/shared.png", solidPng(255, 0, 0, 30, 30)}});
    // The counters also hold the loads of earlier tests, so only the differences from here mean
    // anything.
    const ImageLoaderStats before = ImageLoader::shared().stats();
    ImageWindow window;
    // Both nodes are in one tree, so the second request arrives while the first is pending. It
    // should be counted as joined, leaving one load, one decode and one request at the server.
    const std::vector<Slot> twins = {{30, server.url("/shared.png")}, {31, server.url("/shared.png")}};
    window.show(twins);
    ASSERT_TRUE(test::spinUntil([&] { return window.settled(twins); }));
    EXPECT_EQ(window.phase(30), ImagePhase::loaded);
    EXPECT_EQ(window.phase(31), ImagePhase::loaded);
    const ImageLoaderStats after = ImageLoader::shared().stats();
    EXPECT_EQ(after.loadsStarted - before.loadsStarted, 1u);
    EXPECT_EQ(after.joined - before.joined, 1u);
    EXPECT_EQ(after.decoded - before.decoded, 1u);
    EXPECT_EQ(server.requests("/shared.png"), 1);

    // A new widget for the same picture shows it from memory in its first frame.
    window.show({{32, server.url("/shared.png")}});
    // A short fixed wait instead of waiting for the phase. The request count below then shows that
    // the picture came without asking the server again.
    test::spinFor(std::chrono::milliseconds(30));
    EXPECT_EQ(window.phase(32), ImagePhase::loaded);
    EXPECT_EQ(server.requests("/shared.png"), 1);

    // The download of a removed widget stops: the server sees its client go.
    const uint64_t failedBefore = ImageLoader::shared().stats().failed;
    const std::string printed = printedDuring([&] {
        window.show({{33, server.url("/hang")}});
        // The request must have reached the server before the widget is removed; otherwise there
        // might be no connection whose end the server could notice.
        ASSERT_TRUE(test::spinUntil([&] { return server.requests("/hang") == 1; }));
        // An empty tree takes widget 33 away while its download is still hanging.
        window.show({});
        EXPECT_TRUE(test::spinUntil([&] { return server.hangsLeft() == 1; }));
    });
    EXPECT_EQ(ImageLoader::shared().stats().failed, failedBefore) << "a cancelled load is no failure";
    EXPECT_EQ(printed, "");
}

TEST_F(ImageRendererTest, AChangedFileIsReadAgain)
{
    const fs::path file = root / "docs/changing.png";
    writeFile(file, solidPng(255, 0, 0, 20, 20));
    ImageWindow window;
    window.show({{40, file.string(), 0, 0}});
    // Redraws until the pixel at (60, 60), the middle of slot 0, has the wanted colour, and gives
    // false if that never happens in time. The size is tested first so that the pixel is not read
    // from a drawing that is too small.
    auto shows = [&](bool (*colour)(const Pixel &)) {
        return test::spinUntil([&] {
            const test::Pixels d = window.draw();
            return d.width >= kWidth && d.height >= kHeight && colour(d.at(60, 60));
        });
    };
    ASSERT_TRUE(test::spinUntil([&] { return window.phase(40) == ImagePhase::loaded; }));
    EXPECT_TRUE(shows(isRed));

    writeFile(file, solidPng(0, 0, 255, 20, 21)); // another size and time
    // The new id makes a fresh widget ask for the same path, so a picture remembered by path alone
    // would still come up red. At 20x21 the fitted picture is about 95 pixels wide and still
    // covers the sampled middle.
    window.show({{41, file.string(), 0, 0}});
    EXPECT_TRUE(shows(isBlue));
}

} // namespace
} // namespace ferro
