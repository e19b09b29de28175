// The embedding layer against the real engine: guarded execution, the header
// handler, environment writes, the POST body and secondary-thread contexts.
#include <gtest/gtest.h>

#include <cstdlib>
#include <string>
#include <thread>
#include <vector>

#include "embed_layer.h"

#include "engine_support.h"

namespace {

// Returns only what this code printed. The text is copied out before the second clear, which
// empties the buffer so that nothing is left for the next evaluation.
std::string run(const char *code)
{
    clear_output_buffer();
    embed_guarded_eval(code, "test");
    const char *out = get_collected_output();
    std::string text = out ? std::string(out, get_collected_output_length()) : std::string();
    clear_output_buffer();
    return text;
}

class EngineEnvironment : public ::testing::Environment {
public:
    void SetUp() override { ASSERT_EQ(test_engine_start(), 0); }
    void TearDown() override { test_engine_stop(); }
};
// Registered during static initialisation, before any test runs; googletest takes ownership and
// deletes it. One engine serves all the tests here, so PHP state set by one can be seen by the
// next.
const auto *g_env = ::testing::AddGlobalTestEnvironment(new EngineEnvironment);

TEST(Engine, ExtensionIsLoadedAtStartUp)
{
    EXPECT_EQ(run("echo extension_loaded('ferrovane') ? 'yes' : 'no', ' ', phpversion('ferrovane');"), "yes 0.1.0");
    // PHP's own buffer swallows the long phpinfo text, so only preg_match's result, 1 for a match,
    // reaches the capture.
    std::string info = run("ob_start(); phpinfo(INFO_MODULES); $t = ob_get_clean(); "
                           "echo preg_match('/ferrovane support => enabled/', $t);");
    EXPECT_EQ(info, "1") << "phpinfo prints text, with the extension's table";
}

TEST(Engine, FatalErrorEndsOnlyThatCode)
{
    EXPECT_EQ(run("$GLOBALS['kept'] = 41;"), "");
    std::string out = run("echo 'before;'; undefined_function_xyz(); echo 'after';");
    // rfind with position 0 can match only at the start, so this checks a prefix: the output
    // before the error is kept.
    EXPECT_EQ(out.rfind("before;", 0), 0u) << out;
    EXPECT_EQ(out.find("after"), std::string::npos);
    EXPECT_NE(out.find("undefined_function_xyz"), std::string::npos) << "the error is reported";
    // The same context keeps working, with its state.
    EXPECT_EQ(run("echo $GLOBALS['kept'] + 1;"), "42");
    // And the cycle collector was switched back on after the bailout.
    EXPECT_EQ(run("echo gc_status()['protected'] ? 'off' : 'on';"), "on");
}

TEST(Engine, UncaughtExceptionDoesNotLeakIntoTheNextEvaluation)
{
    std::string out = run("throw new RuntimeException('boom');");
    EXPECT_NE(out.find("boom"), std::string::npos) << out;
    EXPECT_EQ(run("echo 'next';"), "next");
}

TEST(Engine, CompileErrorIsGuardedToo)
{
    // Two strings side by side do not parse, so this fails before any statement runs, unlike the
    // run-time errors above.
    std::string out = run("echo 'x' 'y';");
    EXPECT_NE(out.find("syntax error"), std::string::npos) << out;
    EXPECT_EQ(run("echo 2 * 21;"), "42");
}

TEST(Engine, HeaderCallsLeaveNoHeader)
{
    // The count is taken after a plain header, a cookie and a status change, so 0 means that
    // neither header was kept in PHP's list.
    EXPECT_EQ(run("header('X-Test: 1'); setcookie('a', 'b'); http_response_code(404); echo count(headers_list());"),
              "0");
}

TEST(Engine, EnvironmentWritesAreSeenByPhp)
{
    // A quote, a percent sign and a backslash would be altered if the value went through PHP
    // source or a format string unescaped.
    embed_setenv("FERRO_TEST_VALUE", "it's 100% \\ fine");
    EXPECT_EQ(run("echo getenv('FERRO_TEST_VALUE');"), "it's 100% \\ fine");
    embed_unsetenv("FERRO_TEST_VALUE");
    // var_export is needed because echo prints false as nothing, which would look like an empty
    // value.
    EXPECT_EQ(run("var_export(getenv('FERRO_TEST_VALUE'));"), "false");
}

TEST(Engine, PutenvStaysInTheContextThatCalledIt)
{
    embed_setenv("FERRO_SHARED", "host");
    std::string inThread;
    std::thread other([&] {
        // A failed ASSERT returns from this lambda only; inThread then stays empty and the
        // comparison after the join fails as well.
        ASSERT_EQ(worker_embed_init(), 0);
        // putenv without an equals sign removes the name, so FERRO_SHARED must vanish both from
        // the single lookup and from the whole list.
        inThread = run("putenv('FERRO_OWN=mine'); putenv('FERRO_SHARED'); putenv('FERRO_SHARED2=x');"
                       "echo getenv('FERRO_OWN'), '|', var_export(getenv('FERRO_SHARED'), true), '|',"
                       " isset(getenv()['FERRO_OWN']) ? 'listed' : 'missing', '|',"
                       " array_key_exists('FERRO_SHARED', getenv()) ? 'listed' : 'gone';");
        worker_embed_shutdown();
    });
    // inThread has no lock; the join is what makes reading it here well defined.
    other.join();
    EXPECT_EQ(inThread, "mine|false|listed|gone");
    // Neither this context nor the process environment saw any of it.
    EXPECT_EQ(run("echo var_export(getenv('FERRO_OWN'), true), '|', getenv('FERRO_SHARED');"), "false|host");
    EXPECT_EQ(std::getenv("FERRO_OWN"), nullptr);
    EXPECT_STREQ(std::getenv("FERRO_SHARED"), "host");
    EXPECT_NE(run("try { putenv('=x'); } catch (ValueError $e) { echo $e->getMessage(); }").find("valid syntax"),
              std::string::npos);
    embed_unsetenv("FERRO_SHARED");
}

TEST(Engine, PostBodyOnlyForExactPost)
{
    // Lower-case "post" is in the list because the method is compared with its case.
    for (const char *method : {"GET", "post", "PUT"}) {
        initialize_php_with_request("a=1", method, "/x");
        EXPECT_EQ(run("echo file_get_contents('php://input');"), "") << method;
    }
    initialize_php_with_request("a=1&b=two", "POST", "/x");
    EXPECT_EQ(run("echo file_get_contents('php://input');"), "a=1&b=two");
}

TEST(Engine, SecondaryThreadContextsCaptureTheirOwnOutput)
{
    constexpr int kThreads = 3;
    std::vector<std::string> results(kThreads);
    // Any start value but 0 will do: a thread that never stored its result then fails the check
    // below.
    std::vector<int> inits(kThreads, -2);
    std::vector<std::thread> threads;
    for (int t = 0; t < kThreads; ++t) {
        threads.emplace_back([t, &results, &inits] {
            // Threads 0 and 2 take the ephemeral context and thread 1 the worker one; the shutdown
            // at the end must follow the same parity.
            inits[t] = t % 2 ? worker_embed_init() : ephemeral_embed_init();
            if (inits[t] != 0) {
                return;
            }
            // Prints the thread's digit 500 times and then hits a fatal error, so the error text
            // starts at byte 500 and substr(0, 500) leaves it out.
            std::string code = "for ($i = 0; $i < 500; $i++) { echo " + std::to_string(t) +
                               "; } "
                               "undefined_in_thread();";
            clear_output_buffer();
            embed_guarded_eval(code.c_str(), "thread");
            std::string out(get_collected_output(), get_collected_output_length());
            clear_output_buffer();
            embed_guarded_eval("echo 'ok';", "thread");
            results[t] = out.substr(0, 500) + "|" + std::string(get_collected_output());
            clear_output_buffer();
            if (t % 2) {
                worker_embed_shutdown();
            } else {
                ephemeral_embed_shutdown();
            }
        });
    }
    for (auto &th : threads) {
        th.join();
    }
    for (int t = 0; t < kThreads; ++t) {
        ASSERT_EQ(inits[t], 0);
        EXPECT_EQ(results[t], std::string(500, static_cast<char>('0' + t)) + "|ok");
    }
    // The starting thread's own context is untouched.
    EXPECT_EQ(run("echo 'main';"), "main");
}

} // namespace
