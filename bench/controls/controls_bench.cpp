// Typing into a native text field, per keystroke, every stamp on the one
// monotonic clock (CLOCK_MONOTONIC; PHP's hrtime reads the same):
//   t0 XTest key press injected
//   t1 the field's key handler sees it
//   t2 the text-change frame is in the event queue (stamped as the
//      extension's post returns: the link wraps it, see CMakeLists.txt)
//   t3 PHP's ferrovane_element_wait_event returns with it
//   t4 the tree PHP republished (the text as "value") applied on screen
//   t5 the next frame painted after that
// The field is a live bare text input holding 1,000 two-byte characters
// under a "max_length" of 1,500 (more than 1,000 plus the keys typed, so
// no key is cut), so each change walks the whole text for its character
// cut. PHP waits on its own thread, as a screen's loop does.
// Also: frames lost by the event queue, and a debounce's fire time against
// its wait.
//
//   with-display.sh controls_bench [--keys N]
#include <fcntl.h>
#include <gtk/gtk.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <nlohmann/json.hpp>
#include <string>
#include <vector>

#include "control_sync.h"
#include "element_bridge.h"
#include "renderer_registration.h"
#include "main_loop_clock.h"
#include "node_widget.h"
#include "php_engine.h"
#include "text_field.h"
#include "tree_renderer.h"
#include "ui_bridge.h"
#include "x_keys.h"

using namespace ferro;

namespace {

int64_t nowUs() { return g_get_monotonic_time(); }

// The last frame the main thread appended (wherever in the field's edit
// that happens), set by the wrapped post below.
int64_t g_appendedAt = 0;

} // namespace

extern "C" int __real_frvn_element_post_event(uint32_t type, uint32_t callbackId, uint32_t nodeId, const void *payload,
                                              uint32_t payloadLen);
extern "C" int __wrap_frvn_element_post_event(uint32_t type, uint32_t callbackId, uint32_t nodeId, const void *payload,
                                              uint32_t payloadLen)
{
    const int queued = __real_frvn_element_post_event(type, callbackId, nodeId, payload, payloadLen);
    if (g_main_context_is_owner(g_main_context_default())) {
        g_appendedAt = nowUs();
    }
    return queued;
}

namespace {

struct Figures {
    double p50 = 0, p95 = 0, max = 0;
};

Figures figures(std::vector<double> v)
{
    Figures f;
    if (v.empty()) {
        return f;
    }
    std::sort(v.begin(), v.end());
    auto at = [&](double q) { return v[std::min(v.size() - 1, std::size_t(q * double(v.size() - 1) + 0.5))]; };
    f.p50 = at(0.5);
    f.p95 = at(0.95);
    f.max = v.back();
    return f;
}

const char *kScreenLoop = R"PHP(
$base = str_repeat("\u{00F6}", 1000);
$tree = fn (string $text) => ['type' => 'column', 'id' => 1, 'children' => [
    ['type' => 'bare_text_input', 'id' => 2, 'layout' => ['width' => 380],
     'props' => ['value' => $text, 'on_change' => 5, 'max_length' => 1500, 'sync_mode' => 'live']]]];
ferrovane_element_publish($tree($base));
$stamps = [];
$idle = 0;
while ($idle < 40) {
    $e = ferrovane_element_wait_event(100);
    if ($e === null) { $idle++; continue; }
    $idle = 0;
    $t3 = intdiv(hrtime(true), 1000);
    if (($e['type'] ?? -1) === 15) { break; }
    $stamps[] = $t3;
    ferrovane_element_publish($tree($e['text'] ?? ''));
}
echo json_encode($stamps);
)PHP";

} // namespace

int main(int argc, char **argv)
{
    int keys = 200;
    for (int i = 1; i + 1 < argc; i++) {
        if (std::strcmp(argv[i], "--keys") == 0) {
            keys = std::clamp(std::atoi(argv[i + 1]), 10, 400);
        }
    }
    int out = dup(1);
    int devnull = open("/dev/null", O_WRONLY);
    dup2(devnull, 1);
    dup2(devnull, 2);
    FILE *report = fdopen(out, "w");

    setenv("GSK_RENDERER", "cairo", 0);
    gtk_init();
    if (test_engine_start() != 0) {
        std::fprintf(report, "engine did not start\n");
        return 1;
    }
    ferro::test::evalPhp("ferrovane_element_shutdown(); ferrovane_set_runtime_flags(6); ferrovane_element_init();",
                         "bench");
    registerNativeRenderers();

    GtkWidget *window = gtk_window_new();
    gtk_window_set_default_size(GTK_WINDOW(window), 400, 200);
    FerroTreeRenderer *renderer = FerroTreeRenderer::create();
    gtk_window_set_child(GTK_WINDOW(window), renderer->widget());
    gtk_window_present(GTK_WINDOW(window));

    int64_t applied = 0, painted = 0;
    int64_t appliedCount = 0;
    FerroUIBridge::shared().observeCurrentTree([&](const std::optional<FerroUITree> &tree, const Animation &) {
        if (tree) {
            renderer->render(*tree);
            applied = nowUs();
            ++appliedCount;
        }
    });
    auto spin = [](const std::function<bool()> &until, int limitMs) {
        const int64_t end = nowUs() + int64_t(limitMs) * 1000;
        while (!until() && nowUs() < end) {
            g_main_context_iteration(nullptr, FALSE);
            g_usleep(100);
        }
        return until();
    };

    std::future<std::string> loop = ferro::test::evalPhpOnOwnThread(kScreenLoop, "controls_bench");
    GtkWidget *field = nullptr;
    spin(
        [&] {
            NodeView *v = renderer->find(2);
            field = v ? textInputEditable(v->contentWidget()) : nullptr;
            return field && gtk_widget_get_mapped(field);
        },
        10000);
    if (!field) {
        std::fprintf(report, "no field on screen\n");
        return 1;
    }
    if (!ferro::bench::xKeysReady(window)) {
        std::fprintf(report, "needs X11 and libXtst (run under tests/support/with-display.sh)\n");
        return 1;
    }
    gtk_widget_grab_focus(field);
    spin([&] { return gtk_widget_has_focus(field); }, 3000);
    gtk_editable_set_position(GTK_EDITABLE(field), -1);

    int64_t t1 = 0;
    GtkEventController *watch = gtk_event_controller_key_new();
    gtk_event_controller_set_propagation_phase(watch, GTK_PHASE_CAPTURE);
    g_signal_connect(watch, "key-pressed",
                     G_CALLBACK(+[](GtkEventControllerKey *, guint, guint, GdkModifierType, gpointer at) -> gboolean {
                         *static_cast<int64_t *>(at) = nowUs();
                         return FALSE;
                     }),
                     &t1);
    gtk_widget_add_controller(field, watch);
    GdkFrameClock *clock = gtk_widget_get_frame_clock(window);
    g_signal_connect(clock, "after-paint",
                     G_CALLBACK(+[](GdkFrameClock *, gpointer at) { *static_cast<int64_t *>(at) = nowUs(); }),
                     &painted);

    struct Key {
        int64_t t0, t1, t2, t4, t5;
    };
    std::vector<Key> stamps;
    const uint64_t lostBefore = FerroElementBridge::lostEventCount();
    for (int k = 0; k < keys + 5; ++k) {
        t1 = g_appendedAt = 0;
        const int64_t appliedBefore = appliedCount;
        const int64_t t0 = nowUs();
        ferro::bench::xTapA();
        if (!spin([&] { return appliedCount > appliedBefore; }, 2000)) {
            std::fprintf(report, "key %d: no tree came back\n", k);
            break;
        }
        const int64_t t4 = applied;
        spin([&] { return painted > t4; }, 500);
        if (k >= 5) { // the first few warm up
            stamps.push_back({t0, t1, g_appendedAt, t4, painted});
        }
        spin([] { return false; }, 5);
    }
    const uint64_t lost = FerroElementBridge::lostEventCount() - lostBefore;
    FerroElementBridge::sendHotReloadEvent();
    const std::string phpOut = loop.get();
    std::vector<int64_t> t3s;
    try {
        for (auto &v : nlohmann::json::parse(phpOut)) {
            t3s.push_back(v.get<int64_t>());
        }
    } catch (...) {
        std::fprintf(report, "PHP's stamps unreadable: %s\n", phpOut.c_str());
        return 1;
    }
    // PHP's stamps line up with the keys from the end (the warm-up keys
    // come first).
    std::vector<double> handlerToFrame, frameToPhp, injectToPhp, phpToApplied, injectToPaint;
    const std::size_t offset = t3s.size() >= stamps.size() ? t3s.size() - stamps.size() : 0;
    for (std::size_t i = 0; i < stamps.size() && offset + i < t3s.size(); ++i) {
        const Key &s = stamps[i];
        const int64_t t3 = t3s[offset + i];
        if (s.t1 && s.t2) {
            handlerToFrame.push_back(double(s.t2 - s.t1) / 1000);
        }
        if (s.t2) {
            frameToPhp.push_back(double(t3 - s.t2) / 1000);
        }
        injectToPhp.push_back(double(t3 - s.t0) / 1000);
        phpToApplied.push_back(double(s.t4 - t3) / 1000);
        injectToPaint.push_back(double(s.t5 - s.t0) / 1000);
    }
    auto row = [&](const char *name, const std::vector<double> &v, const char *goal) {
        const Figures f = figures(v);
        std::fprintf(report, "%-34s p50 %7.3f  p95 %7.3f  max %7.3f ms   %s\n", name, f.p50, f.p95, f.max, goal);
    };
    std::fprintf(report, "typing into a live field of 1,000 characters, %zu keys (ms)\n", stamps.size());
    row("key handler -> frame appended", handlerToFrame, "(goal p95 <= 1)");
    row("frame appended -> PHP's wait returns", frameToPhp, "(goal p50 <= 1, p95 <= 3)");
    row("injection -> PHP's wait returns", injectToPhp, "(goal p95 <= 5)");
    row("PHP's wait -> republished tree applied", phpToApplied, "");
    row("injection -> next frame painted", injectToPaint, "");
    std::fprintf(report, "frames lost by the event queue: %llu\n", static_cast<unsigned long long>(lost));

    // A debounce's fire time against its wait, on the main loop's clock.
    std::vector<double> late;
    for (int r = 0; r < 40; ++r) {
        int64_t fired = 0;
        ControlSync<int>::Rules rules;
        rules.minWaitMs = 50;
        ControlSync<int> sync(mainLoopClock(), rules,
                              ControlSync<int>::Hooks{
                                  .send = [&](uint32_t, uint32_t, const int &) { fired = nowUs(); },
                                  .show = nullptr,
                                  .adopted = nullptr,
                              },
                              1);
        sync.configure(SyncSettings{1, SyncMode::debounce, 100});
        sync.published(0);
        const int64_t start = nowUs();
        sync.userChanged(r + 1);
        spin([&] { return fired != 0; }, 1000);
        late.push_back(double(fired - start) / 1000 - 100);
    }
    row("debounce of 100 ms: fired late by", late, "(goal p95 <= 5)");
    gtk_window_destroy(GTK_WINDOW(window));
    return 0;
}
