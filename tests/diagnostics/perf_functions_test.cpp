// The "Perf." functions as PHP calls them: each with the parameters it reads
// leniently (missing, of another kind, or given), its answer, and what it
// changed: the trackers, and the events waiting for PHP in the real element
// region of the embedded engine.
#include <gtest/gtest.h>

#include <memory>
#include <nlohmann/json.hpp>
#include <string>
#include <vector>

#include "capture_output.h"
#include "element_events.h"
#include "frame_tracker.h"
#include "interaction_tracker.h"
#include "main_loop.h"
#include "perf_functions.h"

namespace ferro {
namespace {

using namespace std::chrono_literals;
using nlohmann::json;

constexpr const char *kScript = "perf_functions_test";

const auto *g_env = ::testing::AddGlobalTestEnvironment(new test::ElementEngine(kScript));

// Waiting events as "type:callback:node", with a text-change's text and a
// toggle's value.
std::vector<std::string> events()
{
    return test::waitingEvents(kScript, [](const json &j) {
        std::string s;
        if (j.contains("text")) {
            s += ":" + j["text"].get<std::string>();
        }
        if (j.contains("value") && j["value"].is_boolean()) {
            s += j["value"].get<bool>() ? ":true" : ":false";
        }
        return s;
    });
}

// Runs the main queue's posts (the frame tracker is switched there).
void settle() { test::spinFor(30ms); }

template <typename F>
json call(const json &parameters)
{
    return F().execute(parameters);
}

TEST(PerfFunctions, SimulatedInputReadsItsParametersLeniently)
{
    events(); // nothing left over from the engine's start
    struct Case {
        const char *what;
        json (*run)(const json &);
        json parameters;
        bool success;
        std::vector<std::string> sent;
    };
    const Case cases[] = {
        {"press without node", call<PerfFunctions::SimulatePress>, {{"callback_id", 5}}, true, {"0:5:0"}},
        {"press with node, fraction cut",
         call<PerfFunctions::SimulatePress>,
         {{"callback_id", 6.9}, {"node_id", 12}},
         true,
         {"0:6:12"}},
        {"press with a string id", call<PerfFunctions::SimulatePress>, {{"callback_id", "5"}}, false, {}},
        {"press without id", call<PerfFunctions::SimulatePress>, json::object(), false, {}},
        {"text change without text",
         call<PerfFunctions::SimulateTextChange>,
         {{"callback_id", 7}, {"node_id", 3}},
         true,
         {"2:7:3:"}},
        {"text change with text",
         call<PerfFunctions::SimulateTextChange>,
         {{"callback_id", 7}, {"text", "héllo"}},
         true,
         {"2:7:0:héllo"}},
        {"text change with a numeric text",
         call<PerfFunctions::SimulateTextChange>,
         {{"callback_id", 7}, {"text", 42}},
         true,
         {"2:7:0:"}},
        {"text change without id", call<PerfFunctions::SimulateTextChange>, {{"text", "x"}}, false, {}},
        {"toggle with the string true",
         call<PerfFunctions::SimulateToggle>,
         {{"callback_id", 8}, {"value", "true"}},
         true,
         {"3:8:0:false"}},
        {"toggle with true",
         call<PerfFunctions::SimulateToggle>,
         {{"callback_id", 8}, {"value", true}},
         true,
         {"3:8:0:true"}},
        {"toggle with a string node",
         call<PerfFunctions::SimulateToggle>,
         {{"callback_id", 8}, {"node_id", "4"}},
         true,
         {"3:8:0:false"}},
        {"toggle without id", call<PerfFunctions::SimulateToggle>, {{"value", true}}, false, {}},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        const json answer = c.run(c.parameters);
        EXPECT_EQ(answer, (json{{"success", c.success}}));
        EXPECT_EQ(events(), c.sent);
    }
}

TEST(PerfFunctions, SwitchesAndReports)
{
    InteractionTracker &interactions = InteractionTracker::shared();
    FrameTracker &frames = FrameTracker::shared();

    EXPECT_EQ(call<PerfFunctions::Enable>(json::object()), (json{{"success", true}, {"enabled", true}}));
    EXPECT_TRUE(interactions.isEnabled()); // at once
    settle();
    EXPECT_TRUE(frames.enabled()); // through the main queue

    // Disable stops the interactions only: the frame tracker (and its
    // overlay) keeps running.
    EXPECT_EQ(call<PerfFunctions::Disable>(json::object()), (json{{"success", true}, {"enabled", false}}));
    settle();
    EXPECT_FALSE(interactions.isEnabled());
    EXPECT_TRUE(frames.enabled());

    // "log" as a string is no boolean: no real-time logging, yet enabled.
    EXPECT_EQ(call<PerfFunctions::Enable>({{"log", "yes"}}), (json{{"success", true}, {"enabled", true}}));
    EXPECT_TRUE(interactions.isEnabled());
    EXPECT_EQ(call<PerfFunctions::Reset>(json::object()), (json{{"success", true}}));

    const json exported = call<PerfFunctions::Export>(json::object());
    EXPECT_EQ(exported["success"], true);
    ASSERT_TRUE(exported["data"].is_string());
    EXPECT_TRUE(json::parse(exported["data"].get<std::string>()).is_object());

    const std::string summary = test::captureStdout([] {
        EXPECT_EQ(call<PerfFunctions::Summary>(json::object()), (json{{"success", true}}));
    });
    ASSERT_EQ(summary.rfind("PERF SUMMARY: ", 0), 0u) << summary;
    EXPECT_TRUE(json::parse(summary.substr(14)).is_object());

    // A stop without a start answers the window the last one left (or none).
    const json stopped = call<PerfFunctions::StopCaptureWindow>(json::object());
    EXPECT_EQ(stopped["success"], true);
    ASSERT_TRUE(stopped["data"].is_string());
    EXPECT_TRUE(json::parse(stopped["data"].get<std::string>()).is_object());
    EXPECT_EQ(call<PerfFunctions::StartCaptureWindow>(json::object()), (json{{"success", true}}));
    EXPECT_TRUE(
        json::parse(call<PerfFunctions::StopCaptureWindow>(json::object())["data"].get<std::string>()).is_object());

    EXPECT_EQ(call<PerfFunctions::SetDiffEnabled>(json::object()),
              (json{{"success", true}, {"diff_enabled", true}, {"platform_note", "iOS uses SwiftUI's built-in diff"}}));
    EXPECT_EQ(call<PerfFunctions::SetDiffEnabled>({{"enabled", false}})["diff_enabled"], false);

    // Without parameters the overlay (the frame tracker) goes off; the
    // interactions stay as they were.
    EXPECT_EQ(call<PerfFunctions::SetFpsOverlayEnabled>(json::object()),
              (json{{"success", true}, {"fps_overlay_enabled", false}}));
    settle();
    EXPECT_FALSE(frames.enabled());
    EXPECT_TRUE(interactions.isEnabled());
    EXPECT_EQ(call<PerfFunctions::SetFpsOverlayEnabled>({{"enabled", 1}})["fps_overlay_enabled"], false);
    EXPECT_EQ(call<PerfFunctions::SetFpsOverlayEnabled>({{"enabled", true}})["fps_overlay_enabled"], true);
    settle();
    EXPECT_TRUE(frames.enabled());
    call<PerfFunctions::SetFpsOverlayEnabled>(json::object());
    call<PerfFunctions::Disable>(json::object());
    settle();
}

TEST(PerfFunctions, MemoryKeepsItsBaselineUntilAskedToTakeItAnew)
{
    const json first = call<PerfFunctions::Memory>(json::object());
    EXPECT_EQ(first["success"], true);
    EXPECT_GT(first["resident_bytes"].get<std::int64_t>(), 0);
    EXPECT_GT(first["baseline_bytes"].get<std::int64_t>(), 0);
    EXPECT_EQ(first["delta_bytes"].get<std::int64_t>(),
              first["resident_bytes"].get<std::int64_t>() - first["baseline_bytes"].get<std::int64_t>());

    // Memory the baseline did not see: the next reading's delta holds it.
    auto held = std::make_unique<std::vector<char>>(64u << 20, 1);
    const json second = call<PerfFunctions::Memory>({{"reset_baseline", "true"}}); // a string: no reset
    EXPECT_EQ(second["baseline_bytes"], first["baseline_bytes"]);
    EXPECT_GE(second["delta_bytes"].get<std::int64_t>(), std::int64_t(48) << 20);

    const json anew = call<PerfFunctions::Memory>({{"reset_baseline", true}});
    EXPECT_GE(anew["baseline_bytes"].get<std::int64_t>() - first["baseline_bytes"].get<std::int64_t>(), std::int64_t(48)
                                                                                                            << 20);
    EXPECT_LT(anew["delta_bytes"].get<std::int64_t>(), std::int64_t(16) << 20);
    EXPECT_EQ(held->back(), 1);
}

} // namespace
} // namespace ferro
