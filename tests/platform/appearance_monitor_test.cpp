// The appearance monitor's rule (the first source that states a preference
// decides; only real changes are reported), and the sources that run
// without a display: the desktop interface settings on GLib's memory
// backend, GTK before it runs, the portal with no session bus. The portal
// answering over a real bus is the bridge's GUI test.
#include <gio/gio.h>
#include <gtest/gtest.h>

#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include "appearance_monitor.h"
#include "main_loop.h"

using namespace std::chrono_literals;
namespace fs = std::filesystem;

namespace {

// A source whose answer the test sets, and which reports when told to.
struct StatedSource : ferro::AppearanceSource {
    std::optional<bool> answer;
    std::function<void()> changed;
    explicit StatedSource(std::optional<bool> a) : answer(a) {}
    std::optional<bool> prefersDark() override { return answer; }
    void watch(std::function<void()> c) override { changed = std::move(c); }
};

struct Monitor {
    std::vector<StatedSource *> sources;
    std::unique_ptr<ferro::AppearanceMonitor> monitor;
    explicit Monitor(std::vector<std::optional<bool>> answers)
    {
        std::vector<std::unique_ptr<ferro::AppearanceSource>> owned;
        for (auto answer : answers) {
            auto source = std::make_unique<StatedSource>(answer);
            sources.push_back(source.get());
            owned.push_back(std::move(source));
        }
        monitor = std::make_unique<ferro::AppearanceMonitor>(std::move(owned));
    }
};

constexpr std::optional<bool> kNone = std::nullopt;

TEST(AppearanceMonitor, TheFirstSourceWithAPreferenceDecides)
{
    struct Row {
        std::vector<std::optional<bool>> answers;
        const char *scheme;
    } rows[] = {
        {{true, false, false}, "dark"},
        {{false, true, true}, "light"},
        {{kNone, true, false}, "dark"},
        {{kNone, kNone, true}, "dark"},
        {{kNone, kNone, false}, "light"},
        {{kNone, kNone, kNone}, "light"},
        {{}, "light"},
    };
    for (std::size_t i = 0; i < std::size(rows); ++i) {
        Monitor m(rows[i].answers);
        m.monitor->start();
        EXPECT_EQ(m.monitor->appearance(), rows[i].scheme) << "row " << i;
    }
}

TEST(AppearanceMonitor, OnlyARealChangeAfterTheStartIsReported)
{
    Monitor m({kNone, false});
    std::vector<std::string> seen;
    m.monitor->observe([&](const std::string &scheme) { seen.push_back(scheme); });
    m.sources[1]->answer = true;
    m.monitor->start();
    EXPECT_TRUE(m.monitor->isStarted());
    EXPECT_EQ(m.monitor->appearance(), "dark");
    EXPECT_TRUE(seen.empty()) << "the reading at start is no change";
    ASSERT_TRUE(m.sources[0]->changed && m.sources[1]->changed) << "every source is watched";

    m.sources[1]->changed(); // told of a change that changed nothing
    EXPECT_TRUE(seen.empty());
    m.sources[0]->answer = false; // the first source now decides
    m.sources[0]->changed();
    m.sources[0]->answer = kNone; // and gives the decision back
    m.sources[0]->changed();
    EXPECT_EQ(seen, (std::vector<std::string>{"light", "dark"}));

    m.monitor->start(); // a second start does nothing
    m.sources[1]->changed();
    EXPECT_EQ(seen.size(), 2u);
}

TEST(AppearanceSources, DesktopSettingsOnTheMemoryBackend)
{
    setenv("GSETTINGS_BACKEND", "memory", 1);
    setenv("GSETTINGS_SCHEMA_DIR", "/usr/share/glib-2.0/schemas", 1);
    GSettings *desktop = g_settings_new("org.gnome.desktop.interface");
    auto source = ferro::makeGSettingsAppearance();
    EXPECT_EQ(source->prefersDark(), kNone) << "\"default\" states no preference";
    g_settings_set_string(desktop, "color-scheme", "prefer-dark");
    EXPECT_EQ(source->prefersDark(), true);
    EXPECT_EQ(ferro::AppearanceMonitor::readWithoutPortal(), "dark");

    int changes = 0;
    source->watch([&] { changes++; });
    g_settings_set_string(desktop, "color-scheme", "prefer-light");
    EXPECT_TRUE(ferro::test::spinUntil([&] { return changes > 0; }, 5s));
    EXPECT_EQ(source->prefersDark(), false);
    EXPECT_EQ(ferro::AppearanceMonitor::readWithoutPortal(), "light");
    const int seen = changes;
    source.reset(); // no handler is left behind on the settings
    g_settings_set_string(desktop, "color-scheme", "prefer-dark");
    ferro::test::spinUntil([] { return false; }, 100ms);
    EXPECT_EQ(changes, seen);
    g_object_unref(desktop);
}

TEST(AppearanceSources, GtkBeforeItRunsAndThePortalWithoutABus)
{
    auto gtk = ferro::makeGtkAppearance();
    gtk->watch([] { FAIL() << "nothing to report without GTK"; });
    EXPECT_EQ(gtk->prefersDark(), false);

    const fs::path runtime = fs::temp_directory_path() / ("ferro-appearance-" + std::to_string(getpid()));
    fs::create_directories(runtime);
    setenv("DBUS_SESSION_BUS_ADDRESS", "", 1);
    setenv("XDG_RUNTIME_DIR", runtime.c_str(), 1);
    auto portal = ferro::makePortalAppearance();
    portal->watch([] { FAIL() << "no portal without a bus"; });
    ferro::test::spinUntil([] { return false; }, 100ms);
    EXPECT_EQ(portal->prefersDark(), kNone);
    portal.reset();
    fs::remove_all(runtime);
}

} // namespace
