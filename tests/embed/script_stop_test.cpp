// Stopping the engine's running scripts when the app ends, on the persistent
// runtime with the real example app: a queue pass asleep in PHP (an empty
// queue's --sleep) is stopped from another thread long before its sleep is
// over, later runs are refused without running PHP, and the engine still
// ends in order. Refusal is for the rest of the process: one test here.
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <thread>

#include "files.h"
#include "malloc_text.h"
#include "persistent_thread.h"
#include "script_stop.h"
#include "example_app_files.h"

namespace fs = std::filesystem;
using Clock = std::chrono::steady_clock;

TEST(ScriptStop, ASleepingScriptIsStoppedLaterRunsAreRefusedAndTheEngineEnds)
{
    const fs::path root = ferro::test::sandboxRemovedAtExit("ferro-script-stop");
    std::string error;
    ASSERT_TRUE(ferro::test::bootEmbeddedExampleApp(root, &error)) << error;

    // An empty queue's pass sleeps its --sleep seconds in PHP.
    std::atomic<bool> done{false};
    std::thread pass([&] {
        ferro::MallocText out(persistent_php_artisan("queue:work --once --sleep=60"));
        done.store(true);
    });
    std::this_thread::sleep_for(std::chrono::seconds(2));
    ASSERT_FALSE(done.load()) << "the pass did not sleep";
    ASSERT_EQ(embed_stop_scripts(), 1);
    const auto stopped = Clock::now();
    // Asked again as the exit deadline does, for a sleep begun after the ask.
    while (!done.load() && Clock::now() - stopped < std::chrono::seconds(20)) {
        std::this_thread::sleep_for(std::chrono::milliseconds(100));
        embed_stop_scripts();
    }
    EXPECT_TRUE(done.load()) << "still asleep 20 s after the stop";
    pass.join();
    std::printf("stop -> the sleeping pass returned: %.0f ms\n",
                std::chrono::duration<double, std::milli>(Clock::now() - stopped).count());

    // Nothing runs PHP any more: an artisan command and a request are refused.
    EXPECT_EQ(embed_scripts_refused(), 1);
    ferro::MallocText refused(persistent_php_artisan("list"));
    ASSERT_TRUE(refused);
    EXPECT_STREQ(refused.get(), "The app is ending.");
    ferro_dispatch_request request{};
    request.method = "GET";
    request.uri = "/";
    std::size_t length = 0;
    ferro::MallocText answer(persistent_php_dispatch_ex(&request, &length));
    ASSERT_TRUE(answer);
    EXPECT_EQ(std::string(answer.get(), length).rfind("HTTP/1.1 503 Service Unavailable\r\n", 0), 0u) << answer.get();

    // The engine's own end is not a script run: it still ends in order.
    persistent_php_shutdown();
    EXPECT_EQ(persistent_php_is_booted(), 0);
}
