// The hot-reload coordinator over fakes of the runtime, worker, pool, web
// view and main queue (the main queue's timers on a fake clock), and the
// address rules as tables.
#include <gtest/gtest.h>

#include <deque>
#include <filesystem>
#include <fstream>
#include <map>
#include <optional>
#include <string>
#include <vector>

#include "files.h"
#include "hot_reload_coordinator.h"
#include "notification_center.h"

using namespace ferro;
using namespace std::chrono_literals;

namespace {

struct FakeWebView : HotReloadServices::WebView {
    std::optional<std::string> current;
    std::vector<std::string> *calls;
    std::optional<std::string> address() override { return current; }
    void stopLoading() override { calls->push_back("stopLoading"); }
    void load(const std::string &url) override
    {
        calls->push_back("load " + url);
        current = url;
    }
};

struct Fakes {
    std::vector<std::string> calls;
    bool active = false;
    bool booted = true;
    bool classicApp = true;
    std::shared_ptr<FakeWebView> view;
    std::filesystem::path hotRestart;
    std::deque<std::function<void()>> mainQueue;
    std::multimap<std::int64_t, std::function<void()>> timers; // due (fake ms) -> work
    std::int64_t clockMs = 0;
    std::deque<std::function<void()>> runtimeQueue;

    HotReloadServices services()
    {
        HotReloadServices s;
        s.isActive = [this] { return active; };
        s.setReloading = [this](bool r) { calls.push_back(std::string("setReloading ") + (r ? "true" : "false")); };
        s.sendHotReloadEvent = [this] { calls.push_back("hotReloadEvent"); };
        s.webView = [this]() -> std::shared_ptr<HotReloadServices::WebView> { return view; };
        s.startPath = [] { return std::string("/start"); };
        s.post = [this](std::function<void()> w) { mainQueue.push_back(std::move(w)); };
        s.postAfter = [this](std::chrono::milliseconds d, std::function<void()> w) {
            timers.emplace(clockMs + d.count(), std::move(w));
        };
        s.executeOnPHPThreadAsync = [this](std::function<void()> w) { runtimeQueue.push_back(std::move(w)); };
        s.isBooted = [this] { return booted; };
        s.reboot = [this] {
            calls.push_back("reboot");
            return false; // the rest runs all the same
        };
        s.artisan = [this](const std::string &c) {
            calls.push_back("artisan " + c);
            return std::string();
        };
        s.dispatch = [this](const RequestData &r) {
            calls.push_back("dispatch " + r.method + " " + r.uri + (r.query ? " query=" + *r.query : ""));
            return std::string("HTTP/1.1 200 OK\r\n\r\n");
        };
        s.workerStopAndWait = [this] { calls.push_back("workerStopAndWait"); };
        s.workerStart = [this] { calls.push_back("workerStart"); };
        s.poolStop = [this] { calls.push_back("poolStop"); };
        s.poolStart = [this] { calls.push_back("poolStart"); };
        s.stopWatching = [this](bool p) { calls.push_back(std::string("stopWatching ") + (p ? "true" : "false")); };
        s.unregisterRegion = [this] { calls.push_back("unregisterRegion"); };
        if (classicApp) {
            s.classicArtisan = [this](const std::vector<std::string> &args) {
                calls.push_back("classicArtisan " + args.at(0));
            };
        }
        s.hotRestartPath = [this] { return hotRestart.string(); };
        s.nowMs = [] { return std::int64_t(1700000000123); };
        s.log = [this](std::string_view line) { calls.push_back("log " + std::string(line)); };
        return s;
    }

    void runMain()
    {
        while (!mainQueue.empty()) {
            auto w = std::move(mainQueue.front());
            mainQueue.pop_front();
            w();
        }
    }
    // Advances the fake clock, running due timers and the main queue.
    void advance(std::chrono::milliseconds span)
    {
        const std::int64_t end = clockMs + span.count();
        runMain();
        while (!timers.empty() && timers.begin()->first <= end) {
            clockMs = timers.begin()->first;
            auto w = std::move(timers.begin()->second);
            timers.erase(timers.begin());
            w();
            runMain();
        }
        clockMs = end;
    }
    void runRuntime()
    {
        while (!runtimeQueue.empty()) {
            auto w = std::move(runtimeQueue.front());
            runtimeQueue.pop_front();
            w();
        }
    }
    int count(const std::string &call) const { return int(std::count(calls.begin(), calls.end(), call)); }
};

} // namespace

TEST(HotReloadRules, CacheBustedAddress)
{
    struct Row {
        std::optional<std::string> base;
        std::string next;
    };
    const std::vector<Row> rows = {
        {"php://127.0.0.1/orders", "php://127.0.0.1/orders?_cb=42"},
        {"php://127.0.0.1/orders?page=2", "php://127.0.0.1/orders?page=2&_cb=42"},
        {"php://127.0.0.1/orders?_cb=41", "php://127.0.0.1/orders?_cb=41&_cb=42"},
        {std::nullopt, "php://127.0.0.1/?_cb=42"},
    };
    for (const auto &row : rows) {
        EXPECT_EQ(cacheBustedAddress(row.base, 42), row.next) << row.base.value_or("(none)");
    }
}

TEST(HotReloadRules, HotRestartAddress)
{
    struct Row {
        std::optional<std::string> text;
        std::optional<std::string> address;
    };
    const std::vector<Row> rows = {
        {R"({"uri": "/settings", "other": 1})", "/settings"},
        {R"({"uri": "/search?q=a b"})", "/search?q=a b"},
        {R"({"uri": ""})", std::nullopt},
        {R"({"uri": 7})", std::nullopt},
        {R"({"path": "/x"})", std::nullopt},
        {R"(["/settings"])", std::nullopt},
        {"not json", std::nullopt},
        {"", std::nullopt},
        {std::nullopt, std::nullopt},
    };
    for (const auto &row : rows) {
        EXPECT_EQ(hotRestartAddress(row.text), row.address) << row.text.value_or("(no file)");
    }
}

TEST(HotReloadRules, ReloadRequestSplitsTheQueryAtTheFirstQuestionMark)
{
    struct Row {
        std::string address, uri;
        std::optional<std::string> query;
    };
    const std::vector<Row> rows = {
        {"/settings", "/settings", std::nullopt},
        {"/search?q=1&r=?", "/search", "q=1&r=?"},
        {"/?", "/", ""},
    };
    for (const auto &row : rows) {
        const RequestData r = reloadRequest(row.address);
        EXPECT_EQ(r.method, "GET");
        EXPECT_EQ(r.uri, row.uri) << row.address;
        EXPECT_EQ(r.query, row.query) << row.address;
        EXPECT_FALSE(r.data);
        EXPECT_TRUE(r.headers.empty());
    }
    EXPECT_EQ(addressPath("php://127.0.0.1/orders?page=2"), "/orders");
    EXPECT_EQ(addressPath("php://127.0.0.1"), "");
}

TEST(HotReloadCoordinator, WebModeCollapsesRequestsIntoOnePending)
{
    Fakes f;
    f.view = std::make_shared<FakeWebView>();
    f.view->calls = &f.calls;
    f.view->current = "php://127.0.0.1/orders";
    HotReloadCoordinator c(f.services());
    c.reload();
    c.reload();
    c.reload();
    EXPECT_TRUE(c.reloadPending());
    EXPECT_EQ(f.runtimeQueue.size(), 1u);
    f.runRuntime();
    f.runMain();
    // The first reload loaded, then the pending one was posted and ran.
    EXPECT_EQ(f.runtimeQueue.size(), 1u);
    f.runRuntime();
    f.runMain();
    EXPECT_FALSE(c.reloadInProgress());
    EXPECT_FALSE(c.reloadPending());
    EXPECT_EQ(f.calls, (std::vector<std::string>{
                           "workerStopAndWait", "poolStop", "reboot", "artisan view:clear", "workerStart", "poolStart",
                           "stopLoading", "load php://127.0.0.1/orders?_cb=1700000000123", "workerStopAndWait",
                           "poolStop", "reboot", "artisan view:clear", "workerStart", "poolStart", "stopLoading",
                           "load php://127.0.0.1/orders?_cb=1700000000123&_cb=1700000000123"}));
    EXPECT_EQ(f.count("hotReloadEvent"), 0);
}

TEST(HotReloadCoordinator, WebModeWithoutWebViewOrBootedRuntime)
{
    struct Row {
        bool classicApp;
        std::vector<std::string> calls;
    };
    for (const Row &row : {Row{true, {"classicArtisan view:clear"}}, Row{false, {}}}) {
        Fakes f;
        f.booted = false;
        f.classicApp = row.classicApp;
        HotReloadCoordinator c(f.services());
        c.reload();
        f.runRuntime();
        f.runMain();
        EXPECT_FALSE(c.reloadInProgress());
        EXPECT_EQ(f.calls, row.calls);
    }
}

TEST(HotReloadCoordinator, APersistentAppLeftClassicByAFailedBootBootsAgain)
{
    // The boot succeeding or failing again: worker and pool start only with
    // a booted runtime; a failed boot leaves the classic runner's clear.
    struct Row {
        bool bootSucceeds;
        std::vector<std::string> calls;
    };
    for (const Row &row :
         {Row{true,
              {"workerStopAndWait", "poolStop", "reboot", "log 🔄 Hot reload booted the persistent runtime again",
               "artisan view:clear", "workerStart", "poolStart"}},
          Row{false, {"workerStopAndWait", "poolStop", "reboot", "classicArtisan view:clear"}}}) {
        Fakes f;
        f.booted = false;
        HotReloadServices s = f.services();
        s.persistentMode = [] { return true; };
        s.reboot = [&f, ok = row.bootSucceeds] {
            f.calls.push_back("reboot");
            f.booted = ok;
            return ok;
        };
        HotReloadCoordinator c(std::move(s));
        c.reload();
        f.runRuntime();
        f.runMain();
        EXPECT_FALSE(c.reloadInProgress());
        EXPECT_EQ(f.calls, row.calls) << "boot succeeds: " << row.bootSucceeds;
    }
}

TEST(HotReloadCoordinator, PlatformModeRequestsTheHotRestartAddress)
{
    const std::filesystem::path dir = test::sandboxRemovedAtExit("ferro-hot-reload");
    struct Row {
        std::optional<std::string> file;
        std::optional<std::string> page; // the web view's address
        std::string dispatched;
    };
    const std::vector<Row> rows = {
        {R"({"uri":"/settings"})", "php://127.0.0.1/orders", "dispatch GET /settings"},
        {R"({"uri":"/search?q=notes"})", std::nullopt, "dispatch GET /search query=q=notes"},
        {R"({"uri":""})", "php://127.0.0.1/orders?page=2", "dispatch GET /orders"},
        {R"({"uri":5})", std::nullopt, "dispatch GET /start"},
        {"{not json", "php://127.0.0.1", "dispatch GET /start"},
        {std::nullopt, "php://127.0.0.1/", "dispatch GET /"},
    };
    for (const auto &row : rows) {
        SCOPED_TRACE(row.file.value_or("(no file)"));
        Fakes f;
        f.active = true;
        f.hotRestart = dir / "storage/framework/.hot_restart";
        std::filesystem::remove(f.hotRestart);
        if (row.file) {
            std::filesystem::create_directories(f.hotRestart.parent_path());
            std::ofstream(f.hotRestart) << *row.file;
        }
        if (row.page) {
            f.view = std::make_shared<FakeWebView>();
            f.view->calls = &f.calls;
            f.view->current = row.page;
        }
        HotReloadCoordinator c(f.services());
        c.reload();
        f.runMain(); // the pill goes up, the retrigger starts
        f.runRuntime();
        EXPECT_EQ(f.calls,
                  (std::vector<std::string>{"hotReloadEvent", "setReloading true", "stopWatching true",
                                            "unregisterRegion", "workerStopAndWait", "poolStop", "reboot",
                                            "artisan view:clear", "workerStart", "poolStart", row.dispatched}));
        f.runMain();
        EXPECT_FALSE(c.reloadInProgress());
        // Nothing of the retrigger fires once the step has begun.
        f.advance(40s);
        EXPECT_EQ(f.count("hotReloadEvent"), 1);
    }
}

TEST(HotReloadCoordinator, RetriggerResendsUntilTheStepBeginsOrGivesUp)
{
    {
        Fakes f;
        f.active = true;
        HotReloadCoordinator c(f.services());
        c.reload();
        f.advance(1600ms); // the first send, then retries at 0.5, 1.0, 1.5 s
        EXPECT_EQ(f.count("hotReloadEvent"), 4);
        f.runRuntime(); // PHP left its loop: the step begins
        f.advance(10s);
        EXPECT_EQ(f.count("hotReloadEvent"), 4);
        EXPECT_EQ(f.count("log ⚠️ Hot reload retrigger gave up after 30s — PHP never left its event loop"), 0);
    }
    {
        Fakes f;
        f.active = true;
        HotReloadCoordinator c(f.services());
        c.reload();
        f.advance(29900ms);
        EXPECT_EQ(f.count("log ⚠️ Hot reload retrigger gave up after 30s — PHP never left its event loop"), 0);
        f.advance(1000ms);
        EXPECT_EQ(f.count("hotReloadEvent"), 61); // the first and 60 retries
        EXPECT_EQ(f.count("log ⚠️ Hot reload retrigger gave up after 30s — PHP never left its event loop"), 1);
        // Still reloading: further requests only mark one pending.
        c.reload();
        EXPECT_TRUE(c.reloadInProgress());
        EXPECT_TRUE(c.reloadPending());
        EXPECT_EQ(f.runtimeQueue.size(), 1u);
    }
}

TEST(HotReloadCoordinator, ActivateObservesTheNotificationOnce)
{
    Fakes f;
    HotReloadCoordinator c(f.services());
    c.activate();
    c.activate();
    NotificationCenter::defaultCenter().post("ReloadWebViewNotification");
    EXPECT_EQ(f.runtimeQueue.size(), 1u);
    f.runRuntime();
    f.runMain();
    NotificationCenter::defaultCenter().post("ReloadWebViewNotification");
    EXPECT_EQ(f.runtimeQueue.size(), 1u);
}

TEST(HotReloadCoordinator, ANotificationAfterTheCoordinatorWentReachesNothing)
{
    Fakes f;
    {
        HotReloadCoordinator c(f.services());
        c.activate();
    }
    // Without the removal this would call reload() on the coordinator that
    // left its scope above.
    NotificationCenter::defaultCenter().post("ReloadWebViewNotification");
    EXPECT_TRUE(f.runtimeQueue.empty());
    HotReloadCoordinator next(f.services());
    next.activate();
    NotificationCenter::defaultCenter().post("ReloadWebViewNotification");
    EXPECT_EQ(f.runtimeQueue.size(), 1u);
}
