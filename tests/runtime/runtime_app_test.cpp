// The runtime objects against the real example app: the persistent runtime's
// requests and reboots, the queue worker, the asynchronous pool and the
// web-view runtimes, each on engine contexts of their own.
#include <gtest/gtest.h>

#include <nlohmann/json.hpp>

#include <atomic>
#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <future>
#include <mutex>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "async_task_file.h"
#include "async_executor.h"
#include "context_slots.h"
#include "embed_layer.h"
#include "malloc_text.h"
#include "example_app.h"
#include "persistent_runtime.h"
#include "persistent_thread.h"
#include "queue_worker.h"
#include "webview_runtime.h"

namespace fs = std::filesystem;
using json = nlohmann::json;
using namespace std::chrono_literals;

namespace {

fs::path g_root, g_app, g_support;

struct Reply {
    int status = 0;
    std::string raw, head, body;
};

Reply parse(const std::string &raw)
{
    Reply r;
    r.raw = raw;
    std::size_t split = raw.find("\r\n\r\n");
    r.head = raw.substr(0, split);
    r.body = split == std::string::npos ? std::string() : raw.substr(split + 4);
    if (raw.rfind("HTTP/1.1 ", 0) == 0) {
        r.status = std::atoi(raw.c_str() + 9);
    }
    return r;
}

ferro::PersistentPHPRuntime &runtime() { return ferro::PersistentPHPRuntime::shared(); }

Reply request(ferro::RequestData data)
{
    std::string raw;
    runtime().executeOnPHPThreadSync([&] { raw = runtime().dispatch(data); });
    return parse(raw);
}

Reply get(const std::string &uri, std::optional<std::string> query = std::nullopt,
          std::map<std::string, std::string> headers = {})
{
    return request({"GET", uri, std::nullopt, std::move(query), std::move(headers)});
}

json requestJson(ferro::RequestData data)
{
    Reply r = request(std::move(data));
    EXPECT_EQ(r.status, 200) << r.raw.substr(0, 600);
    return json::parse(r.body, nullptr, false);
}

std::string artisan(const std::string &command)
{
    std::string out;
    runtime().executeOnPHPThreadSync([&] { out = runtime().artisan(command); });
    return out;
}

template <typename Pred>
bool waitFor(Pred pred, std::chrono::milliseconds limit)
{
    auto end = std::chrono::steady_clock::now() + limit;
    while (std::chrono::steady_clock::now() < end) {
        if (pred()) {
            return true;
        }
        std::this_thread::sleep_for(20ms);
    }
    return pred();
}

class RuntimeEnvironment : public ::testing::Environment {
public:
    void SetUp() override
    {
        g_root = ferro::test::freshSandbox("ferro-runtime-test");
        g_app = g_root / "Documents/app";
        g_support = g_root / "ApplicationSupport";
        std::string error;
        ASSERT_TRUE(ferro::test::unpackExampleApp({g_app, g_support, g_root}, &error)) << error;
        setenv("FERROVANE_TEST_ROUTES", "1", 1);
        ferro::test::pointRuntimeContextAt({g_app, g_support, g_root});
        ASSERT_TRUE(ferro::test::bootPersistentRuntime()) << persistent_php_boot_error();
        ASSERT_NE(artisan("migrate --force").find("Migrated"), std::string::npos);
    }
    void TearDown() override
    {
        ferro::PHPQueueWorker::shared().stopAndWait();
        ferro::AsyncTaskExecutor::shared().stop();
        runtime().executeOnPHPThreadSync([] { runtime().shutdown(); });
        fs::remove_all(g_root);
    }
};
const auto *g_env = ::testing::AddGlobalTestEnvironment(new RuntimeEnvironment);

TEST(PersistentRuntime, PhpSeesTheRequestAsHandedOver)
{
    // Headers become HTTP_ entries, the query stays percent-encoded in the
    // URI, and quotes and backslashes arrive unchanged.
    json j = requestJson({"GET",
                          "/_test/request",
                          std::nullopt,
                          "a=1&b=x%20y&q='\\",
                          {{"x-custom-id", "it's \\ 100%"}, {"Cookie", "a=1; b; c=x%20y"}}});
    EXPECT_EQ(j["server"]["HTTP_X_CUSTOM_ID"], "it's \\ 100%");
    EXPECT_EQ(j["server"]["REQUEST_URI"], "/_test/request?a=1&b=x%20y&q='\\");
    EXPECT_EQ(j["server"]["QUERY_STRING"], "a=1&b=x%20y&q='\\");
    EXPECT_EQ(j["server"]["PHP_SELF"], "/ferro.php");
    EXPECT_EQ(j["get"]["b"], "x y");
    EXPECT_EQ(j["cookie"], json({{"a", "1"}, {"c", "x y"}}));

    // An empty query adds no "?", and nothing of the previous request stays.
    json k = requestJson({"GET", "/_test/request", std::nullopt, "", {}});
    EXPECT_EQ(k["server"]["REQUEST_URI"], "/_test/request");
    EXPECT_EQ(k["server"]["QUERY_STRING"], "");
    EXPECT_FALSE(k["server"].contains("HTTP_X_CUSTOM_ID"));
    EXPECT_FALSE(k["server"].contains("HTTP_COOKIE"));
    EXPECT_TRUE(k["get"].empty());
    EXPECT_TRUE(k["cookie"].empty());
}

TEST(PersistentRuntime, EachRequestStartsFromTheSameServerBaseAndSeesEnvironmentChanges)
{
    // What a request leaves in $_SERVER is gone at the next one; a change of
    // the environment the host makes between requests is seen at the next.
    const char *key = "FERRO_TEST_ENV_PROBE";
    auto server = [&] {
        return requestJson({"GET", "/_test/native/dispatch/server", std::nullopt, std::string("key=") + key, {}});
    };
    embed_setenv(key, "one");
    json first = server();
    EXPECT_TRUE(first["left"].is_null());
    EXPECT_EQ(first["env"], "one");
    json second = server();
    EXPECT_TRUE(second["left"].is_null()) << "a key of the previous request stayed in $_SERVER";
    EXPECT_EQ(second["env"], "one");
    embed_setenv(key, "two");
    EXPECT_EQ(server()["env"], "two");
    embed_unsetenv(key);
}

TEST(PersistentRuntime, BodiesByContentType)
{
    json form = requestJson({"POST",
                             "/_test/request",
                             "x=1&y=two",
                             std::nullopt,
                             {{"Content-Type", "application/x-www-form-urlencoded; charset=UTF-8"}}});
    EXPECT_EQ(form["post"], json({{"x", "1"}, {"y", "two"}}));
    EXPECT_EQ(form["input"], "x=1&y=two");

    // JSON stays out of $_POST; $_REQUEST holds the query and the cookies.
    json body = requestJson({"PUT",
                             "/_test/request",
                             "{\"a\":1}",
                             "g=1",
                             {{"content-type", "application/json; charset=utf-8"}, {"Cookie", "k=v"}}});
    EXPECT_TRUE(body["post"].empty());
    EXPECT_EQ(body["input"], "{\"a\":1}");
    EXPECT_EQ(body["request"], json({{"g", "1"}, {"k", "v"}}));
    EXPECT_EQ(body["server"]["CONTENT_TYPE"], "application/json; charset=utf-8");

    // A GET after it sees no body and no content type.
    json after = requestJson({"GET", "/_test/request", std::nullopt, std::nullopt, {}});
    EXPECT_EQ(after["input"], "");
    EXPECT_FALSE(after["server"].contains("CONTENT_TYPE"));
}

TEST(PersistentRuntime, FrameworkStaysBootedBetweenRequests)
{
    int first = requestJson({"GET", "/_test/static", std::nullopt, std::nullopt, {}})["count"];
    int second = requestJson({"GET", "/_test/static", std::nullopt, std::nullopt, {}})["count"];
    EXPECT_EQ(second, first + 1);
}

TEST(PersistentRuntime, FailuresGiveOneCleanAnswerAndTheNextRequestWorks)
{
    Reply fatal = get("/_test/fatal");
    EXPECT_NE(fatal.status, 200) << fatal.raw.substr(0, 300);
    EXPECT_EQ(get("/").status, 200);

    Reply partial = get("/_test/partial");
    EXPECT_EQ(partial.status, 500);
    EXPECT_NE(partial.body.find("Persistent dispatch error: failed while streaming"), std::string::npos);
    EXPECT_EQ(partial.raw.find("HTTP/1.1", 1), std::string::npos) << "one status line only";
    EXPECT_EQ(partial.raw.find("half of a body"), std::string::npos);

    Reply split = get("/_test/split");
    EXPECT_EQ(split.status, 200);
    EXPECT_EQ(split.head.find("Injected"), std::string::npos) << split.head;
    EXPECT_EQ(split.body, "ok");
}

TEST(PersistentRuntime, StaleBootIsRebootedOnce)
{
    // The C runtime goes down behind the object's back.
    runtime().executeOnPHPThreadSync([] { persistent_php_shutdown(); });
    ASSERT_TRUE(runtime().isBooted());
    EXPECT_EQ(get("/").status, 200);
    EXPECT_EQ(persistent_php_is_booted(), 1);
}

TEST(PersistentRuntime, ArtisanBeforeBootIsRefusedWithoutTheEngine)
{
    runtime().executeOnPHPThreadSync([] { runtime().shutdown(); });
    EXPECT_EQ(artisan("notes:count"), "Persistent runtime not booted.");
    Reply r = get("/");
    EXPECT_EQ(r.status, 500);
    EXPECT_EQ(r.body, "Persistent runtime not booted.");
    bool booted = false;
    runtime().executeOnPHPThreadSync([&] { booted = runtime().boot(); });
    ASSERT_TRUE(booted);
    EXPECT_NE(artisan("notes:count").find_first_of("0123456789"), std::string::npos);
}

TEST(QueueWorker, WorksAJobThatARequestQueued)
{
    int before = requestJson({"GET", "/_test/pings", std::nullopt, std::nullopt, {}})["count"];
    Reply queued = request(
        {"POST", "/jobs/ping", "tag=worker", std::nullopt, {{"Content-Type", "application/x-www-form-urlencoded"}}});
    ASSERT_LT(queued.status, 400) << queued.raw.substr(0, 400);
    auto &worker = ferro::PHPQueueWorker::shared();
    worker.start();
    worker.start(); // a second start changes nothing
    EXPECT_TRUE(worker.isRunning());
    bool worked = waitFor(
        [&] {
            return requestJson({"GET", "/_test/pings", std::nullopt, std::nullopt, {}})["count"] > before;
        },
        20s);
    EXPECT_TRUE(worked);
    auto started = std::chrono::steady_clock::now();
    worker.stopAndWait(); // cuts the pause short
    EXPECT_LT(std::chrono::steady_clock::now() - started, 2500ms);
    EXPECT_FALSE(worker.isRunning());
    EXPECT_EQ(worker_php_is_booted(), 0);
    EXPECT_TRUE(ferro::queueOutputProcessedJob("  2026 App\\Jobs\\PingJob PROCESSED"));
    EXPECT_FALSE(ferro::queueOutputProcessedJob(""));
}

// Whether a pass ran a job decides between the next pass at once and the
// idle pause: the real pass's output must tell it, and an empty queue's must
// not (a quiet pass printed nothing, so every job was followed by the pause).
TEST(QueueWorker, APassTellsWhetherItRanAJob)
{
    const int before = requestJson({"GET", "/_test/pings", std::nullopt, std::nullopt, {}})["count"];
    for (int i = 0; i < 2; ++i) {
        Reply queued = request(
            {"POST", "/jobs/ping", "tag=pass", std::nullopt, {{"Content-Type", "application/x-www-form-urlencoded"}}});
        ASSERT_LT(queued.status, 400) << queued.raw.substr(0, 400);
    }
    const std::string bootstrap = ferro::bootstrapScriptPath(g_app.string());
    ASSERT_EQ(worker_php_boot(bootstrap.c_str()), 0);
    auto pass = [] {
        ferro::MallocText out(worker_php_artisan(ferro::PHPQueueWorker::passCommand));
        return out ? std::string(out.get()) : std::string();
    };
    const std::string first = pass(), second = pass();
    EXPECT_TRUE(ferro::queueOutputProcessedJob(first)) << first;
    EXPECT_TRUE(ferro::queueOutputProcessedJob(second)) << second;
    std::string idle;
    for (int i = 0; i < 20 && ferro::queueOutputProcessedJob(idle = pass()); ++i) {
        // jobs other tests left
    }
    EXPECT_FALSE(ferro::queueOutputProcessedJob(idle)) << idle;
    worker_php_shutdown();
    EXPECT_GE(requestJson({"GET", "/_test/pings", std::nullopt, std::nullopt, {}})["count"], before + 2);
}

// Runs 'step' on a thread of its own; false when it has not returned within
// the limit, so a lost stop fails the test in place of hanging it.
bool returnsWithin(std::function<void()> step, std::chrono::seconds limit)
{
    auto done = std::make_shared<std::promise<void>>();
    std::future<void> finished = done->get_future();
    std::thread([step = std::move(step), done] {
        step();
        done->set_value();
    }).detach();
    return finished.wait_for(limit) == std::future_status::ready;
}

TEST(QueueWorker, EveryStopEndsTheWorkerRuntimeWhateverItWasDoing)
{
    auto &worker = ferro::PHPQueueWorker::shared();
    const auto booted = [] { return worker_php_is_booted() == 1; };
    struct Case {
        const char *name;
        std::function<void()> steps;
    };
    const std::vector<Case> cases = {
        // Still waiting on the engine context's boot when the stop comes.
        {"stop right after start",
         [&] {
             worker.start();
             worker.stopAndWait();
         }},
        // A stop() that is not waited for must still be waited for by the next stopAndWait.
        {"stop, then stopAndWait",
         [&] {
             worker.start();
             worker.stop();
             worker.stopAndWait();
         }},
        // A start after a bare stop() must not revive the stopped loop beside a new one.
        {"stop, start, stopAndWait",
         [&] {
             worker.start();
             worker.stop();
             worker.start();
             worker.stopAndWait();
         }},
        {"stopAndWait twice",
         [&] {
             worker.start();
             worker.stopAndWait();
             worker.stopAndWait();
         }},
        // Booted and pausing between passes.
        {"stop while pausing",
         [&] {
             worker.start();
             ASSERT_TRUE(waitFor(booted, 30s));
             worker.stopAndWait();
         }},
        {"stop while pausing, after a bare stop",
         [&] {
             worker.start();
             ASSERT_TRUE(waitFor(booted, 30s));
             worker.stop();
             worker.start();
             ASSERT_TRUE(waitFor(booted, 30s));
             worker.stopAndWait();
         }},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        ASSERT_TRUE(returnsWithin(c.steps, 90s)) << "the stop never ended";
        EXPECT_FALSE(worker.isRunning());
        EXPECT_EQ(worker_php_is_booted(), 0) << "the worker runtime outlived its stop";
        // Nothing is left running that could boot the runtime again later.
        std::this_thread::sleep_for(ferro::PHPQueueWorker::sleepIdleMs * 1ms + 500ms);
        EXPECT_EQ(worker_php_is_booted(), 0) << "a stopped loop came back";
    }
}

// The engine's end right after a context began its set-up (the worker and
// the pool started again by a hot reload, the app's end queued behind it):
// the context is refused, or it holds the engine up; it never sets up on an
// engine that ends under it (a crash at the app's end, now and then).
TEST(PersistentRuntime, TheEngineNeverEndsUnderAContextBeingSetUp)
{
    auto &worker = ferro::PHPQueueWorker::shared();
    persistent_php_set_context_wait(0);
    int refused = 0, held = 0;
    // The end comes 0 to 39 ms after the start: before the worker's boot
    // wait, in its context's set-up, after it.
    for (int i = 0; i < 40; ++i) {
        SCOPED_TRACE(i);
        worker.start();
        std::this_thread::sleep_for(std::chrono::milliseconds(i));
        runtime().executeOnPHPThreadSync([] { runtime().shutdown(); });
        (runtime().isBooted() ? held : refused)++;
        worker.stopAndWait();
        EXPECT_EQ(worker_php_is_booted(), 0);
        runtime().executeOnPHPThreadSync([] {
            if (runtime().isBooted()) {
                runtime().shutdown();
            }
        });
        ASSERT_FALSE(runtime().isBooted()) << "no context is left, the engine must end";
        ASSERT_TRUE(ferro::test::bootPersistentRuntime()) << persistent_php_boot_error();
    }
    persistent_php_set_context_wait(30);
    std::printf("(contexts refused %d, engine held up %d)\n", refused, held);
    EXPECT_EQ(get("/").status, 200);
}

TEST(PersistentRuntime, ShutdownIsRefusedWhileAContextIsAlive)
{
    auto &worker = ferro::PHPQueueWorker::shared();
    worker.start();
    ASSERT_TRUE(waitFor([] { return worker_php_is_booted() == 1; }, 15s));
    persistent_php_set_context_wait(1);
    runtime().executeOnPHPThreadSync([] { runtime().shutdown(); });
    persistent_php_set_context_wait(30);
    EXPECT_TRUE(runtime().isBooted());
    EXPECT_EQ(persistent_php_is_booted(), 1);
    EXPECT_EQ(get("/").status, 200) << "the engine is still up and serving";
    worker.stopAndWait();
}

// Task files as the PHP package writes them.
void storeTask(const std::string &id, int sleepMs, const std::string &tag = "")
{
    fs::path folder = g_support / "storage/framework/ferro_async";
    fs::create_directories(folder);
    json task = {{"job", "App\\Async\\RecordRun"},
                 {"payload", {{"sleep_ms", sleepMs}, {"tag", tag.empty() ? id : tag}}}};
    std::ofstream(folder / (ferro::test::asyncTaskFileStem(id) + ".json")) << task.dump();
}

std::optional<json> taskTrace(const std::string &id)
{
    return ferro::test::readJsonFile(g_support / "storage/app" / ("async-" + id + ".json"));
}

TEST(AsyncPool, FourTasksRunAtOnceAndTheFifthWaitsBehindTheFirst)
{
    auto &pool = ferro::AsyncTaskExecutor::shared();
    std::mutex m;
    std::vector<std::pair<std::string, std::string>> events;
    pool.setEventSink([&](const std::string &name, const std::string &payload) {
        std::lock_guard<std::mutex> lock(m);
        events.emplace_back(name, payload);
    });
    pool.start();
    // Accepted while booting: it waits and runs once the pool is up.
    storeTask("early", 0);
    EXPECT_TRUE(pool.dispatch("early"));
    ASSERT_TRUE(waitFor([&] { return pool.isRunning(); }, 60s));
    ASSERT_TRUE(waitFor([] { return taskTrace("early").has_value(); }, 10s));

    std::vector<std::string> ids = {"t1", "t2", "t3", "t4", "t5"};
    // Long enough that four starts land inside one task's run on a busy
    // machine too (the suite runs in parallel).
    for (const auto &id : ids) {
        storeTask(id, 2500);
    }
    // The rotation goes on from where "early" left it: start a fresh round.
    for (const auto &id : ids) {
        ASSERT_TRUE(pool.dispatch(id));
    }
    ASSERT_TRUE(waitFor(
        [&] {
            for (const auto &id : ids) {
                if (!taskTrace(id)) {
                    return false;
                }
            }
            return true;
        },
        30s));
    std::vector<json> traces;
    for (const auto &id : ids) {
        auto t = taskTrace(id);
        ASSERT_TRUE(t) << id;
        traces.push_back(*t);
    }
    // t1..t4 overlap: each started before any of them ended.
    double firstEnd = 1e300;
    for (int i = 0; i < 4; ++i) {
        firstEnd = std::min(firstEnd, traces[i]["ended"].get<double>());
    }
    for (int i = 0; i < 4; ++i) {
        EXPECT_LT(traces[i]["started"].get<double>(), firstEnd) << ids[i];
    }
    // t5 shares a slot with one of them and starts after that one ended.
    EXPECT_GE(traces[4]["started"].get<double>(), firstEnd);
    std::lock_guard<std::mutex> lock(m);
    EXPECT_TRUE(events.empty());
}

TEST(AsyncPool, TimeOutsAreReportedOnceAndAnyIdRunsOnlyItsOwnTask)
{
    auto &pool = ferro::AsyncTaskExecutor::shared();
    ASSERT_TRUE(pool.isRunning());
    std::mutex m;
    std::vector<std::pair<std::string, std::string>> events;
    pool.setEventSink([&](const std::string &name, const std::string &payload) {
        std::lock_guard<std::mutex> lock(m);
        events.emplace_back(name, payload);
    });
    storeTask("slow", 2500);
    storeTask("quick", 0);
    ASSERT_TRUE(pool.dispatch("slow", 1, "Test.TimedOut", "{\"id\":\"slow\"}"));
    ASSERT_TRUE(pool.dispatch("quick", 1, "Test.TimedOut", "{\"id\":\"quick\"}"));
    ASSERT_TRUE(waitFor([] { return taskTrace("slow").has_value(); }, 10s));
    std::this_thread::sleep_for(300ms);
    {
        std::lock_guard<std::mutex> lock(m);
        ASSERT_EQ(events.size(), 1u);
        EXPECT_EQ(events[0].first, "Test.TimedOut");
        EXPECT_EQ(events[0].second, "{\"id\":\"slow\"}");
    }
    // Ids that would add options or break a command line reach the job
    // command as a value of their own and run the task stored under them.
    const std::vector<std::pair<std::string, std::string>> odd = {
        {"", "empty"}, {"a --force", "force"}, {"x;y", "semicolon"}, {"a'b\\c", "quote"}, {"--env=prod", "env"}};
    for (const auto &[id, tag] : odd) {
        storeTask(id, 0, "odd-" + tag);
        EXPECT_TRUE(pool.dispatch(id)) << id;
    }
    for (const auto &[id, tag] : odd) {
        EXPECT_TRUE(waitFor([&] { return taskTrace("odd-" + tag).has_value(); }, 10s)) << id;
    }
    ferro::MallocText out(async_php_run(7, "t1"));
    EXPECT_STREQ(out.get(), "");
    async_php_stop(-1); // does nothing
}

TEST(AsyncPool, StopEndsEverySlotAndLaterTasksAreDropped)
{
    auto &pool = ferro::AsyncTaskExecutor::shared();
    pool.stop();
    EXPECT_FALSE(pool.isRunning());
    EXPECT_FALSE(pool.dispatch("after-stop"));
    pool.stop(); // idle: nothing to do
}

std::string webviewGet(ferro::WebviewPHPRuntime &rt, const std::string &uri, std::optional<std::string> query,
                       std::map<std::string, std::string> headers = {})
{
    std::promise<std::string> reply;
    auto future = reply.get_future();
    rt.dispatch({"GET", uri, std::nullopt, std::move(query), std::move(headers)},
                [&](std::string text) { reply.set_value(std::move(text)); });
    return future.get();
}

TEST(WebviewRuntimes, OwnContextsSurviveAPersistentReboot)
{
    auto a = ferro::WebviewPHPRuntime::create();
    auto b = ferro::WebviewPHPRuntime::create();
    Reply ra = parse(webviewGet(*a, "/_test/request", "p=1", {{"Cookie", "w=1"}, {"x-other", "not carried"}}));
    ASSERT_EQ(ra.status, 200) << ra.raw.substr(0, 300);
    json ja = json::parse(ra.body);
    EXPECT_EQ(ja["server"]["REQUEST_URI"], "/_test/request?p=1");
    EXPECT_EQ(ja["cookie"]["w"], "1");
    EXPECT_FALSE(ja["server"].contains("HTTP_X_OTHER")) << "only the cookie and content type are carried";
    EXPECT_EQ(parse(webviewGet(*b, "/", std::nullopt)).status, 200);

    bool rebooted = false;
    runtime().executeOnPHPThreadSync([&] { rebooted = runtime().reboot(); });
    ASSERT_TRUE(rebooted);
    EXPECT_FALSE(ferro::WebviewPHPRuntime::isRebootingRuntime());
    // Suspended by the reboot, they boot again at their next request.
    EXPECT_EQ(parse(webviewGet(*a, "/", std::nullopt)).status, 200);
    EXPECT_EQ(parse(webviewGet(*b, "/", std::nullopt)).status, 200);

    // Four contexts at most: a fifth runtime answers 503 until a slot frees.
    std::vector<std::shared_ptr<ferro::WebviewPHPRuntime>> more = {ferro::WebviewPHPRuntime::create(),
                                                                   ferro::WebviewPHPRuntime::create()};
    for (auto &rt : more) {
        EXPECT_EQ(parse(webviewGet(*rt, "/", std::nullopt)).status, 200);
    }
    auto fifth = ferro::WebviewPHPRuntime::create();
    Reply refused = parse(webviewGet(*fifth, "/", std::nullopt));
    EXPECT_EQ(refused.status, 503);
    EXPECT_EQ(refused.body, "Webview PHP runtime unavailable.");
    a->release();
    EXPECT_EQ(parse(webviewGet(*a, "/", std::nullopt)).status, 503) << "a released runtime answers 503";
    EXPECT_EQ(parse(webviewGet(*fifth, "/", std::nullopt)).status, 200) << "boots once a slot is free";
    for (auto *rt : {b.get(), more[0].get(), more[1].get(), fifth.get()}) {
        rt->release();
    }
    // Releases are queued on each runtime; wait until every slot is free.
    EXPECT_TRUE(waitFor([] { return embed_live_contexts() == 0; }, 10s));
}

TEST(WebviewRuntimes, CannedAnswersOfTheCLayer)
{
    ferro::MallocText invalid(webview_php_request(9, "GET", "/", "", "", "", ""));
    EXPECT_NE(std::string(invalid.get()).find("Invalid webview runtime handle."), std::string::npos);
    ferro::MallocText notBooted(webview_php_request(3, "GET", "/", "", "", "", ""));
    EXPECT_EQ(std::string(notBooted.get()).rfind("HTTP/1.1 503", 0), 0u);
    ferro::MallocText escaped(webview_escape_php("it's \\"));
    EXPECT_STREQ(escaped.get(), "it\\'s \\\\");
    ferro::MallocText empty(webview_escape_php(nullptr));
    EXPECT_STREQ(empty.get(), "");
}

} // namespace
