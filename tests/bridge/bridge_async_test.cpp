// The asynchronous task functions against the real example app: PHP code
// dispatches tasks through the bridge, the tasks run in the async pool's
// booted app and report back through "AsyncTask.Complete", and the pool's
// time-outs reach PHP as named element events. Tasks in the four slots and
// a PHP thread of the test call the bridge at the same time.
#include <gtest/gtest.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <future>
#include <set>
#include <sstream>
#include <string>
#include <thread>

#include "async_task_file.h"
#include "async_executor.h"
#include "bridge_registration.h"
#include "bridge_test_support.h"
#include "embed_layer.h"
#include "php_engine.h"
#include "app_autoload.h"
#include "example_app.h"
#include "persistent_runtime.h"
#include "persistent_thread.h"

namespace fs = std::filesystem;
using namespace bridgetest;
using namespace std::chrono_literals;

namespace {

// Set once in SetUp, before any test, and left alone after that: the sandbox, the unpacked app in
// it, and the support folder whose storage holds the task and result files.
fs::path g_root, g_app, g_support;
// Kept so that the last test can register the very same echo object again while PHP code is
// calling it.
TestFunctions g_functions;

ferro::PersistentPHPRuntime &runtime() { return ferro::PersistentPHPRuntime::shared(); }

// PHP code in an engine context of its own thread, as a screen's code runs.
std::future<std::string> phpThread(const std::string &code)
{
    // The caller decides about overlap: get() right away makes the call synchronous, while holding
    // the future lets the test thread or a second PHP thread work meanwhile.
    return ferro::test::evalPhpOnOwnThread(code, "bridge_async_test");
}

// A task file as the PHP package writes it.
void storeTask(const std::string &id, const json &payload)
{
    // Has to run before the dispatch that names this id, because the payload travels in this file
    // and not in the call.
    fs::path folder = g_support / "storage/framework/ferro_async";
    fs::create_directories(folder);
    // The stream is a temporary, so the file is flushed and closed at the end of this statement,
    // before a task can look for it. The stem helper turns the id into a file name, which lets an
    // id such as "../../escape" be used.
    std::ofstream(folder / (ferro::test::asyncTaskFileStem(id) + ".json"))
        << json{{"job", "App\\Async\\BridgeProbe"}, {"payload", payload}}.dump();
}

std::optional<json> taskResult(const std::string &id)
{
    // Gives no value while the result cannot be read, so callers poll it until the task has
    // written its outcome.
    return ferro::test::readJsonFile(g_support / "storage/framework/ferro_async" /
                                     (ferro::test::asyncTaskFileStem(id) + ".result.json"));
}

// PHP that collects named events until 'count' arrived or 'seconds' passed,
// as [[event, payload], ...].
std::string collectEvents(int count, int seconds)
{
    // Both limits are checked before a wait, so the loop can overrun 'seconds' by one wait. Events
    // of other types are taken and dropped. The echo stands after the loop, so a run without
    // events still prints [], and whatever comes after 'count' events stays unseen.
    return "$out = []; $end = microtime(true) + " + std::to_string(seconds) +
           ";"
           "while (count($out) < " +
           std::to_string(count) +
           " && microtime(true) < $end) {"
           "  $e = ferrovane_element_wait_event(200);"
           "  if ($e !== null && $e['type'] === 20) $out[] = [$e['event'] ?? '', $e['payload']];"
           "}"
           "echo json_encode($out);";
}

class AppEnvironment : public ::testing::Environment {
public:
    void SetUp() override
    {
        g_root = ferro::test::freshSandbox("ferro-bridge-async");
        g_app = g_root / "Documents/app";
        g_support = g_root / "ApplicationSupport";
        std::string error;
        ASSERT_TRUE(ferro::test::unpackExampleApp({g_app, g_support, g_root}, &error, {"storage/app"})) << error;
        // The probe class must be in place before the autoload dump below, which makes
        // App\Async\BridgeProbe loadable by name.
        fs::copy_file(FERRO_TEST_FIXTURES "/fixtures/BridgeProbe.php", g_app / "app/Async/BridgeProbe.php");
        ASSERT_TRUE(ferro::test::dumpAppAutoload(g_app, &error)) << error;
        ferro::test::pointRuntimeContextAt({g_app, g_support, g_root});
        // As the app object does before any runtime boots.
        g_functions = registerTestFunctions();
        ferro::registerBridgeFunctions();
        ASSERT_TRUE(ferro::test::bootPersistentRuntime()) << persistent_php_boot_error();
        // The pool may not be ready when start() returns, so the loop polls isRunning() for up to
        // a minute before a test may dispatch anything.
        auto &pool = ferro::AsyncTaskExecutor::shared();
        pool.start();
        auto end = std::chrono::steady_clock::now() + 60s;
        while (!pool.isRunning() && std::chrono::steady_clock::now() < end) {
            std::this_thread::sleep_for(50ms);
        }
        ASSERT_TRUE(pool.isRunning());
        // Done once for the whole process; the PHP threads of the tests use the element functions
        // without calling it again.
        ASSERT_EQ(phpThread("echo ferrovane_element_init() ? 'ok' : 'no';").get(), "ok");
    }
    void TearDown() override
    {
        // The pool goes first, then the main runtime on its own thread, and the files last, since
        // both work out of this folder.
        ferro::AsyncTaskExecutor::shared().stop();
        runtime().executeOnPHPThreadSync([] { runtime().shutdown(); });
        fs::remove_all(g_root);
    }
};
// GoogleTest owns the environment and deletes it. The variable is there so that registration
// happens during static initialization, before the tests are run.
const auto *g_env = ::testing::AddGlobalTestEnvironment(new AppEnvironment);

TEST(AsyncTasks, DispatchRunsATaskWhoseCompleteReachesPhp)
{
    storeTask("probe-1", {{"tag", "probe-1"}, {"event", "App\\Events\\TaskDone"}});
    // The reset stands before the dispatch so that it cannot act on this task's event. The bar
    // splits the output: the reply in front, the collected events behind.
    std::string out = phpThread("ferrovane_element_reset();"
                                "echo ferrovane_call('AsyncTask.Dispatch', json_encode(['id' => 'probe-1'])), '|';" +
                                collectEvents(1, 20))
                          .get();
    // The expected reply holds no bar, so the first one found is the separator.
    auto bar = out.find('|');
    ASSERT_NE(bar, std::string::npos) << out;
    EXPECT_EQ(json::parse(out.substr(0, bar)), json({{"success", true}}));
    // Parsing without exceptions gives a discarded value on broken text, which then fails the
    // is_array check and prints the raw output.
    json events = json::parse(out.substr(bar + 1), nullptr, false);
    ASSERT_TRUE(events.is_array() && events.size() == 1) << out;
    EXPECT_EQ(events[0][0], "App\\Events\\TaskDone");
    EXPECT_EQ(events[0][1]["tag"], "probe-1");
    EXPECT_FALSE(events[0][1]["laravel"].get<std::string>().empty()) << "sent from inside the booted app";
    // What the task's own PHP code got back from the bridge.
    auto end = std::chrono::steady_clock::now() + 10s;
    // The event is sent from inside the task, so it can arrive before the result file exists;
    // hence a second wait.
    while (!taskResult("probe-1") && std::chrono::steady_clock::now() < end) {
        std::this_thread::sleep_for(20ms);
    }
    auto result = taskResult("probe-1");
    ASSERT_TRUE(result);
    EXPECT_EQ((*result)["status"], "ok") << result->dump();
    EXPECT_EQ((*result)["result"]["reply"], R"({"success":true})");
}

// Each row dispatches a task that sleeps 2.5 s with its own event names; a
// row whose watchdog is armed sees its time-out event before the task's own.
TEST(AsyncTasks, WatchdogParametersAndTimeOutsReachPhp)
{
    struct Row {
        const char *id;
        json extra; // parameters besides id
        bool timesOut;
    };
    // Spelled out because a bare {} inside an initializer list would become null, not an empty
    // object.
    const json empty = json::object();
    // Together the rows give the arming rule: a positive number as time-out, fractions included,
    // and an object as payload. Text, a negative number, a missing payload or a list leaves the
    // watchdog off, yet the dispatch is accepted and the task still runs.
    std::vector<Row> rows = {
        {"wd-armed", {{"timeout", 1}, {"timeoutEvent", "TO.wd-armed"}, {"timeoutPayload", empty}}, true},
        {"wd-fraction", {{"timeout", 1.9}, {"timeoutEvent", "TO.wd-fraction"}, {"timeoutPayload", {{"k", "v"}}}}, true},
        {"wd-text", {{"timeout", "1"}, {"timeoutEvent", "TO.wd-text"}, {"timeoutPayload", empty}}, false},
        {"wd-no-payload", {{"timeout", 1}, {"timeoutEvent", "TO.wd-no-payload"}}, false},
        {"wd-payload-array", {{"timeout", 1}, {"timeoutEvent", "TO.wd-payload-array"}, {"timeoutPayload", {1}}}, false},
        {"wd-negative", {{"timeout", -1}, {"timeoutEvent", "TO.wd-negative"}, {"timeoutPayload", empty}}, false},
    };
    std::string dispatches;
    // Comes to 8: two armed rows with two events each and four other rows with one.
    int expectedEvents = 0;
    for (const Row &row : rows) {
        // 2500 ms outlasts the time-outs of both armed rows, so their tasks are still asleep when
        // the watchdog fires.
        storeTask(row.id, {{"tag", row.id}, {"event", std::string("Done.") + row.id}, {"sleep_ms", 2500}});
        json params = row.extra;
        params["id"] = row.id;
        // The inner dump makes the JSON parameters, the outer one quotes and escapes them into a
        // PHP double-quoted literal: {"id":"a"} becomes "{\"id\":\"a\"}". PHP expands a dollar
        // sign in such a literal, so the ids and event names here hold none.
        dispatches += "$r = ferrovane_call('AsyncTask.Dispatch', " + json(params.dump()).dump() +
                      ");"
                      "if ($r !== '{\"success\":true}') echo 'refused ', $r, ';';";
        expectedEvents += row.timesOut ? 2 : 1;
    }
    std::string out =
        phpThread("ferrovane_element_reset();" + dispatches + "echo '|';" + collectEvents(expectedEvents, 30)).get();
    auto bar = out.find('|');
    // A refused dispatch prints before the bar, so a bar at position 0 means that the six
    // dispatches were accepted.
    ASSERT_EQ(bar, 0u) << out;
    json events = json::parse(out.substr(1), nullptr, false);
    ASSERT_TRUE(events.is_array()) << out;
    for (const Row &row : rows) {
        SCOPED_TRACE(row.id);
        // Positions in the order of arrival, -1 for not seen; comparing the two later tells which
        // event came first.
        int done = -1, timedOut = -1;
        for (std::size_t i = 0; i < events.size(); ++i) {
            if (events[i][0] == std::string("Done.") + row.id) {
                EXPECT_EQ(done, -1) << "once";
                done = static_cast<int>(i);
            }
            if (events[i][0] == std::string("TO.") + row.id) {
                EXPECT_EQ(timedOut, -1) << "once";
                timedOut = static_cast<int>(i);
                // PHP decodes {} into an empty array and encodes that as [], so an empty payload
                // object comes back as an empty list, while {"k":"v"} comes back unchanged.
                const json expected = row.extra["timeoutPayload"].empty() ? json::array() : row.extra["timeoutPayload"];
                EXPECT_EQ(events[i][1], expected);
            }
        }
        EXPECT_GE(done, 0) << "the task ran to its end: " << out;
        if (row.timesOut) {
            EXPECT_GE(timedOut, 0) << out;
            EXPECT_LT(timedOut, done) << "the time-out comes first and does not stop the task";
        } else {
            EXPECT_EQ(timedOut, -1) << "no watchdog: " << out;
        }
    }
}

TEST(AsyncTasks, DispatchesWithoutATextIdAreRefused)
{
    // A number, a missing key, a list and a null: none of them is converted into a text id.
    std::string out = phpThread("foreach (['{\"id\":7}', '{}', '[\"x\"]', '{\"id\":null}'] as $p) {"
                                "  echo ferrovane_call('AsyncTask.Dispatch', $p), \"\\n\";"
                                "}")
                          .get();
    // Whole texts are compared; "error" stands before "success" because the JSON library keeps
    // object keys sorted.
    EXPECT_EQ(out, "{\"error\":\"missing id\",\"success\":false}\n"
                   "{\"error\":\"missing id\",\"success\":false}\n"
                   "{\"error\":\"missing id\",\"success\":false}\n"
                   "{\"error\":\"missing id\",\"success\":false}\n");
}

// Any text is a task id: quotes, backslashes, spaces and what looks like an
// option reach the job as they are and run no other command.
TEST(AsyncTasks, EveryTextIdRunsItsOwnTask)
{
    const std::vector<std::string> ids = {"x --force", "a;b", "it's \\ \"quoted\"", "../../escape", "", "ünï code"};
    // One id at a time: the next is dispatched after the result of the last has been read.
    for (const auto &id : ids) {
        SCOPED_TRACE(id);
        storeTask(id, {{"tag", id}, {"event", "App\\Events\\TaskDone"}});
        std::string reply =
            phpThread("echo ferrovane_call('AsyncTask.Dispatch', " + json(json{{"id", id}}.dump()).dump() + ");").get();
        EXPECT_EQ(json::parse(reply, nullptr, false), json({{"success", true}})) << reply;
        auto end = std::chrono::steady_clock::now() + 20s;
        while (!taskResult(id) && std::chrono::steady_clock::now() < end) {
            std::this_thread::sleep_for(20ms);
        }
        auto result = taskResult(id);
        ASSERT_TRUE(result);
        EXPECT_EQ((*result)["status"], "ok") << result->dump();
    }
    // Taken as a path, "../../escape" would climb from storage/framework/ferro_async to storage,
    // so a file that left the task folder would lie here.
    EXPECT_FALSE(fs::exists(g_support / "storage/escape.json"));
}

// The four async slots and a PHP thread of the test call the bridge at the
// same time while the registry takes new registrations.
TEST(AsyncTasks, SlotsAndAnotherPhpThreadCallAtOnce)
{
    const std::vector<std::string> ids = {"hammer-0", "hammer-1", "hammer-2", "hammer-3"};
    std::string dispatches;
    for (const auto &id : ids) {
        storeTask(id, {{"mode", "hammer"}, {"tag", id}, {"count", 400}});
        // These ids hold no quotes or backslashes, so plain joining gives valid JSON inside a
        // single-quoted PHP string.
        dispatches += "ferrovane_call('AsyncTask.Dispatch', '{\"id\":\"" + id + "\"}');";
    }
    // Both futures are held without get(), so the two PHP threads, the four tasks and the
    // registering loop below overlap.
    auto collector = phpThread("ferrovane_element_reset();" + dispatches + collectEvents(4, 60));
    auto local = phpThread("$bad = 0;"
                           "for ($i = 0; $i < 400; $i++) {"
                           "  $p = json_encode(['a' => 'local', 'b' => $i]);"
                           "  if (ferrovane_call('Test.Echo', $p) !== $p) $bad++;"
                           "}"
                           "echo $bad;");
    std::string ignored = captureStdout([&] {
        auto &registry = ferro::BridgeFunctionRegistry::shared();
        for (int i = 0; i < 200; ++i) {
            // Replacing the echo with itself must not disturb a call under way; the local thread
            // counts each reply that differs from what it sent.
            registry.registerFunction("Test.Echo", g_functions.echo);
            // i % 7 cycles through Test.Late0 to Test.Late6: the first seven rounds add names, and
            // from i = 7 on the rounds replace them.
            registry.registerFunction("Test.Late" + std::to_string(i % 7),
                                      std::make_shared<TestFunction>([](const json &) { return json::object(); }));
            std::this_thread::sleep_for(1ms);
        }
        // Waiting inside the capture keeps both PHP threads' output in it; stdout is given back
        // after they have finished.
        collector.wait();
        local.wait();
    });
    EXPECT_EQ(local.get(), "0");
    json events = json::parse(collector.get(), nullptr, false);
    ASSERT_TRUE(events.is_array() && events.size() == 4) << events.dump();
    // A set, so a task that reported twice would leave three tags from four events and fail the
    // comparison at the end.
    std::set<std::string> tags;
    for (const auto &e : events) {
        EXPECT_EQ(e[0], "App\\Events\\Hammered");
        EXPECT_EQ(e[1]["bad"], 0) << e.dump();
        tags.insert(e[1]["tag"].get<std::string>());
    }
    EXPECT_EQ(tags, std::set<std::string>(ids.begin(), ids.end()));
}

} // namespace
