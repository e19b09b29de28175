// "FerroUI.Theme.Set" and "FerroUI.Transition.Set" called from PHP in the
// embedded engine: the theme handed to the main queue after the reply, the
// transition recorded with Reduce Motion (GTK's animation switch) followed,
// and a PHP thread that is never held for long by a busy main thread.
#include <gtest/gtest.h>

#include <gtk/gtk.h>

#include <chrono>
#include <future>
#include <nlohmann/json.hpp>
#include <optional>
#include <string>
#include <vector>

#include "bridge_registration.h"
#include "ferro_ui_functions.h"
#include "main_loop.h"
#include "php_engine.h"
#include "toolkit_functions.h"
#include "ui_bridge.h"

namespace {

using ferro::FerroUIBridge;
using nlohmann::json;

std::string php(const std::string &code) { return ferro::test::evalPhp(code, "ferro_ui_test"); }

// PHP code that prints the reply of one call.
std::string callCode(const std::string &name, const std::string &params)
{
    gchar *encoded = g_base64_encode(reinterpret_cast<const guchar *>(params.data()), params.size());
    std::string code = "echo ferrovane_call('" + name + "', base64_decode('" + encoded + "'));";
    g_free(encoded);
    return code;
}

std::vector<json> g_themes;

class Engine : public ::testing::Environment {
public:
    void SetUp() override
    {
        gtk_init();
        // The test's thread is the app's main thread.
        g_main_context_acquire(g_main_context_default());
        ASSERT_EQ(test_engine_start(), 0);
        ferro::installToolkitBridgeFunctions();
        ferro::FerroUIThemeFunctions::setThemeApplier([](const json &theme) { g_themes.push_back(theme); });
        ferro::registerBridgeFunctions();
    }
    void TearDown() override { test_engine_stop(); }
};
const auto *g_env = ::testing::AddGlobalTestEnvironment(new Engine);

void setReduceMotion(bool on) { g_object_set(gtk_settings_get_default(), "gtk-enable-animations", !on, nullptr); }

std::optional<std::string> takeTransition()
{
    auto &bridge = FerroUIBridge::shared();
    std::optional<std::string> t = bridge.takeNavigationPending() ? bridge.pendingTransition.get() : std::nullopt;
    bridge.pendingTransition.set(std::nullopt);
    return t;
}

TEST(ThemeSet, AnswersAtOnceAndAppliesOnTheMainQueueInOrder)
{
    ferro::test::drainMainContext();
    g_themes.clear();
    const char *themes[] = {"{}", R"({"light": {"primary": "#112233"}, "radius-md": 12})", R"({"light": 5})", "[]"};
    for (const char *t : themes) {
        EXPECT_EQ(php(callCode("FerroUI.Theme.Set", t)), "{}") << t;
    }
    EXPECT_TRUE(g_themes.empty()) << "the reply comes before the theme is applied";
    ferro::test::spinUntil([] { return g_themes.size() == 4; });
    EXPECT_EQ(g_themes,
              (std::vector<json>{json::object(), json::parse(themes[1]), json::parse(themes[2]), json::object()}));
}

TEST(TransitionSet, RecordsTheTypeFollowingReduceMotion)
{
    const struct {
        const char *params;
        bool reduceMotion;
        std::optional<std::string> recorded;
    } rows[] = {
        {"{}", false, "fade"},
        {"{}", true, "fade"},
        {R"({"type": "none"})", true, "none"},
        {R"({"type": "none"})", false, "none"},
        {R"({"type": "slide_from_right"})", true, "fade"},
        {R"({"type": "slide_from_right"})", false, "slide_from_right"},
        {R"({"type": "spin_around"})", false, "spin_around"}, // unknown names pass unchanged
        {R"({"type": 7})", false, "fade"},
    };
    for (const auto &r : rows) {
        setReduceMotion(r.reduceMotion);
        EXPECT_EQ(json::parse(php(callCode("FerroUI.Transition.Set", r.params))), json({{"success", true}}))
            << r.params;
        EXPECT_EQ(takeTransition(), r.recorded) << r.params << " reduce motion " << r.reduceMotion;
    }
    setReduceMotion(false);
}

TEST(TransitionSet, FromAPhpThreadAnswersOnceRecorded)
{
    std::future<std::string> reply = ferro::test::evalPhpOnOwnThread(
        callCode("FerroUI.Transition.Set", R"({"type": "slide_from_left"})"), "ferro_ui_test");
    ASSERT_TRUE(
        ferro::test::spinUntil([&] { return reply.wait_for(std::chrono::seconds(0)) == std::future_status::ready; }));
    EXPECT_EQ(reply.get(), R"({"success":true})");
    EXPECT_EQ(takeTransition(), "slide_from_left") << "recorded before the answer";
}

// The main thread may itself be waiting on PHP: the call must come back
// without it, and the transition still arrives once the main thread runs.
TEST(TransitionSet, BusyMainThreadDoesNotHoldThePhpThread)
{
    std::future<std::string> reply = ferro::test::evalPhpOnOwnThread(
        callCode("FerroUI.Transition.Set", R"({"type": "parallax_push"})"), "ferro_ui_test");
    // Busy: waiting on the PHP thread without running the main context.
    ASSERT_EQ(reply.wait_for(std::chrono::seconds(30)), std::future_status::ready);
    EXPECT_EQ(reply.get(), R"({"success":true})");
    EXPECT_FALSE(FerroUIBridge::shared().navigationPending.load());
    ASSERT_TRUE(ferro::test::spinUntil([] { return FerroUIBridge::shared().navigationPending.load(); }));
    EXPECT_EQ(takeTransition(), "parallax_push");
}

} // namespace
