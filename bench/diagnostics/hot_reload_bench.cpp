// The full hot-reload cycle on the example app in platform mode, from the
// listener's accepted connection to the first painted frame of the new
// screen, split into the event loop's exit (connection to the reload step
// on the runtime's queue), worker stop, pool stop, reboot, view:clear, and
// the GET with its publish and apply. Each cycle edits the view the screen
// shows, as a developer does. Under Xvfb, through tests/support/with-display.sh.
//
//   with-display.sh hot_reload_bench [--cycles N]
#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <map>
#include <mutex>
#include <string>
#include <vector>

#include "async_executor.h"
#include "hot_reload_coordinator.h"
#include "hot_reload_live.h"
#include "hot_reload_server.h"
#include "loopback.h"
#include "main_loop.h"
#include "native_harness.h"
#include "node_widget.h"
#include "persistent_runtime.h"
#include "queue_worker.h"
#include "reload_marks.h"
#include "text_leaf.h"
#include "text_renderer.h"
#include "ui_bridge.h"

using namespace ferro;
using namespace std::chrono_literals;
using Clock = std::chrono::steady_clock;
using bench::connectOnce;
using bench::markReloadSteps;
using bench::Marks;
using bench::percentile;
using bench::startMarkedServer;

namespace {

// Points at main's harness so that labelText() and captureless lambdas can reach it; it is set
// before the first labelText() call.
test::NativeHarness *g_h = nullptr;

// Gives the text shown by the view with this id, or an empty string while the view or its label
// does not exist, so a wait can poll it from before the first tree arrives.
std::string labelText(uint32_t id)
{
    NodeView *v = g_h->view(id);
    GtkWidget *label = v ? textLabelOf(v->contentWidget()) : nullptr;
    return label ? textLeafText(label) : "";
}

} // namespace

int main(int argc, char **argv)
{
    int cycles = 10;
    // Stopping one short of argc means that a value follows the flag. A value atoi cannot read
    // gives 0, which becomes one cycle, because percentile() needs at least one sample.
    for (int i = 1; i + 1 < argc; ++i) {
        if (std::strcmp(argv[i], "--cycles") == 0) {
            cycles = std::max(1, std::atoi(argv[i + 1]));
        }
    }
    test::NativeHarness h;
    g_h = &h;
    std::string error;
    if (!h.start(&error)) {
        std::fprintf(stderr, "hot_reload_bench: %s\n", error.c_str());
        return 1;
    }
    const auto app = h.supportDir().parent_path() / "Documents/app";
    h.open("/_test/native/diagnostics");
    if (!h.waitFor([] { return labelText(2) == "Before the reload"; }, 60s)) {
        std::fprintf(stderr, "hot_reload_bench: the screen did not show\n");
        return 1;
    }

    Marks marks;
    HotReloadServices s = liveHotReloadServices([] { return std::string("/_test/native/diagnostics"); }, {});
    markReloadSteps(s, marks);
    // The capture copies the real dispatch before the assignment replaces it. The wrapper holds
    // marks by reference, so marks has to outlive the services installed below.
    s.dispatch = [&marks, real = s.dispatch](const RequestData &r) {
        marks.mark("get");
        return real(r);
    };
    HotReloadCoordinator::shared().setServices(std::move(s));
    HotReloadCoordinator::shared().activate();
    const auto server = startMarkedServer(marks);

    std::map<std::string, std::vector<double>> parts;
    for (int cycle = 1; cycle <= cycles; ++cycle) {
        const std::string text = "Cycle " + std::to_string(cycle);
        // The temporary stream closes at the end of this statement, so the new text is in the file
        // before the connection sets off the reload.
        std::ofstream(app / "resources/views/diagnostics-label.blade.php") << text << "\n";
        connectOnce(server->port());
        // Both conditions count: the text shows that this cycle's tree has arrived, and the
        // cleared flag that the reload is no longer marked as running, so the next cycle starts
        // from rest.
        if (!h.waitFor([&] { return labelText(2) == text && !FerroUIBridge::shared().isReloading.get(); }, 60s)) {
            std::fprintf(stderr, "hot_reload_bench: cycle %d did not show its text\n", cycle);
            return 1;
        }
        marks.mark("painted");
        // Marks are overwritten by name in each cycle, so the spans are read out before the next
        // connection.
        parts["total"].push_back(marks.between("accepted", "painted"));
        parts["event loop exit"].push_back(marks.between("accepted", "step"));
        parts["worker stop"].push_back(marks.between("worker>", "worker<"));
        parts["pool stop"].push_back(marks.between("pool>", "pool<"));
        parts["reboot"].push_back(marks.between("reboot>", "reboot<"));
        parts["view:clear"].push_back(marks.between("clear>", "clear<"));
        parts["GET, publish, apply, paint"].push_back(marks.between("get", "painted"));
    }
    std::printf("hot reload, platform mode, %d cycles (ms):\n", cycles);
    // The names must match the keys filled above: parts[name] would create an empty list for an
    // unknown one, which percentile() cannot take. With 10 cycles p50 reads index 5 and p95 index
    // 9, the slowest cycle.
    for (const char *name : {"total", "event loop exit", "worker stop", "pool stop", "reboot", "view:clear",
                             "GET, publish, apply, paint"}) {
        std::printf("  %-28s p50 %8.1f  p95 %8.1f\n", name, percentile(parts[name], 0.5),
                    percentile(parts[name], 0.95));
    }
    std::printf("  goals: total p50 <= 1500, p95 <= 3000\n");

    // Leave the reload's screen loop, then end the harness.
    auto reached = std::make_shared<std::atomic<bool>>(false);
    // The closure shares ownership of the flag, so the flag stays valid however long the closure
    // is queued.
    PersistentPHPRuntime::shared().executeOnPHPThreadAsync([reached] { reached->store(true); });
    FerroUIBridge::sendHotReloadEvent();
    test::waitUntil([&] { return reached->load(); });
    PHPQueueWorker::shared().stopAndWait();
    AsyncTaskExecutor::shared().stop();
    h.stop();
    return 0;
}
