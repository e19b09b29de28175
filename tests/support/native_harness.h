// The end-to-end harness of native screens: the real example app booted in
// the persistent runtime of this process (its test routes on), the app's
// real root view in a window under Xvfb, fed by the real extension, element
// reader and UI bridge. A route is requested the way the program's platform
// start requests it, so the route's event loop runs inside that request on
// the PHP thread; the harness waits for its trees, finds node widgets by
// node id, reads their bounds, draws the window to pixels, clicks through
// XTest (xdotool) and reads back the events PHP recorded. Main thread; one
// harness per process (the engine and the UI bridge are process-wide).
#pragma once

#include <gtk/gtk.h>

#include <nlohmann/json.hpp>

#include <atomic>
#include <chrono>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "pixels.h"

namespace ferro {
class FerroTreeRenderer;
class NodeView;
class PlatformStart;
} // namespace ferro

namespace ferro::test {

// A widget's box in window pixels.
struct WidgetBounds {
    int x = 0, y = 0, width = 0, height = 0;
    bool operator==(const WidgetBounds &) const = default;
    int centreX() const { return x + width / 2; }
    int centreY() const { return y + height / 2; }
};
std::ostream &operator<<(std::ostream &out, const WidgetBounds &b);

class NativeHarness {
public:
    // The window's size; the screens fill it.
    static constexpr int kWidth = 400;
    static constexpr int kHeight = 720;

    NativeHarness() = default;
    ~NativeHarness();
    NativeHarness(const NativeHarness &) = delete;
    NativeHarness &operator=(const NativeHarness &) = delete;

    // Unpacks, boots and migrates the example app in a fresh sandbox and
    // opens the window on the root view. False with the reason in 'error'.
    bool start(std::string *error);
    // Leaves the running route, closes the window, ends the runtime and
    // removes the sandbox.
    void stop();

    // Requests 'path' (GET) through the platform start, as the program does
    // for a native start route; returns at once.
    void open(const std::string &path);
    // Whether the request of the last open() has not answered yet (a
    // native route's loop still runs in it).
    bool requestRunning() const;
    // Sends the hot-reload event, which ends a route's loop, and waits until
    // the request has answered; nothing to do when it already has (a route
    // that redirected). False when it did not answer within 'limit'.
    bool leave(std::chrono::milliseconds limit = std::chrono::seconds(20));

    // Until a tree applied since the last open() shows with its root node
    // 'rootId', laid out at the window's size and painted.
    bool waitForScreen(uint32_t rootId, std::chrono::milliseconds limit = std::chrono::seconds(30));
    // Until pred() holds, then until the window has painted after it.
    bool waitFor(const std::function<bool()> &pred, std::chrono::milliseconds limit = std::chrono::seconds(20));
    // Until the window has painted what is mounted now.
    bool settle();

    // Trees the UI bridge has put on screen so far.
    int treesShown() const { return treesShown_; }

    // The screen on show (the root view's current tree renderer), or null.
    FerroTreeRenderer *screen() const;
    // The node view and node widget of a node id on that screen, or null.
    NodeView *view(uint32_t nodeId) const;
    GtkWidget *widget(uint32_t nodeId) const;
    // The node widget's box in window pixels; none when the node has no
    // widget or its box is not finite.
    std::optional<WidgetBounds> bounds(uint32_t nodeId) const;

    // The window drawn by its own GSK renderer.
    Pixels draw() const;
    // A press and release of the primary button at the centre of the node's
    // widget, sent through XTest to the window (focused first). False when
    // the node is not on screen or xdotool failed.
    bool click(uint32_t nodeId);
    // The same at the centre of any widget of the window or of a popover
    // of it (on the popover's own surface); 'button' 3 is the secondary
    // button, 8 the mouse's back button.
    bool clickWidget(GtkWidget *widget, int button = 1);
    // A press of the primary button at (x0, y0) in the widget's own
    // coordinates, moved in 'steps' steps to (x1, y1), then released.
    bool dragWidget(GtkWidget *widget, double x0, double y0, double x1, double y1, int steps = 8);
    // Keys (xdotool's names, "F5", "ctrl+r") sent to the focused window.
    bool key(const std::string &keys);
    // Text typed into the focused window, 'delayMs' between keys (xdotool
    // maps characters without a key of their own to a spare keycode).
    bool type(const std::string &text, int delayMs = 30);

    // The events the routes recorded, in order (one JSON object each).
    std::vector<nlohmann::json> events() const;
    // Until at least 'count' events are recorded.
    bool waitForEvents(std::size_t count, std::chrono::milliseconds limit = std::chrono::seconds(20));

    GtkWidget *window() const { return window_; }
    const std::filesystem::path &supportDir() const { return support_; }

private:
    bool runXdotool(const std::vector<std::string> &args);

    std::filesystem::path root_, support_;
    GtkWidget *window_ = nullptr;
    GtkWidget *content_ = nullptr;
    GtkWidget *screens_ = nullptr; // the root view's platform-screen layer
    GtkWidget *layers_ = nullptr;  // its stack of layers
    std::shared_ptr<PlatformStart> start_;
    uint64_t treeToken_ = 0;
    int treesShown_ = 0;
    int openedAt_ = 0;
    bool booted_ = false;
    std::shared_ptr<std::atomic<bool>> requestEnded_;
};

} // namespace ferro::test
