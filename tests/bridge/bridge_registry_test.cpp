// The registry and the C entry points on their own: every row of the
// failure table, the log lines, replacement of a name, concurrent callers,
// and the small pure pieces (colour parser, plugin hooks, registration table).
#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>
#include <optional>
#include <thread>
#include <vector>

#include "bridge_registration.h"
#include "bridge_test_support.h"
#include "malloc_text.h"
#include "plugin_registry.h"
#include "toolkit_functions.h"
#include "window_background.h"

using namespace bridgetest;

namespace {

// Registers the test functions on first use and returns the same set afterwards, so a test works
// when run alone and the run counters keep belonging to the registered objects.
TestFunctions &functions()
{
    static TestFunctions t = registerTestFunctions();
    return t;
}

json errorReply(const std::string &code, const std::string &message)
{
    return json{{"status", "error"}, {"code", code}, {"message", message}, {"data", json::object()}};
}

// The depth counts the outer object too: nested(3) is {"a":[[]]}, one object and two arrays. It
// must be at least 2, since 1 would leave "a" without a value and 0 would ask for a negative
// repeat count.
std::string nested(int depth) { return "{\"a\":" + std::string(depth - 1, '[') + std::string(depth - 1, ']') + "}"; }

// Keeps a NULL reply apart from an empty text, which a bare string could not do.
struct Reply {
    bool null = true;
    std::string text;
};

Reply call(const char *name, const char *params)
{
    Reply r;
    // The wrapper holds the returned C string during this call, so the text is copied into the
    // reply before the function returns.
    ferro::MallocText out(FerrovaneCall(name, params));
    if (out) {
        r.null = false;
        r.text = out.get();
    }
    return r;
}

TEST(FerrovaneCall, FailureTable)
{
    TestFunctions &t = functions();
    // A row states the reply, whether a function body was entered, and a log line. The middle one
    // separates failures before the call, such as bad JSON, from those after it, such as a result
    // that cannot be written.
    struct Case {
        const char *label;
        const char *name;
        std::optional<std::string> params; // nullopt: a NULL pointer
        std::optional<json> reply;         // nullopt: a NULL reply
        bool ran;
        const char *logged = ""; // a line the call writes
        bool prefixOnly = false; // compare the message's start only
    };
    // The two sides of the nesting limit: 512 levels must still go through and come back whole,
    // 513 must be refused before the function runs.
    const std::string deepOk = nested(512), deepBad = nested(513);
    const json invalid = errorReply("INVALID_JSON", "Failed to parse parameters JSON: ");
    const json unserializable = errorReply("SERIALIZATION_ERROR", "Failed to serialize response to JSON");
    // The rows also fix the order of the checks: a missing name comes first, then an unknown one,
    // and the parameters are parsed last, so "Nope" with broken JSON is reported as not found. An
    // unknown name gives NULL, while a known function that raises functionNotFound itself gives an
    // error object.
    std::vector<Case> cases = {
        {"name NULL", nullptr, "{}", std::nullopt, false, "❌ FerrovaneCall: Missing function name"},
        {"unknown name, bad params", "Nope", "{not json", std::nullopt, false,
         "❌ FerrovaneCall: Function 'Nope' not found"},
        {"case variant", "test.echo", "{}", std::nullopt, false, "❌ FerrovaneCall: Function 'test.echo' not found"},
        {"NULL params", "Test.Echo", std::nullopt, json::object(), true, "✅ FerrovaneCall('Test.Echo') succeeded"},
        {"empty params", "Test.Echo", "", json::object(), true, "🚀 FerrovaneCall('Test.Echo') with parameters: {}"},
        {"array params", "Test.Echo", "[1,{\"a\":2}]", json::object(), true},
        {"object", "Test.Echo", R"({"a":[1,{"b":null}],"c":"é","d":-2.5,"e":true})",
         json{{"a", {1, {{"b", nullptr}}}}, {"c", "é"}, {"d", -2.5}, {"e", true}}, true},
        {"512 levels", "Test.Echo", deepOk, json::parse(deepOk), true},
        {"one blank", "Test.Echo", " ", invalid, false, "", true},
        {"bare number", "Test.Echo", "5", invalid, false, "", true},
        {"bare string", "Test.Echo", "\"x\"", invalid, false, "", true},
        {"bare null", "Test.Echo", "null", invalid, false, "", true},
        {"truncated", "Test.Echo", "{\"a\":", invalid, false, "", true},
        {"trailing text", "Test.Echo", "{} x", invalid, false, "", true},
        {"invalid UTF-8", "Test.Echo", "{\"s\":\"\xff\"}", invalid, false, "", true},
        {"513 levels", "Test.Echo", deepBad, invalid, false, "", true},
        {"empty result", "Test.Empty", "{}", json::object(), true},
        {"functionNotFound", "Test.Fail", R"({"kind":"functionNotFound"})",
         errorReply("FUNCTION_NOT_FOUND", "Function 'why' not found in bridge registry"), true,
         "⚠️ FerrovaneCall('Test.Fail') failed: Function 'why' not found in bridge registry"},
        {"invalidParameters", "Test.Fail", R"({"kind":"invalidParameters"})",
         errorReply("INVALID_PARAMETERS", "Invalid parameters: why"), true},
        {"executionFailed", "Test.Fail", R"({"kind":"executionFailed"})",
         errorReply("EXECUTION_FAILED", "Function execution failed: why"), true},
        {"permissionDenied", "Test.Fail", R"({"kind":"permissionDenied"})",
         errorReply("PERMISSION_DENIED", "Permission denied: why"), true},
        {"permissionRequired", "Test.Fail", R"({"kind":"permissionRequired"})",
         errorReply("PERMISSION_REQUIRED", "Permission required: why"), true},
        {"unknownError", "Test.Fail", R"({"kind":"unknownError"})", errorReply("UNKNOWN_ERROR", "Unknown error: why"),
         true},
        {"std exception", "Test.Throw", "{}", errorReply("UNKNOWN_ERROR", "Unexpected error: boom"), true,
         "❌ FerrovaneCall('Test.Throw') unexpected error: boom"},
        {"other exception", "Test.ThrowInt", "{}", errorReply("UNKNOWN_ERROR", "Unexpected error: unknown"), true},
        {"NaN in result", "Test.NaN", "{}", unserializable, true, "❌ Failed to serialize bridge response: "},
        {"infinity in result", "Test.Inf", "{}", unserializable, true},
        {"bad UTF-8 in result", "Test.BadUtf8", "{}", unserializable, true, "❌ Failed to serialize bridge response: "},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.label);
        // Counts are taken for all eight test functions, not just the one named. The sum of the
        // differences is 1 when one body ran once, so a wrong function running in a row that
        // expects none is noticed as well.
        std::vector<std::pair<std::shared_ptr<TestFunction>, int>> before;
        for (auto &f : {t.echo, t.empty, t.fail, t.thrown, t.thrownInt, t.nan, t.inf, t.badUtf8}) {
            before.emplace_back(f, f->runs.load());
        }
        Reply reply;
        // An absent params becomes a real NULL pointer, which is a different input from the
        // pointer to an empty text in the next row.
        std::string log = captureStdout([&] { reply = call(c.name, c.params ? c.params->c_str() : nullptr); });
        int runs = 0;
        for (auto &[f, n] : before) {
            runs += f->runs.load() - n;
        }
        EXPECT_EQ(runs, c.ran ? 1 : 0);
        if (!c.reply) {
            EXPECT_TRUE(reply.null) << reply.text;
        } else {
            ASSERT_FALSE(reply.null);
            json got = json::parse(reply.text, nullptr, false);
            ASSERT_FALSE(got.is_discarded()) << reply.text;
            // Writing the parsed reply again without indentation must give the same bytes. This
            // rules out extra blanks and also fixes the sorted key order.
            EXPECT_EQ(reply.text, got.dump()) << "compact JSON";
            if (c.prefixOnly) {
                EXPECT_EQ(got.size(), 4u) << reply.text;
                EXPECT_EQ(got["status"], (*c.reply)["status"]);
                EXPECT_EQ(got["code"], (*c.reply)["code"]);
                EXPECT_EQ(got["data"], json::object());
                std::string prefix = (*c.reply)["message"];
                std::string message = got.value("message", "");
                EXPECT_EQ(message.rfind(prefix, 0), 0u) << message;
                // Strictly longer: the fixed prefix alone would tell the caller nothing about what
                // was wrong with the JSON.
                EXPECT_GT(message.size(), prefix.size()) << "the parser's description follows";
            } else {
                EXPECT_EQ(got, *c.reply);
            }
        }
        EXPECT_TRUE(contains(log, c.logged)) << log;
        // The rocket line announces a call that is about to run, so it must be missing when the
        // request was turned away earlier.
        if (!c.ran) {
            EXPECT_FALSE(contains(log, "🚀")) << log;
        }
        // The key "code" marks the error replies of this table, since no successful row uses it.
        // Such a reply must not be logged as a success as well.
        if (c.reply && (*c.reply).contains("code")) {
            EXPECT_FALSE(contains(log, "✅")) << log;
        }
    }
    // An empty result is exactly "{}".
    EXPECT_EQ(call("Test.Empty", nullptr).text, "{}");
}

TEST(FerrovaneCall, ReRegistrationReplacesAndCanAnswersExactly)
{
    // Makes sure that the shared test functions are registered, even when this test runs on its
    // own.
    functions();
    auto first = std::make_shared<TestFunction>([](const json &) { return json{{"who", 1}}; });
    auto second = std::make_shared<TestFunction>([](const json &) { return json{{"who", 2}}; });
    auto &registry = ferro::BridgeFunctionRegistry::shared();
    std::string log = captureStdout([&] {
        registry.registerFunction("Test.Twice", first);
        registry.registerFunction("Test.Twice", second);
    });
    // Both registrations write the same line, one after the other, so replacing a name is neither
    // silent nor announced in another way.
    EXPECT_TRUE(contains(log, "🔌 Registered bridge function: Test.Twice\n🔌 Registered bridge function: Test.Twice\n"));
    EXPECT_EQ(call("Test.Twice", "{}").text, R"({"who":2})");
    // The replaced function must not have run at all; a registry that kept both and called them in
    // turn would give the right reply and still fail here.
    EXPECT_EQ(first->runs, 0);

    // The last three rows miss the registered name by case, by a trailing blank and by being
    // empty, so a lookup that trims or folds case would fail.
    struct CanCase {
        const char *name;
        int32_t answer;
        const char *logged;
    } cases[] = {
        {"Test.Twice", 1, "🔍 FerrovaneCan('Test.Twice'): YES"},
        {"Test.twice", 0, "🔍 FerrovaneCan('Test.twice'): NO"},
        {"Test.Twice ", 0, "🔍 FerrovaneCan('Test.Twice '): NO"},
        {"", 0, "🔍 FerrovaneCan(''): NO"},
    };
    for (const auto &c : cases) {
        // Starts at a value that is neither of the two answers, so a call that did not take place
        // cannot pass for a NO.
        int32_t answer = -1;
        std::string out = captureStdout([&] { answer = FerrovaneCan(c.name); });
        EXPECT_EQ(answer, c.answer) << c.name;
        EXPECT_TRUE(contains(out, c.logged)) << out;
    }
    std::string none = captureStdout([] { EXPECT_EQ(FerrovaneCan(nullptr), 0); });
    EXPECT_EQ(none, "") << "NULL is answered without a log line";
}

// Callers on many threads while names are registered and replaced: every
// reply is the caller's own, and no call ever sees a missing name. Run
// under ThreadSanitizer too.
TEST(FerrovaneCall, ConcurrentCallersAndRegistrations)
{
    functions();
    auto &registry = ferro::BridgeFunctionRegistry::shared();
    // Registered before the threads start, so from the first call on the name exists and a NULL
    // reply can be counted as an error.
    registry.registerFunction("Test.Swap", std::make_shared<TestFunction>([](const json &p) { return p; }));
    std::atomic<bool> stop{false};
    std::atomic<int> bad{0};
    std::string ignored = captureStdout([&] {
        std::thread writer([&] {
            for (int i = 0; i < 300; ++i) {
                // Each replacement behaves like the one before it, so callers can check their
                // replies without knowing which of the 300 objects served them. The other name
                // grows the registry in the same loop, so entries are added as well as replaced.
                registry.registerFunction("Test.Swap", std::make_shared<TestFunction>([](const json &p) { return p; }));
                registry.registerFunction("Test.New" + std::to_string(i),
                                          std::make_shared<TestFunction>([](const json &) { return json::object(); }));
            }
            stop = true;
        });
        std::vector<std::thread> callers;
        for (int t = 0; t < 6; ++t) {
            callers.emplace_back([&, t] {
                // Goes on while the writer is busy and for at least 200 rounds, so there is real
                // work even if the writer finishes before this thread gets going.
                for (int i = 0; !stop || i < 200; ++i) {
                    // Thread number and counter make each request unique, for example
                    // {"i":7,"t":2}. The keys come out sorted both here and in the reply, so the
                    // echo must match byte for byte.
                    std::string params = json{{"t", t}, {"i", i}}.dump();
                    ferro::MallocText out(FerrovaneCall("Test.Swap", params.c_str()));
                    if (!out || params != out.get()) {
                        bad++;
                    }
                    // This name is not touched by the writer, so it must stay visible while the
                    // registry changes around it.
                    if (FerrovaneCan("Test.Echo") != 1) {
                        bad++;
                    }
                }
            });
        }
        // The writer has set the stop flag by the time it is joined, so the callers can then
        // finish. All threads are joined here because they use local variables by reference and a
        // joinable std::thread may not be destroyed.
        writer.join();
        for (auto &c : callers) {
            c.join();
        }
    });
    EXPECT_EQ(bad, 0);
    // The writer's last name, from round 299, must be visible once its thread has been joined.
    EXPECT_EQ(FerrovaneCan("Test.New299"), 1);
}

TEST(BridgeParams, TimeoutNumbersAreCutAndClamped)
{
    // Fractions are cut towards zero, so -2.9 gives -2 and not -3. Values beyond the range stop at
    // its ends and NaN gives 0. Converting such doubles to int directly is undefined in C++, so
    // the limits have to be applied before the cast.
    struct {
        double in;
        int out;
    } cases[] = {{2.9, 2},
                 {-2.9, -2},
                 {0.0, 0},
                 {1e300, std::numeric_limits<int>::max()},
                 {-1e300, std::numeric_limits<int>::min()},
                 {std::numeric_limits<double>::infinity(), std::numeric_limits<int>::max()},
                 {std::nan(""), 0}};
    for (const auto &c : cases) {
        EXPECT_EQ(ferro::BridgeParams::truncatedInt(c.in), c.out) << c.in;
    }
    // Kinds are strict: a boolean is not a number, a numeric text not a number.
    json p = {{"n", true}, {"s", "5"}, {"o", json::array()}, {"x", 3}};
    // These ask whether there is a value at all, not what it is, so a boolean read as 0 or 1 would
    // fail here.
    EXPECT_FALSE(ferro::BridgeParams::number(p, "n"));
    EXPECT_FALSE(ferro::BridgeParams::number(p, "s"));
    EXPECT_EQ(ferro::BridgeParams::number(p, "x"), 3.0);
    // An array is not an object, even an empty one, and is answered with a null pointer like
    // something that is not there.
    EXPECT_EQ(ferro::BridgeParams::object(p, "o"), nullptr);
    EXPECT_FALSE(ferro::BridgeParams::string(p, "missing"));
}

TEST(WindowBackground, HexParser)
{
    // Eight digits put alpha first, six get alpha FF, and three are doubled first, so #aBc becomes
    // 0xFFAABBCC. #00000000 is a valid colour of value 0, which is not the same as no colour.
    // "+12345" and "0x1234" are six characters long, so the length alone would admit them and a
    // general number parser would read them; each character has to be a hex digit.
    struct {
        const char *text;
        std::optional<uint32_t> argb;
    } cases[] = {
        {"#FF0000", 0xFFFF0000u},   {"#f00", 0xFFFF0000u},        {"#80FF0000", 0x80FF0000u},
        {"#aBc", 0xFFAABBCCu},      {" #00ff00\n", 0xFF00FF00u},  {"\t#000000 ", 0xFF000000u},
        {"#00000000", 0x00000000u}, {"FF0000", std::nullopt},     {"#12345", std::nullopt},
        {"#1234", std::nullopt},    {"#GG0000", std::nullopt},    {"   ", std::nullopt},
        {"#", std::nullopt},        {"#+12345", std::nullopt},    {"#-12345", std::nullopt},
        {"#0x1234", std::nullopt},  {"#12 345", std::nullopt},    {"##123456", std::nullopt},
        {"#1234567", std::nullopt}, {"#123456789", std::nullopt},
    };
    for (const auto &c : cases) {
        EXPECT_EQ(ferro::parseFerrovaneHex(c.text), c.argb) << '"' << c.text << '"';
    }
}

TEST(PluginRegistry, RunsInOrderLogsAndSurvivesAThrowingCallback)
{
    auto &plugins = ferro::FerrovanePluginRegistry::shared();
    // The count of 0 holds as long as nothing earlier in this program registers a hook, because
    // the registry is shared and keeps its entries.
    std::string empty = captureStdout([&] {
        plugins.executeOnAppReady();
        plugins.executeOnAppLaunch();
    });
    // Compared as a whole, so an empty run writes its heading line and nothing more, for both
    // kinds of hook.
    EXPECT_EQ(empty, "FerrovanePluginRegistry: Executing 0 onAppReady callbacks\n"
                     "FerrovanePluginRegistry: Executing 0 onAppLaunch callbacks\n");

    std::vector<std::string> ran;
    std::string log = captureStdout([&] {
        plugins.registerOnAppReady("a", [&] { ran.push_back("a1"); });
        plugins.registerOnAppReady("bad", [&] {
            ran.push_back("bad");
            // The exception must stay inside the registry: the entry after this one, a2, is still
            // expected to run.
            throw std::runtime_error("no");
        });
        // The same plugin name a second time adds an entry and does not replace the first, unlike
        // the function registry, so both a1 and a2 run.
        plugins.registerOnAppReady("a", [&] {
            ran.push_back("a2");
            // Appended during the run: runs from the next run on.
            plugins.registerOnAppReady("late", [&] { ran.push_back("late"); });
        });
        plugins.registerOnAppLaunch("l", [&] { ran.push_back("l"); });
        plugins.executeOnAppReady();
        plugins.executeOnAppLaunch();
    });
    EXPECT_EQ(ran, (std::vector<std::string>{"a1", "bad", "a2", "l"}));
    EXPECT_TRUE(contains(log, "FerrovanePluginRegistry: Registered 'a' for onAppReady\n"));
    EXPECT_TRUE(contains(log, "FerrovanePluginRegistry: Registered 'l' for onAppLaunch\n"));
    // The heading says 3 although the list holds four entries by the end of the run, since "late"
    // is added while the third callback is at work.
    EXPECT_TRUE(contains(log, "FerrovanePluginRegistry: Executing 3 onAppReady callbacks\n"
                              "FerrovanePluginRegistry: Running 'a' onAppReady\n"
                              "FerrovanePluginRegistry: Running 'bad' onAppReady\n"))
        << log;
    EXPECT_TRUE(contains(log, "FerrovanePluginRegistry: Executing 1 onAppLaunch callbacks\n"
                              "FerrovanePluginRegistry: Running 'l' onAppLaunch\n"));
    ran.clear();
    captureStdout([&] { plugins.executeOnAppReady(); });
    // In this run a2 appends "late" once more, so the list grows to five, but the new entry again
    // waits for the run after. Exactly one "late" is therefore right.
    EXPECT_EQ(ran, (std::vector<std::string>{"a1", "bad", "a2", "late"}))
        << "the lists are kept; a second run calls every entry again";
}

TEST(Registration, TableOrderAndTheLinesItWrites)
{
    // The whole table, as the app registers it.
    ferro::installToolkitBridgeFunctions();
    // Names are gathered from the core table first and the plugin table second, the same order in
    // which the log is expected further down.
    std::vector<std::string> names;
    for (const auto *table : {&ferro::coreBridgeFunctions(), &ferro::pluginBridgeFunctions()}) {
        for (const auto &entry : *table) {
            names.push_back(entry.name);
        }
    }
    // The list is written out in full so that adding, dropping or moving an entry in either table
    // has to be repeated here on purpose.
    const std::vector<std::string> expected = {"AsyncTask.Dispatch",
                                               "AsyncTask.Complete",
                                               "Device.Vibrate",
                                               "Device.ToggleFlashlight",
                                               "Device.GetId",
                                               "Device.GetInfo",
                                               "Device.GetBatteryInfo",
                                               "System.OpenAppSettings",
                                               "System.GetAppearance",
                                               "UI.SetBackground",
                                               "Dialog.Alert",
                                               "Dialog.Toast",
                                               "File.Move",
                                               "File.Copy",
                                               "Perf.Enable",
                                               "Perf.Disable",
                                               "Perf.Reset",
                                               "Perf.Export",
                                               "Perf.Summary",
                                               "Perf.StartCaptureWindow",
                                               "Perf.StopCaptureWindow",
                                               "Perf.SimulatePress",
                                               "Perf.SimulateTextChange",
                                               "Perf.SimulateToggle",
                                               "Perf.SetDiffEnabled",
                                               "Perf.SetFpsOverlayEnabled",
                                               "Perf.Memory",
                                               "Browser.Open",
                                               "Browser.OpenInApp",
                                               "Browser.OpenAuth",
                                               "FerroUI.Theme.Set",
                                               "FerroUI.Transition.Set"};
    EXPECT_EQ(names, expected);
    // Fixes where the first table ends. Of the 32 names, 27 are core and the last five, from
    // Browser.Open on, belong to the plugin table; the joined list above could not show an entry
    // that moved across.
    EXPECT_EQ(ferro::coreBridgeFunctions().size(), 27u);

    // The renderer steps run between the core and the last five functions.
    std::vector<std::string> steps;
    // A reference to the shared set of steps, so assigning its members changes what
    // registerBridgeFunctions calls.
    auto &seams = ferro::rendererRegistrationSteps();
    seams.registerRootRenderers = [&] { steps.push_back("root"); };
    seams.registerPluginRenderers = [&] { steps.push_back("renderers"); };
    seams.registerFerroUIChrome = [&] { steps.push_back("chrome"); };
    std::string log = captureStdout([] { ferro::registerBridgeFunctions(); });
    // Cleared at once, because the three lambdas write to the local vector and must not be called
    // after this test has ended.
    seams = {};
    EXPECT_EQ(steps, (std::vector<std::string>{"root", "renderers", "chrome"}));

    std::string expectedLog;
    for (const auto *table : {&ferro::coreBridgeFunctions(), &ferro::pluginBridgeFunctions()}) {
        for (const auto &entry : *table) {
            // An entry without a factory holds its place in the table but registers nothing. It
            // must write no log line and be answered with 0, so the expected log is built from the
            // entries that have one.
            if (entry.make) {
                expectedLog += std::string("🔌 Registered bridge function: ") + entry.name + "\n";
                EXPECT_EQ(FerrovaneCan(entry.name), 1) << entry.name;
            } else {
                EXPECT_EQ(FerrovaneCan(entry.name), 0) << entry.name << " is not built yet";
            }
        }
    }
    // Full equality ties the log to the table order and allows no extra lines. The FerrovaneCan
    // calls in the loop do not disturb it, since the capture had already ended.
    EXPECT_EQ(log, expectedLog);
    // The loop above adapts to whatever the tables hold and would accept them with no factories at
    // all. These three names are the ones that must be there in any case.
    for (const char *built : {"AsyncTask.Dispatch", "AsyncTask.Complete", "UI.SetBackground"}) {
        EXPECT_TRUE(contains(log, built)) << built;
    }
    // Element type names are no function names.
    for (const char *type : {"ferro_root_stack", "ferro_root_tabs", "bottom_bar"}) {
        // The renderer steps were replaced by stubs in this test, but the names must be absent
        // from the function registry in any case, since PHP asks about functions through the same
        // call.
        EXPECT_EQ(FerrovaneCan(type), 0) << type;
    }
}

} // namespace
