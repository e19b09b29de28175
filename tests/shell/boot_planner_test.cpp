// The boot plan from bundle_meta.json and the route manifest, and route
// pattern matching.
#include <gtest/gtest.h>

#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <functional>
#include <optional>
#include <string>

#include "files.h"
#include "boot_planner.h"

namespace fs = std::filesystem;
using ferro::BootPlanner;
using Entry = BootPlanner::Entry;

namespace {

class BootPlanTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        root = ferro::test::freshSandbox("ferro-plan");
        fs::create_directories(root);
    }
    void TearDown() override { fs::remove_all(root); }

    std::optional<std::string> write(const std::string &name, const std::optional<std::string> &text)
    {
        if (!text) {
            return (root / name).string(); // a path with no file
        }
        std::ofstream(root / name, std::ios::binary) << *text;
        return (root / name).string();
    }

    fs::path root;
};

std::string captured(const std::function<void()> &run)
{
    testing::internal::CaptureStdout();
    run();
    return testing::internal::GetCapturedStdout();
}

} // namespace

TEST_F(BootPlanTest, TableOfCases)
{
    struct Case {
        const char *name;
        bool deepLinkPending;
        std::optional<std::string> meta;     // none: no bundle_meta.json
        std::optional<std::string> manifest; // none: no manifest
        std::string startPath;
        Entry expected;
        const char *logLine; // a line the plan must print
    };
    const Case cases[] = {
        {"deep link pending beats a match", true, R"({"ferro_routes":["/"]})", std::nullopt, "/", Entry::webLegacy, ""},
        {"no metadata", false, std::nullopt, std::nullopt, "/", Entry::webLegacy,
         "[BootPlanner] No bundle_meta.json — legacy WebView boot"},
        {"metadata not JSON", false, "{nope", std::nullopt, "/", Entry::webLegacy,
         "[BootPlanner] No bundle_meta.json — legacy WebView boot"},
        {"metadata is an array", false, R"(["/"])", std::nullopt, "/", Entry::webLegacy,
         "[BootPlanner] No bundle_meta.json"},
        {"entry_mode web beats a match", false, R"({"entry_mode":"web","ferro_routes":["/"]})", std::nullopt, "/",
         Entry::webLegacy, "[BootPlanner] entry_mode=web — forcing legacy WebView boot"},
        {"entry_mode of another value", false, R"({"entry_mode":"Web","ferro_routes":["/"]})", std::nullopt, "/",
         Entry::ferroDirect, "[BootPlanner] Boot plan for /: FERRO_DIRECT (1 ferro patterns)"},
        {"no patterns", false, R"({"runtime_mode":"classic"})", std::nullopt, "/", Entry::webLegacy,
         "[BootPlanner] No ferro-route manifest — legacy WebView boot"},
        {"a number among the patterns", false, R"({"ferro_routes":["/",3]})", std::nullopt, "/", Entry::webLegacy,
         "[BootPlanner] No ferro-route manifest"},
        {"start path matches, query cut", false, R"({"ferro_routes":["/about","/home"]})", std::nullopt, "/home?tab=2",
         Entry::ferroDirect, "[BootPlanner] Boot plan for /home: FERRO_DIRECT (2 ferro patterns)"},
        {"start path matches none", false, R"({"ferro_routes":["/about","/orders/{id}"]})", std::nullopt, "/orders",
         Entry::webLegacy, "[BootPlanner] Boot plan for /orders: WEB_LEGACY (2 ferro patterns)"},
        {"empty list", false, R"({"ferro_routes":[]})", std::nullopt, "/", Entry::webLegacy,
         "[BootPlanner] Boot plan for /: WEB_LEGACY (0 ferro patterns)"},
        {"manifest of the same version wins", false, R"({"version":"1.2.0","ferro_routes":["/about"]})",
         R"({"version":"1.2.0","routes":["/home"]})", "/home", Entry::ferroDirect, "(1 ferro patterns)"},
        {"manifest of another version loses", false, R"({"version":"1.2.0","ferro_routes":["/about"]})",
         R"({"version":"1.1.0","routes":["/home"]})", "/home", Entry::webLegacy,
         "[BootPlanner] Boot plan for /home: WEB_LEGACY (1 ferro patterns)"},
        {"manifest gives patterns the bundle lacks", false, R"({"version":"2"})",
         R"({"version":"2","routes":["/x","/y","/home"]})", "/home", Entry::ferroDirect, "(3 ferro patterns)"},
        {"manifest without version never wins", false, R"({"ferro_routes":["/about"]})", R"({"routes":["/home"]})",
         "/home", Entry::webLegacy, "WEB_LEGACY (1 ferro patterns)"},
        {"bundle without version takes a manifest of version \"\"", false, R"({"ferro_routes":["/about"]})",
         R"({"version":"","routes":["/home"]})", "/home", Entry::ferroDirect, "FERRO_DIRECT (1 ferro patterns)"},
        {"matching manifest with bad routes keeps the bundle's", false, R"({"version":"1","ferro_routes":["/home"]})",
         R"({"version":"1","routes":"/about"})", "/home", Entry::ferroDirect, "FERRO_DIRECT (1 ferro patterns)"},
        {"matching manifest with an empty list matches nothing", false, R"({"version":"1","ferro_routes":["/home"]})",
         R"({"version":"1","routes":[]})", "/home", Entry::webLegacy, "WEB_LEGACY (0 ferro patterns)"},
        {"broken manifest keeps the bundle's", false, R"({"version":"1","ferro_routes":["/home"]})", "[[", "/home",
         Entry::ferroDirect, "FERRO_DIRECT (1 ferro patterns)"},
        {"version of the wrong type counts as missing", false, R"({"version":1,"ferro_routes":["/a"]})",
         R"({"version":"","routes":["/home"]})", "/home", Entry::ferroDirect, "FERRO_DIRECT (1 ferro patterns)"},
        {"a % in the path is printed as it is", false, R"({"ferro_routes":["/a%25b"]})", std::nullopt, "/a%25b",
         Entry::ferroDirect, "[BootPlanner] Boot plan for /a%25b: FERRO_DIRECT"},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        BootPlanner::Sources sources{write("bundle_meta.json", c.meta), write("ferro_routes.json", c.manifest)};
        if (!c.meta) {
            fs::remove(root / "bundle_meta.json");
        }
        if (!c.manifest) {
            fs::remove(root / "ferro_routes.json");
        }
        Entry entry{};
        std::string out = captured([&] { entry = BootPlanner::decide(c.deepLinkPending, c.startPath, sources); });
        EXPECT_EQ(entry, c.expected);
        EXPECT_NE(out.find(c.logLine), std::string::npos) << out;
        if (c.deepLinkPending) {
            EXPECT_EQ(out.find("[BootPlanner]"), std::string::npos) << "a pending link skips the planner";
        }
    }
}

TEST_F(BootPlanTest, DefaultSourcesAreTheBundleAndApplicationSupport)
{
    fs::create_directories(root / "bundle");
    fs::create_directories(root / "support/storage/framework");
    std::ofstream(root / "bundle/bundle_meta.json") << R"({"version":"3","ferro_routes":["/a"]})";
    std::ofstream(root / "support/storage/framework/ferro_routes.json") << R"({"version":"3","routes":["/b"]})";
    setenv("FERROVANE_BUNDLE_DIR", (root / "bundle").c_str(), 1);
    setenv("FERROVANE_SUPPORT_DIR", (root / "support").c_str(), 1);
    EXPECT_EQ(BootPlanner::plan("/b"), Entry::ferroDirect);
    EXPECT_EQ(BootPlanner::plan("/a"), Entry::webLegacy);
    unsetenv("FERROVANE_BUNDLE_DIR");
    unsetenv("FERROVANE_SUPPORT_DIR");
}

TEST(BootPlannerMatches, WorkedCases)
{
    struct Case {
        const char *pattern, *path;
        bool matches;
    };
    const Case cases[] = {
        {"/", "", true},
        {"/", "/", true},
        {"/", "//", true},
        {"/", "/x", false},
        {"/orders/{id}", "/orders/12", true},
        {"/orders/{id}", "/orders/12/", true},
        {"/orders/{id}", "/orders", false},
        {"/orders/{id}", "/orders/12/edit", false},
        {"/orders/{id}", "/Orders/12", false},
        {"/orders/{id?}", "/orders", true},
        {"/orders/{id?}", "/orders/12", true},
        {"/orders/{id?}", "/orders/12/x", false},
        {"/settings/{tab?}/{section?}", "/settings", true},
        {"/settings/{tab?}/{section?}", "/settings/a/b", true},
        {"orders/{id}", "/orders/12", true},
        {"//orders//{id}", "orders/12", true},
        // An optional parameter followed by a literal needs the literal.
        {"/a/{b?}/c", "/a", false},
        {"/a/{b?}/c", "/a/x/c", true},
        // No decoding, no query cutting here: that is the caller's.
        {"/caf%C3%A9", "/caf%C3%A9", true},
        {"/cafe", "/caf%65", false},
        {"/home", "/home?x=1", false},
        {"/{}", "/anything", true},
        {"/{", "/{", true},
        {"/{", "/x", false},
    };
    for (const Case &c : cases) {
        EXPECT_EQ(BootPlanner::matches(c.pattern, c.path), c.matches) << c.pattern << " vs " << c.path;
    }
}
