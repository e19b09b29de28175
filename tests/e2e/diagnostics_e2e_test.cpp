// Developer diagnostics end to end on the real example app in platform
// mode: a connection to the hot-reload listener reboots the runtime and the
// window shows an edited view of the installed app; the measurement
// functions called from PHP measure a simulated press in three legs.
#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <chrono>
#include <fstream>
#include <mutex>
#include <string>
#include <vector>

#include "async_executor.h"
#include "bridge_registration.h"
#include "bridge_registry.h"
#include "element_services.h"
#include "frame_clock_link.h"
#include "frame_tracker.h"
#include "hot_reload_coordinator.h"
#include "hot_reload_live.h"
#include "hot_reload_server.h"
#include "loopback.h"
#include "main_loop.h"
#include "native_harness.h"
#include "native_harness_env.h"
#include "node_widget.h"
#include "perf_functions.h"
#include "persistent_runtime.h"
#include "queue_worker.h"
#include "text_leaf.h"
#include "text_renderer.h"
#include "ui_bridge.h"

namespace ferro {
namespace {

using namespace std::chrono_literals;
using test::harness;
namespace fs = std::filesystem;

// The program's registrations that the harness does not run: the
// measurement functions and the element bridge's measurement hooks.
void preparePerf()
{
    PerfFunctions::install();
    for (const auto &entry : coreBridgeFunctions()) {
        if (std::string_view(entry.name).rfind("Perf.", 0) == 0 && entry.make) {
            BridgeFunctionRegistry::shared().registerFunction(entry.name, entry.make());
        }
    }
    ElementServices services;
    PerfFunctions::installInteractionHooks(services);
    setElementServices(std::move(services));
}

const auto *g_env = ::testing::AddGlobalTestEnvironment(new test::NativeHarnessEnvironment(preparePerf));

std::string labelText(uint32_t id)
{
    NodeView *v = harness().view(id);
    GtkWidget *label = v ? textLabelOf(v->contentWidget()) : nullptr;
    return label ? textLeafText(label) : "";
}

bool connectOnce(int port)
{
    int fd = socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_port = htons(uint16_t(port));
    a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    const bool ok = connect(fd, reinterpret_cast<sockaddr *>(&a), sizeof a) == 0;
    close(fd);
    return ok;
}

// Ends the route loop that runs in a request nobody waits for (the
// reload's GET) with one hot-reload event (a second one would be left in the
// queue for the next route to take), and waits for the runtime's queue.
bool drainRuntimeQueue()
{
    auto reached = std::make_shared<std::atomic<bool>>(false);
    PersistentPHPRuntime::shared().executeOnPHPThreadAsync([reached] { reached->store(true); });
    FerroUIBridge::sendHotReloadEvent();
    test::spinUntil([&] { return reached->load(); }, 20s);
    // The reload started the queue worker and the async pool, which the
    // harness does not run: they end before the harness ends the runtime.
    PHPQueueWorker::shared().stopAndWait();
    AsyncTaskExecutor::shared().stop();
    return reached->load();
}

const nlohmann::json *findEvent(const std::vector<nlohmann::json> &events, const char *key)
{
    for (const auto &e : events) {
        if (e.is_object() && e.contains(key)) {
            return &e;
        }
    }
    return nullptr;
}

TEST(DiagnosticsE2E, HotReloadInPlatformModeShowsTheEditedView)
{
    auto &h = harness();
    h.open("/_test/native/diagnostics");
    ASSERT_TRUE(h.waitFor([] { return labelText(2) == "Before the reload"; })) << labelText(2);

    // The developer edits a view and the app names the screen to come back to.
    const fs::path app = h.supportDir().parent_path() / "Documents/app";
    std::ofstream(app / "resources/views/diagnostics-label.blade.php") << "After the reload\n";
    fs::create_directories(h.supportDir() / "storage/framework");
    std::ofstream(h.supportDir() / "storage/framework/.hot_restart")
        << R"({"uri": "/_test/native/diagnostics?step=after"})";

    bool rebooted = false;
    std::vector<std::string> requested;
    HotReloadServices services = liveHotReloadServices([] { return std::string("/"); }, {});
    services.reboot = [real = services.reboot, &rebooted] { return rebooted = real(); };
    services.dispatch = [real = services.dispatch, &requested](const RequestData &r) {
        requested.push_back(r.uri + "?" + r.query.value_or(""));
        return real(r);
    };
    HotReloadCoordinator::shared().setServices(std::move(services));
    HotReloadCoordinator::shared().activate();

    std::mutex linesMutex;
    std::vector<std::string> lines;
    HotReloadServer::Options options;
    options.port = uint16_t(test::freePort());
    options.log = [&](std::string_view line) {
        std::lock_guard<std::mutex> guard(linesMutex);
        lines.emplace_back(line);
    };
    HotReloadServer server(options);
    server.start();
    auto logged = [&](const std::string &line) {
        std::lock_guard<std::mutex> guard(linesMutex);
        return std::find(lines.begin(), lines.end(), line) != lines.end();
    };
    ASSERT_TRUE(test::spinUntil(
        [&] { return logged("🔥 Hot reload server listening on port " + std::to_string(options.port)); }, 10s));

    bool pillShown = false;
    const auto pill = FerroUIBridge::shared().isReloading.observe(
        [&](const bool &reloading, const Animation &) { pillShown = pillShown || reloading; });
    const auto began = std::chrono::steady_clock::now();
    ASSERT_TRUE(connectOnce(options.port));
    ASSERT_TRUE(
        h.waitFor([] { return labelText(2) == "After the reload" && !FerroUIBridge::shared().isReloading.get(); }, 60s))
        << labelText(2);
    const auto took = std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now() - began);
    FerroUIBridge::shared().isReloading.unobserve(pill);
    std::printf("hot reload, connection to the new screen: %lld ms\n", static_cast<long long>(took.count()));

    EXPECT_TRUE(logged("🔄 Hot reload triggered"));
    EXPECT_TRUE(pillShown);
    EXPECT_TRUE(rebooted);
    EXPECT_EQ(requested, std::vector<std::string>{"/_test/native/diagnostics?step=after"});
    // PHP left the first loop on the hot-reload event; the second serve got
    // the address's query.
    std::vector<nlohmann::json> mine;
    for (const auto &e : h.events()) {
        if (e.value("route", "") == "diagnostics" && (e.contains("exit") || e.contains("served"))) {
            mine.push_back(e);
        }
    }
    EXPECT_EQ(mine, (std::vector<nlohmann::json>{{{"route", "diagnostics"}, {"served", nullptr}},
                                                 {{"route", "diagnostics"}, {"exit", "hot_reload"}},
                                                 {{"route", "diagnostics"}, {"served", "after"}}}));
    EXPECT_TRUE(drainRuntimeQueue());
}

TEST(DiagnosticsE2E, MeasurementFunctionsFromPhpMeasureASimulatedPress)
{
    auto &h = harness();
    auto link = attachFrameTracker(h.window());
    // The route's loop ends with the test, whichever way it ends.
    struct Leave {
        ~Leave()
        {
            harness().leave();
            FrameTracker::shared().setEnabled(false);
            FrameTracker::shared().setDisplayLink(nullptr);
        }
    } leave;
    const std::size_t seen = h.events().size();
    h.open("/_test/native/diagnostics/perf");
    ASSERT_TRUE(h.waitForScreen(1));
    ASSERT_TRUE(h.click(5));
    ASSERT_TRUE(h.waitFor([] { return labelText(4) == "presses 1"; })) << labelText(4);
    // The frames after the applied tree close the measurement.
    ASSERT_TRUE(test::spinUntil([] { return FrameTracker::shared().figures.get().frameCount > 2; }, 10s));
    ASSERT_TRUE(h.click(6));
    ASSERT_TRUE(h.waitFor([&] {
        auto events = h.events();
        return findEvent({events.begin() + long(seen), events.end()}, "export") != nullptr;
    }));
    auto events = h.events();
    events.erase(events.begin(), events.begin() + long(seen));
    const nlohmann::json &calls = (*findEvent(events, "calls"))["calls"];
    const int pressCallback = (*findEvent(events, "calls"))["press_callback"];
    EXPECT_EQ(calls["enable"], (nlohmann::json{{"success", true}, {"enabled", true}}));
    EXPECT_EQ(calls["press"], (nlohmann::json{{"success", true}}));
    EXPECT_EQ(calls["press_text_id"], (nlohmann::json{{"success", false}}));
    EXPECT_EQ(calls["toggle_no_id"], (nlohmann::json{{"success", false}}));
    EXPECT_EQ(calls["diff"],
              (nlohmann::json{
                  {"success", true}, {"diff_enabled", true}, {"platform_note", "iOS uses SwiftUI's built-in diff"}}));
    EXPECT_GT(calls["memory"]["resident_bytes"].get<int64_t>(), 0);
    EXPECT_EQ(calls["memory_again"]["baseline_bytes"], calls["memory"]["baseline_bytes"]);
    EXPECT_EQ(calls["memory_again"]["delta_bytes"].get<int64_t>(),
              calls["memory_again"]["resident_bytes"].get<int64_t>() -
                  calls["memory_again"]["baseline_bytes"].get<int64_t>());

    const nlohmann::json exportReply = (*findEvent(events, "export"))["export"];
    ASSERT_EQ(exportReply["success"], true);
    const nlohmann::json report = nlohmann::json::parse(exportReply["data"].get<std::string>());
    ASSERT_GE(report["interaction_count"].get<int>(), 1) << report.dump(2);
    const nlohmann::json &m = report["raw_interactions"][0];
    EXPECT_EQ(m["callback_id"], pressCallback);
    EXPECT_EQ(m["type"], "press");
    EXPECT_GT(m["event_delivery_ms"].get<double>(), 0);
    EXPECT_GE(m["compose_post_ms"].get<double>(), 0);
    EXPECT_GE(m["frame_paint_ms"].get<double>(), 0);
    EXPECT_NEAR(m["total_ms"].get<double>(),
                m["event_delivery_ms"].get<double>() + m["compose_post_ms"].get<double>() +
                    m["frame_paint_ms"].get<double>(),
                1e-6);
    EXPECT_TRUE(report["frame_times_ms"]["count"].is_number_integer());
}

} // namespace
} // namespace ferro
