// The bridge from real PHP code in the embedded engine: ferrovane_call and
// ferrovane_can of the extension into the registry, the events the app sends
// arriving at ferrovane_element_wait_event, the window background set from
// PHP, and several PHP threads calling at once.
#include <gtest/gtest.h>

#include <glib.h>

#include <chrono>
#include <future>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "async_functions.h"
#include "bridge_registration.h"
#include "bridge_test_support.h"
#include "embed_layer.h"
#include "laravel_bridge.h"
#include "main_loop.h"
#include "php_engine.h"
#include "window_background.h"

using namespace bridgetest;

namespace {

// Runs the code in the embedded engine and hands back what it echoed, so each test phrases its PHP
// side as an echo of the values it wants to compare.
std::string php(const std::string &code) { return ferro::test::evalPhp(code, "bridge_test"); }

// Base64 text has no quotes, backslashes or dollar signs, so it can stand in a single-quoted PHP
// literal without escaping. That lets a test pass broken UTF-8 and JSON full of quotes to the
// extension byte for byte.
std::string base64(const std::string &bytes)
{
    gchar *encoded = g_base64_encode(reinterpret_cast<const guchar *>(bytes.data()), bytes.size());
    std::string out(encoded);
    // GLib allocated the text, so it goes back through g_free, after the copy into the string
    // above.
    g_free(encoded);
    return out;
}

// A PHP string literal holding exactly these bytes.
std::string phpString(const std::string &bytes) { return "base64_decode('" + base64(bytes) + "')"; }

// What ferrovane_call returns to PHP: the reply text, or nullopt for null.
std::optional<std::string> phpCall(const std::string &name, const std::string &params)
{
    // The leading S or T keeps the PHP types apart. Without it a reply that is the text "<null>"
    // would look like a real null, and a number or boolean like a string.
    std::string out = php("$r = ferrovane_call(" + phpString(name) + ", " + phpString(params) +
                          ");"
                          "echo $r === null ? '<null>' : (is_string($r) ? 'S' . $r : 'T' . gettype($r));");
    if (out == "<null>") {
        return std::nullopt;
    }
    EXPECT_EQ(out.substr(0, 1), "S") << out;
    return out.substr(1);
}

// The next element event as PHP receives it, without its timestamp.
std::string takeEvent(int timeoutMs = 0)
{
    // The timestamp is dropped because it changes from run to run. With the default timeout of 0
    // the helper also serves to show that the queue is empty, which it reports as "none".
    return php("$e = ferrovane_element_wait_event(" + std::to_string(timeoutMs) +
               ");"
               "if ($e === null) { echo 'none'; return; }"
               "unset($e['timestamp']);"
               "echo json_encode($e, JSON_UNESCAPED_UNICODE | JSON_UNESCAPED_SLASHES);");
}

using ferro::test::drainMainContext;

json errorReply(const std::string &code, const std::string &message)
{
    // data is an empty object and not null or an array; the comparison with the parsed reply
    // depends on that difference.
    return json{{"status", "error"}, {"code", code}, {"message", message}, {"data", json::object()}};
}

// Empty until Engine::SetUp fills it, so it may be used inside test bodies but not during static
// initialisation. Tests read the run counters of the registered functions through it.
TestFunctions g_functions;

// Starts one PHP engine for the whole test program and stops it after the last test. The engine
// comes first because the element queue is initialised by PHP code that needs it, and the
// registered functions and that queue are then shared by all tests here.
class Engine : public ::testing::Environment {
public:
    void SetUp() override
    {
        // A fatal failure in a global SetUp makes GoogleTest skip the tests, so none of them runs
        // PHP against an engine that did not start.
        ASSERT_EQ(test_engine_start(), 0);
        g_functions = registerTestFunctions();
        ferro::registerBridgeFunctions();
        ASSERT_EQ(php("echo ferrovane_element_init() ? 'ok' : 'no';"), "ok");
    }
    void TearDown() override { test_engine_stop(); }
};
// Runs while static variables are set up, before RUN_ALL_TESTS, which is when environments have to
// be known. GoogleTest takes ownership and deletes the object.
const auto *g_env = ::testing::AddGlobalTestEnvironment(new Engine);

// Empties the event queue before each test, so that a test can expect exactly the events it
// caused.
class Events : public ::testing::Test {
protected:
    void SetUp() override
    {
        // The order matters: a task still waiting on the main queue may push an event when it
        // runs. Drained after the reset, it would leave that event in the fresh queue.
        drainMainContext();
        php("ferrovane_element_reset();");
    }
};

TEST(PhpCall, RepliesAsPhpSeesThem)
{
    // Each row gives the reply as PHP sees it and how often Test.Echo ran, so a rejected call must
    // also prove that it never got as far as the function.
    struct Case {
        const char *name;
        std::string params;
        std::optional<json> reply; // nullopt: PHP gets null
        int echoRuns;              // runs of Test.Echo
        bool prefixOnly = false;   // INVALID_JSON: the parser's text follows
    };
    const json invalid = errorReply("INVALID_JSON", "Failed to parse parameters JSON: ");
    // An empty text counts as no parameters, while a single blank is a parse error. The name is
    // looked up before the parameters are parsed, so Nope.Nothing with the broken "{" gives null
    // and not INVALID_JSON. In "\xc3\x28" the first byte opens a two-byte character that the
    // second does not continue, which makes the UTF-8 invalid.
    std::vector<Case> cases = {
        {"Test.Echo", R"({"a":1,"b":[true,null],"c":"ü"})", json{{"a", 1}, {"b", {true, nullptr}}, {"c", "ü"}}, 1},
        {"Test.Echo", "", json::object(), 1},
        {"Test.Echo", "[1]", json::object(), 1},
        {"Test.Echo", " ", invalid, 0, true},
        {"Test.Echo", "5", invalid, 0, true},
        {"Test.Echo", "\"x\"", invalid, 0, true},
        {"Test.Echo", "{\"a\":[1,", invalid, 0, true},
        {"Test.Echo", "{\"s\":\"\xc3\x28\"}", invalid, 0, true},
        {"Nope.Nothing", "{", std::nullopt, 0},
        {"test.echo", "{}", std::nullopt, 0},
        {"ferro_root_stack", "{}", std::nullopt, 0},
        {"Test.Fail", R"({"kind":"invalidParameters"})", errorReply("INVALID_PARAMETERS", "Invalid parameters: why"),
         0},
        {"Test.Fail", R"({"kind":"executionFailed"})", errorReply("EXECUTION_FAILED", "Function execution failed: why"),
         0},
        {"Test.Fail", R"({"kind":"permissionRequired"})", errorReply("PERMISSION_REQUIRED", "Permission required: why"),
         0},
        {"Test.Fail", R"({"kind":"unknownError"})", errorReply("UNKNOWN_ERROR", "Unknown error: why"), 0},
        {"Test.Throw", "{}", errorReply("UNKNOWN_ERROR", "Unexpected error: boom"), 0},
        {"Test.NaN", "{}", errorReply("SERIALIZATION_ERROR", "Failed to serialize response to JSON"), 0},
        {"Test.BadUtf8", "{}", errorReply("SERIALIZATION_ERROR", "Failed to serialize response to JSON"), 0},
        // The process is still serving after those: the next call works.
        {"Test.Empty", "{}", json::object(), 0},
        // The real functions of this bridge, with what they answer here (no pool is running).
        {"AsyncTask.Dispatch", R"({"id":"t1"})", json{{"success", false}, {"error", "task not accepted"}}, 0},
        {"AsyncTask.Dispatch", R"({"id":5})", json{{"success", false}, {"error", "missing id"}}, 0},
        {"AsyncTask.Dispatch", "{}", json{{"success", false}, {"error", "missing id"}}, 0},
        {"AsyncTask.Complete", R"({"payload":{}})", json{{"success", false}, {"error", "missing event"}}, 0},
        {"UI.SetBackground", R"({"color":"#12345"})", json{{"success", false}, {"error", "Invalid color"}}, 0},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(std::string(c.name) + " " + c.params);
        // The counter runs on through the whole program, so a row is judged by the difference and
        // not by the total.
        int before = g_functions.echo->runs;
        std::optional<std::string> reply = phpCall(c.name, c.params);
        EXPECT_EQ(g_functions.echo->runs - before, c.echoRuns);
        if (!c.reply) {
            // The streamed part is evaluated just when the check fails, that is when a reply is
            // there, so the dereference does not meet an empty optional.
            EXPECT_FALSE(reply) << *reply;
            continue;
        }
        ASSERT_TRUE(reply);
        // The last argument turns exceptions off: broken JSON comes back as a discarded value, and
        // the next line can fail with the raw text.
        json got = json::parse(*reply, nullptr, false);
        ASSERT_FALSE(got.is_discarded()) << *reply;
        if (c.prefixOnly) {
            EXPECT_EQ(got["code"], "INVALID_JSON");
            EXPECT_EQ(got["status"], "error");
            EXPECT_EQ(got["data"], json::object());
            // rfind with position 0 can match at the start alone, which makes this a "starts with"
            // test. The parser's own words after it are left open.
            EXPECT_EQ(got["message"].get<std::string>().rfind("Failed to parse parameters JSON: ", 0), 0u) << *reply;
        } else {
            EXPECT_EQ(got, *c.reply) << *reply;
        }
    }
    // Compared as text, because an empty result must reach PHP as "{}" and not as "[]" or null.
    EXPECT_EQ(*phpCall("Test.Empty", ""), "{}");
    // The error object decodes in PHP with the four keys and data as an object.
    EXPECT_EQ(php("$r = json_decode(ferrovane_call('Test.Fail', '{\"kind\":\"permissionDenied\"}'));"
                  "$k = array_keys((array)$r); sort($k);"
                  "echo implode(',', $k), ' ', get_class($r->data), ' ', $r->message;"),
              "code,data,message,status stdClass Permission denied: why");
}

TEST(PhpCall, CanAnswersForRegisteredNamesOnly)
{
    // var_export prints a real boolean as true or false, while an integer would show as 1 or 0, so
    // the return type is checked along with the answer. Names match exactly, case included.
    std::string out = php("foreach (['Test.Echo', 'AsyncTask.Dispatch', 'AsyncTask.Complete', 'UI.SetBackground',"
                          "          'Test.echo', 'Nope', '', 'bottom_bar', 'ferro_root_tabs'] as $n) {"
                          "  echo $n, '=', var_export(ferrovane_can($n), true), ';';"
                          "}");
    EXPECT_EQ(out, "Test.Echo=true;AsyncTask.Dispatch=true;AsyncTask.Complete=true;UI.SetBackground=true;"
                   "Test.echo=false;Nope=false;=false;bottom_bar=false;ferro_root_tabs=false;");
}

TEST_F(Events, CompleteFromPhpReachesTheQueue)
{
    EXPECT_EQ(*phpCall("AsyncTask.Complete", R"({"event":"App\\Events\\Done","payload":{"n":1,"t":"ä"}})"),
              R"({"success":true})");
    // Compared as parsed JSON, so the order of keys does not matter. The double backslashes are
    // JSON escapes: the event name holds single ones.
    EXPECT_EQ(json::parse(takeEvent()),
              json::parse(
                  R"({"type":20,"callback_id":0,"node_id":0,"event":"App\\Events\\Done","payload":{"n":1,"t":"ä"}})"));
    // No payload, or one that is not an object: "{}".
    phpCall("AsyncTask.Complete", R"({"event":"A"})");
    phpCall("AsyncTask.Complete", R"({"event":"B","payload":[1,2]})");
    // PHP holds the payload as an array, and an empty array encodes as "[]", so this is how an
    // empty object looks from here. The names also show that events leave the queue in the order
    // they came.
    EXPECT_EQ(php("$a = ferrovane_element_wait_event(0); $b = ferrovane_element_wait_event(0);"
                  "echo $a['event'], json_encode($a['payload']), $b['event'], json_encode($b['payload']);"),
              "A[]B[]");
    EXPECT_EQ(takeEvent(), "none");
}

TEST_F(Events, DefaultDeliveryKeepsNullMembersAndFallsBackToAnEmptyObject)
{
    auto &bridge = ferro::LaravelBridge::shared();
    // The bridge is one shared object and another test switches its delivery, so the wanted one is
    // set here and does not depend on test order.
    bridge.localSend = &ferro::LaravelBridge::defaultDelivery;
    ASSERT_TRUE(bridge.send);
    bridge.send("Ferro\\Mobile\\Events\\Alert\\ButtonPressed", json{{"index", 1}, {"label", "OK"}, {"id", nullptr}});
    EXPECT_EQ(
        json::parse(takeEvent()),
        json::parse(
            R"({"type":20,"callback_id":0,"node_id":0,"event":"Ferro\\Mobile\\Events\\Alert\\ButtonPressed","payload":{"index":1,"label":"OK","id":null}})"));
    bridge.send("Ferro\\Mobile\\Events\\Motion\\ShakeDetected", json::object());
    // A lone 0xff byte is not UTF-8, so this payload cannot be written as JSON. The event must
    // arrive all the same, with an empty payload.
    bridge.send("Bad.Payload", json{{"s", std::string("\xff")}});
    EXPECT_EQ(
        php("$a = ferrovane_element_wait_event(0); $b = ferrovane_element_wait_event(0);"
            "echo $a['event'], ' ', json_encode($a['payload']), ' ', $b['event'], ' ', json_encode($b['payload']);"),
        "Ferro\\Mobile\\Events\\Motion\\ShakeDetected [] Bad.Payload []");
    EXPECT_EQ(takeEvent(), "none") << "each event arrives exactly once";
}

// A page host that is gone, or has no web view, never swallows an event.
class NoWebView : public ferro::PageEventSink {
public:
    bool runPageScript(const std::string &) override
    {
        asked++;
        // False tells the bridge that no page took the script, so the event still has to go to
        // PHP.
        return false;
    }
    int asked = 0;
};

TEST_F(Events, WebViewDeliveryStillReachesPhpWithoutAPage)
{
    auto &bridge = ferro::LaravelBridge::shared();
    auto page = std::make_shared<NoWebView>();
    bridge.useWebViewDelivery(page);
    bridge.send("Ferro\\Mobile\\Events\\System\\AppearanceChanged", json{{"mode", "dark"}});
    EXPECT_EQ(takeEvent(), "none") << "delivered in a main-queue task of its own";
    drainMainContext();
    // One event asks the page once. Asking again, or not at all, would point to a delivery path
    // that repeats or skips the page.
    EXPECT_EQ(page->asked, 1);
    EXPECT_EQ(
        json::parse(takeEvent()),
        json::parse(
            R"({"type":20,"callback_id":0,"node_id":0,"event":"Ferro\\Mobile\\Events\\System\\AppearanceChanged","payload":{"mode":"dark"}})"));

    page.reset(); // the holder is gone
    bridge.send("Gone.Page", json{{"x", nullptr}});
    bridge.send("Gone.Bad", json{{"s", std::string("\xfe")}});
    drainMainContext();
    // Here the payload has a member, so PHP encodes it as an object and the null survives, while
    // the one with invalid UTF-8 falls back to empty.
    EXPECT_EQ(php("$a = ferrovane_element_wait_event(0); $b = ferrovane_element_wait_event(0);"
                  "echo $a['event'], json_encode($a['payload']), $b['event'], json_encode($b['payload']);"),
              "Gone.Page{\"x\":null}Gone.Bad[]");
    EXPECT_EQ(takeEvent(), "none");
    // Put back because the bridge outlives this test and would otherwise go on with the web view
    // delivery.
    bridge.localSend = &ferro::LaravelBridge::defaultDelivery;
}

TEST_F(Events, SetBackgroundFromPhpIsAppliedOnTheMainQueueInOrder)
{
    auto &state = ferro::WindowBackgroundState::shared().color;
    std::vector<std::optional<uint32_t>> seen;
    // The observer writes to a local vector by reference, so it has to be removed with the token
    // before this function ends.
    auto token = state.observe([&](const std::optional<uint32_t> &c, const ferro::Animation &) { seen.push_back(c); });
    // Null, a number and an empty text all succeed and clear the colour, while a text of blanks is
    // refused. Leaving out a value and giving a bad one are thus told apart.
    struct {
        const char *params;
        bool success;
    } calls[] = {
        {R"({"color":"#FF0000"})", true}, {R"({"color":"  #80ff0000\n"})", true},
        {R"({"color":"FF0000"})", false}, {R"({"color":"   "})", false},
        {R"({"color":null})", true},      {R"({"color":"#0f0"})", true},
        {R"({"color":7})", true},         {R"({"color":""})", true},
    };
    for (const auto &c : calls) {
        json reply = json::parse(*phpCall("UI.SetBackground", c.params));
        const json expected = c.success ? json{{"success", true}}
                                        : json{{"success", false}, {"error", "Invalid color"}};
        EXPECT_EQ(reply, expected) << c.params;
    }
    EXPECT_TRUE(seen.empty()) << "the reply comes before the change is applied";
    drainMainContext();
    state.unobserve(token);
    using C = std::optional<uint32_t>;
    // Six entries for the six accepted calls, in call order. "#0f0" doubles its digits to 00FF00
    // and gets full alpha, so it reads 0xFF00FF00. The last two are both empty, which shows that
    // observers hear of a set that changes nothing.
    EXPECT_EQ(seen, (std::vector<C>{0xFFFF0000u, 0x80FF0000u, std::nullopt, 0xFF00FF00u, std::nullopt, std::nullopt}));
    EXPECT_EQ(state.get(), std::nullopt);
}

// Several PHP threads call at once while the registry changes under them.
TEST(PhpCall, ConcurrentPhpThreads)
{
    constexpr int kThreads = 4;
    std::atomic<bool> stop{false};
    std::vector<std::future<std::string>> results;
    for (int t = 0; t < kThreads; ++t) {
        // The async policy forces a thread for each task. Under the default policy a task might be
        // put off until it is waited for and then run on the waiting thread, with no overlap at
        // all.
        results.push_back(std::async(std::launch::async, [t] {
            // Each thread needs a PHP context of its own before it can run code, and gives it back
            // on the same thread below.
            if (worker_embed_init() != 0) {
                return std::string("no context");
            }
            // The texts can be compared exactly because both sides write compact JSON and "a"
            // comes before "b": the C++ library sorts keys, PHP keeps the order given. The thread
            // number and counter make each request distinct, so a reply meant for another thread
            // counts as bad.
            std::string out = php("$bad = 0;"
                                  "for ($i = 0; $i < 400; $i++) {"
                                  "  $p = json_encode(['a' => " +
                                  std::to_string(t) +
                                  ", 'b' => $i]);"
                                  "  if (ferrovane_call('Test.Echo', $p) !== $p) $bad++;"
                                  "  if (!ferrovane_can('Test.Echo')) $bad++;"
                                  "  if (ferrovane_call('Test.Missing', $p) !== null) $bad++;"
                                  "}"
                                  "echo 'bad=', $bad;");
            worker_embed_shutdown();
            return out;
        }));
    }
    std::string ignored = captureStdout([&] {
        auto &registry = ferro::BridgeFunctionRegistry::shared();
        for (int i = 0; i < 200; ++i) {
            // The same object is registered again, so a call that meets the replacement gets an
            // echo whether it finds the old entry or the new one.
            registry.registerFunction("Test.Echo", g_functions.echo);
            registry.registerFunction("Test.Other" + std::to_string(i % 10),
                                      std::make_shared<TestFunction>([](const json &) { return json::object(); }));
        }
        for (auto &r : results) {
            // Waiting happens inside the capture so that the threads' log lines fall into it too.
            // wait() leaves the result in place; get() can be called just once and is kept for the
            // check below.
            r.wait();
        }
    });
    for (auto &r : results) {
        EXPECT_EQ(r.get(), "bad=0");
    }
}

} // namespace
