/*
 * Boots the example app in this process, shows its root view in a fixed-size window, and lets a
 * test drive that window and inspect the outcome. After a successful start(), open() requests a
 * route on the PHP thread; an observer counts the trees that come back, which is how
 * waitForScreen() tells a new screen from the previous one. Waits keep the default main context
 * running, because painting and child exits are dispatched there. Input is sent by xdotool, and
 * its effect is read back from the events file. stop() also cleans up after a start that failed
 * halfway.
 */
#include "native_harness.h"

#include <cmath>
#include <fstream>
#include <ostream>
#include <sstream>

#include "boot_state.h"
#include "content_view.h"
#include "renderer_registration.h"
#include "element_services.h"
#include "example_app.h"
#include "files.h"
#include "main_loop.h"
#include "navigation_coordinator.h"
#include "node_widget.h"
#include "persistent_runtime.h"
#include "persistent_thread.h"
#include "platform_start.h"
#include "root_view.h"
#include "shared_webview.h"
#include "tree_renderer.h"
#include "ui_bridge.h"

// Last: the X11 headers define macros (None, Status) that clash with names above.
#include <gdk/x11/gdkx.h>

namespace ferro::test {

namespace {

namespace fs = std::filesystem;

PersistentPHPRuntime &runtime() { return PersistentPHPRuntime::shared(); }

// Walks the widget tree depth first with its own stack. Children are pushed in order and popped
// from the end, so among equal names under one parent the last sibling wins. Null when no widget
// has the name.
GtkWidget *findByName(GtkWidget *top, const char *name)
{
    std::vector<GtkWidget *> pending{top};
    while (!pending.empty()) {
        GtkWidget *w = pending.back();
        pending.pop_back();
        if (g_strcmp0(gtk_widget_get_name(w), name) == 0) {
            return w;
        }
        for (GtkWidget *c = gtk_widget_get_first_child(w); c; c = gtk_widget_get_next_sibling(c)) {
            pending.push_back(c);
        }
    }
    return nullptr;
}

fs::path eventsFile(const fs::path &support) { return support / "storage/logs/native-events.jsonl"; }

} // namespace

// A box at x 10, y 20 that is 80 wide and 40 high prints as (10,20 80x40).
std::ostream &operator<<(std::ostream &out, const WidgetBounds &b)
{
    return out << "(" << b.x << "," << b.y << " " << b.width << "x" << b.height << ")";
}

// Harmless after an explicit stop(): each step there checks and then clears its own state.
NativeHarness::~NativeHarness() { stop(); }

bool NativeHarness::start(std::string *error)
{
    // The pixels the proofs check are the cairo renderer's (it runs under
    // Xvfb without GL); a renderer set from outside is kept.
    setenv("GSK_RENDERER", "cairo", 0);
    // Set before the boot, so the runtime starts with it in the environment; unlike the renderer
    // above, an outside value is overwritten.
    setenv("FERROVANE_TEST_ROUTES", "1", 1);
    // Kept in the member before anything can fail, so stop() removes the folder after a partial
    // start too.
    root_ = freshSandbox("ferro-native");
    support_ = root_ / "ApplicationSupport";
    const ExampleAppDirs dirs{root_ / "Documents/app", support_, root_};
    setenv("FERROVANE_HOME", root_.c_str(), 1);
    if (!unpackExampleApp(dirs, error)) {
        return false;
    }
    pointRuntimeContextAt(dirs);
    if (!bootPersistentRuntime()) {
        *error = std::string("boot failed: ") + persistent_php_boot_error();
        return false;
    }
    // Noted straight after the boot, so a later failure in start() still gets the runtime shut
    // down by stop().
    booted_ = true;
    migrateExampleApp();

    gtk_init();
    // The program registers them in its initialisation, which the harness
    // does not run.
    registerNativeRenderers();
    // As the program's window does: web-view elements share the app's web
    // context and session.
    installWebviewElementServices();
    // Added to what a test binary installed before the start.
    ElementServices services = *elementServices();
    // Only this entry of the copied services is replaced; the others go back as they were.
    services.resetNavigation = [] { NavigationCoordinator::shared().reset(); };
    setElementServices(std::move(services));
    // As the program's native start: the web view is withheld (so never
    // made) until a route hands over to it.
    BootState::shared().webViewAllowed.set(false);
    PlatformStart::Seam seam;
    seam.setElementUIActive = [](bool active) { FerroUIBridge::shared().setIsActive(active); };
    start_ = std::make_shared<PlatformStart>(runtime(), std::move(seam));
    // An update without a tree adds nothing to the count. The callback holds 'this', so stop() has
    // to unregister it before the harness goes away.
    treeToken_ = FerroUIBridge::shared().observeCurrentTree(
        [this](const std::optional<FerroUITree> &tree, const Animation &) { treesShown_ += tree ? 1 : 0; });

    window_ = gtk_window_new();
    gtk_window_set_default_size(GTK_WINDOW(window_), kWidth, kHeight);
    gtk_window_set_resizable(GTK_WINDOW(window_), FALSE);
    content_ = ContentView::create();
    gtk_window_set_child(GTK_WINDOW(window_), content_);
    gtk_window_present(GTK_WINDOW(window_));
    // Both layers are needed later: screen() looks up the current renderer through screens_, and
    // settle() watches the transitions of layers_.
    screens_ = findByName(content_, "platform-screens");
    layers_ = findByName(content_, "root-layers");
    if (!screens_ || !layers_) {
        *error = "the root view has no platform-screen layer";
        return false;
    }
    if (!spinUntil([&] { return gtk_widget_get_width(window_) == kWidth && gtk_widget_get_mapped(window_); })) {
        *error = "the window did not show at its size";
        return false;
    }
    return true;
}

// The order matters. A native route's loop occupies the PHP thread, so it is asked to leave before
// the shutdown is run on that thread, and the window is gone before the runtime ends.
void NativeHarness::stop()
{
    if (requestRunning()) {
        leave();
    }
    if (treeToken_) {
        FerroUIBridge::shared().unobserveCurrentTree(treeToken_);
        treeToken_ = 0;
    }
    if (window_) {
        gtk_window_destroy(GTK_WINDOW(window_));
        // The content and the two layers belong to the window's tree, so their pointers are
        // cleared together with it.
        window_ = content_ = screens_ = layers_ = nullptr;
        drainMainContext();
    }
    if (booted_) {
        runtime().executeOnPHPThreadSync([] { runtime().shutdown(); });
        booted_ = false;
    }
    if (!root_.empty()) {
        std::error_code ec;
        fs::remove_all(root_, ec);
        root_.clear();
    }
}

void NativeHarness::open(const std::string &path)
{
    // Taken before the request starts. If 3 trees have been shown so far, waitForScreen() wants a
    // fourth, even when the old screen has the same root id.
    openedAt_ = treesShown_;
    start_->startFerroSession(path);
    // The request runs on the runtime's serial queue: work queued behind it
    // runs once it has answered.
    auto ended = std::make_shared<std::atomic<bool>>(false);
    runtime().executeOnPHPThreadAsync([ended] { ended->store(true); });
    // The queued job shares ownership of its flag, so it can still store into it after a later
    // open() has put a new one here.
    requestEnded_ = ended;
}

// False before the first open(), when there is no flag yet.
bool NativeHarness::requestRunning() const { return requestEnded_ && !requestEnded_->load(); }

bool NativeHarness::leave(std::chrono::milliseconds limit)
{
    if (!requestRunning()) {
        // Ended by itself (a redirect): an event sent now would be left for
        // the next route to take.
        return true;
    }
    FerroUIBridge::sendHotReloadEvent();
    return spinUntil([&] { return !requestRunning(); }, limit);
}

FerroTreeRenderer *NativeHarness::screen() const { return screens_ ? RootScreens::current(screens_) : nullptr; }

NodeView *NativeHarness::view(uint32_t nodeId) const
{
    FerroTreeRenderer *s = screen();
    return s ? s->find(nodeId) : nullptr;
}

GtkWidget *NativeHarness::widget(uint32_t nodeId) const
{
    NodeView *v = view(nodeId);
    return v ? nodeViewWidget(*v) : nullptr;
}

bool NativeHarness::settle()
{
    // Two paints of the window after now: the first may still queue a
    // resize (the screen's size reaches the nodes at allocation).
    GdkFrameClock *clock = gtk_widget_get_frame_clock(window_);
    if (!clock) {
        return false;
    }
    // Incremented by the signal handler through its address, so the handler must be disconnected
    // before this local goes out of scope.
    int painted = 0;
    const gulong handler = g_signal_connect_swapped(clock, "after-paint", G_CALLBACK(+[](int *count) { ++*count; }),
                                                    &painted);
    bool ok = true;
    for (int round = 0; round < 2 && ok; ++round) {
        const int before = painted;
        // Asks for a frame even when nothing has changed; an idle window might otherwise not paint
        // and the wait would run out.
        gtk_widget_queue_draw(window_);
        ok = spinUntil([&] { return painted > before; }, std::chrono::seconds(5));
    }
    g_signal_handler_disconnect(clock, handler);
    // While the stack is still in transition, a drawing could show a state between two layers.
    return ok &&
           spinUntil([&] { return !gtk_stack_get_transition_running(GTK_STACK(layers_)); }, std::chrono::seconds(5));
}

bool NativeHarness::waitFor(const std::function<bool()> &pred, std::chrono::milliseconds limit)
{
    // The predicate is asked again because settle() dispatches events that may have changed the
    // answer. 'limit' covers only the first wait; settling can add up to 15 seconds, 5 for each
    // paint and 5 for the transition.
    return spinUntil(pred, limit) && settle() && pred();
}

bool NativeHarness::waitForScreen(uint32_t rootId, std::chrono::milliseconds limit)
{
    return waitFor(
        [&] {
            // Without this check the screen left by the previous route could satisfy the
            // conditions below.
            if (treesShown_ <= openedAt_) {
                return false;
            }
            FerroTreeRenderer *s = screen();
            if (!s || !s->rootNode() || s->rootNode()->id != rootId || !s->rootWidget()) {
                return false;
            }
            GtkWidget *w = s->rootWidget();
            // A matching root is not enough: the screens layer must be the visible one, and the
            // root widget must already be allocated the full 400 by 720.
            return std::string_view(ContentView::visibleLayer(content_)) == "screens" &&
                   gtk_widget_get_width(w) == kWidth && gtk_widget_get_height(w) == kHeight;
        },
        limit);
}

std::optional<WidgetBounds> NativeHarness::bounds(uint32_t nodeId) const
{
    GtkWidget *w = widget(nodeId);
    graphene_rect_t r;
    if (!w || !gtk_widget_compute_bounds(w, window_, &r) || !std::isfinite(r.origin.x) || !std::isfinite(r.origin.y) ||
        !std::isfinite(r.size.width) || !std::isfinite(r.size.height)) {
        return std::nullopt;
    }
    // Each value is rounded by itself: x 10.4 with width 99.6 becomes 10 and 100.
    return WidgetBounds{int(std::lround(r.origin.x)), int(std::lround(r.origin.y)), int(std::lround(r.size.width)),
                        int(std::lround(r.size.height))};
}

Pixels NativeHarness::draw() const
{
    return drawWindow(window_, gtk_widget_get_width(window_), gtk_widget_get_height(window_));
}

bool NativeHarness::runXdotool(const std::vector<std::string> &args)
{
    std::vector<char *> argv;
    std::string tool = "xdotool";
    argv.push_back(tool.data());
    // argv needs writable char pointers. They point into this copy, which must neither grow nor go
    // away before the spawn call.
    std::vector<std::string> copy = args;
    for (std::string &a : copy) {
        argv.push_back(a.data());
    }
    argv.push_back(nullptr);
    GPid pid = 0;
    GError *error = nullptr;
    // DO_NOT_REAP_CHILD leaves the exit status for the child watch below. No shell is involved, so
    // the arguments arrive exactly as given.
    if (!g_spawn_async(nullptr, argv.data(), nullptr, GSpawnFlags(G_SPAWN_SEARCH_PATH | G_SPAWN_DO_NOT_REAP_CHILD),
                       nullptr, nullptr, &pid, &error)) {
        g_clear_error(&error);
        return false;
    }
    // The main loop keeps running meanwhile, so the window takes the events
    // as they come.
    int status = -1;
    bool exited = false;
    g_child_watch_add(
        pid,
        +[](GPid child, int st, gpointer data) {
            auto *out = static_cast<std::pair<int *, bool *> *>(data);
            *out->first = st;
            *out->second = true;
            g_spawn_close_pid(child);
            delete out;
        },
        new std::pair<int *, bool *>(&status, &exited));
    const bool ok = spinUntil([&] { return exited; }, std::chrono::seconds(20));
    // A timeout, a non-zero exit and death by a signal all count as failure.
    return ok && g_spawn_check_wait_status(status, nullptr);
}

bool NativeHarness::click(uint32_t nodeId)
{
    GtkWidget *w = widget(nodeId);
    return w && clickWidget(w);
}

namespace {

// The X window id in decimal, as the xdotool arguments take it. None when the widget has no
// surface yet or the display is not X11.
std::optional<std::string> xidOf(GtkWidget *native)
{
    GdkSurface *surface = gtk_native_get_surface(GTK_NATIVE(native));
    if (!surface || !GDK_IS_X11_SURFACE(surface)) {
        return std::nullopt;
    }
    return std::to_string(gdk_x11_surface_get_xid(surface));
}

} // namespace

bool NativeHarness::clickWidget(GtkWidget *w, int button)
{
    GtkNative *nativeOfWidget = gtk_widget_get_native(w);
    if (!nativeOfWidget) {
        return false;
    }
    GtkWidget *native = GTK_WIDGET(nativeOfWidget);
    // Half the size in the widget's own coordinates: an 80 by 40 widget gives (40, 20), which is
    // then mapped to its native.
    const graphene_point_t centre = GRAPHENE_POINT_INIT(gtk_widget_get_width(w) / 2.0f,
                                                        gtk_widget_get_height(w) / 2.0f);
    graphene_point_t p;
    if (!gtk_widget_compute_point(w, native, &centre, &p)) {
        return false;
    }
    // Widget to surface coordinates (a client-side frame would shift them).
    double sx = 0, sy = 0;
    gtk_native_get_surface_transform(GTK_NATIVE(native), &sx, &sy);
    // These differ for a popover, which is a native of its own: the focus goes to the harness
    // window, the pointer to the popover's surface.
    const std::optional<std::string> window = xidOf(window_), target = xidOf(native);
    if (!window || !target) {
        return false;
    }
    // No window manager runs on the test display: the window is focused
    // by hand.
    return runXdotool({"windowfocus", *window, "mousemove", "--window", *target, std::to_string(std::lround(p.x + sx)),
                       std::to_string(std::lround(p.y + sy)), "click", std::to_string(button)});
}

// The whole drag is built as one xdotool command chain before any input is sent, so a widget that
// moves under the pointer does not bend the path.
bool NativeHarness::dragWidget(GtkWidget *w, double x0, double y0, double x1, double y1, int steps)
{
    GtkNative *nativeOfWidget = gtk_widget_get_native(w);
    if (!nativeOfWidget || steps < 1) {
        return false;
    }
    GtkWidget *native = GTK_WIDGET(nativeOfWidget);
    double sx = 0, sy = 0;
    gtk_native_get_surface_transform(GTK_NATIVE(native), &sx, &sy);
    const std::optional<std::string> window = xidOf(window_), target = xidOf(native);
    if (!window || !target) {
        return false;
    }
    // Appends a move to a point given in widget coordinates; false, with nothing appended, when
    // the point cannot be mapped.
    auto at = [&](double x, double y, std::vector<std::string> &args) {
        const graphene_point_t local = GRAPHENE_POINT_INIT(float(x), float(y));
        graphene_point_t p;
        if (!gtk_widget_compute_point(w, native, &local, &p)) {
            return false;
        }
        args.insert(args.end(), {"mousemove", "--window", *target, std::to_string(std::lround(p.x + sx)),
                                 std::to_string(std::lround(p.y + sy))});
        return true;
    };
    std::vector<std::string> args{"windowfocus", *window};
    if (!at(x0, y0, args)) {
        return false;
    }
    args.insert(args.end(), {"mousedown", "1"});
    for (int i = 1; i <= steps; ++i) {
        // Divided as double, since integers would give 0 until the last step. From x 0 to 80 in 8
        // steps the pointer visits 10, 20 and so on, and the last move lands exactly on the end.
        const double t = double(i) / steps;
        args.insert(args.end(), {"sleep", "0.02"});
        if (!at(x0 + (x1 - x0) * t, y0 + (y1 - y0) * t, args)) {
            return false;
        }
    }
    args.insert(args.end(), {"sleep", "0.02", "mouseup", "1"});
    return runXdotool(args);
}

bool NativeHarness::key(const std::string &keys)
{
    const std::optional<std::string> window = xidOf(window_);
    return window && runXdotool({"windowfocus", *window, "key", keys});
}

bool NativeHarness::type(const std::string &text, int delayMs)
{
    const std::optional<std::string> window = xidOf(window_);
    // The typing time counts towards the 20 seconds runXdotool() allows, so a long text needs a
    // small delay.
    return window && runXdotool({"windowfocus", *window, "type", "--delay", std::to_string(delayMs), text});
}

// Reads the file afresh on each call; a file that does not exist yet gives an empty list. A line
// that does not parse is kept as a discarded value instead of throwing.
std::vector<nlohmann::json> NativeHarness::events() const
{
    std::vector<nlohmann::json> out;
    std::ifstream in(eventsFile(support_));
    for (std::string line; std::getline(in, line);) {
        if (!line.empty()) {
            out.push_back(nlohmann::json::parse(line, nullptr, false));
        }
    }
    return out;
}

bool NativeHarness::waitForEvents(std::size_t count, std::chrono::milliseconds limit)
{
    // 'count' is the total in the file, not the number added since the call: with 2 recorded,
    // waiting for one more means passing 3.
    return spinUntil([&] { return events().size() >= count; }, limit);
}

} // namespace ferro::test
