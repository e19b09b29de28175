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
#include <fstream>
#include <string>
#include <thread>

#include "files.h"
#include "malloc_text.h"
#include "persistent_thread.h"
#include "script_stop.h"
#include "zip_extractor.h"

namespace fs = std::filesystem;
using Clock = std::chrono::steady_clock;

TEST(ScriptStop, ASleepingScriptIsStoppedLaterRunsAreRefusedAndTheEngineEnds)
{
    const fs::path root = ferro::test::sandboxRemovedAtExit("ferro-script-stop");
    const fs::path app = root / "Documents/app";
    const fs::path support = root / "support";
    std::string error;
    ASSERT_TRUE(ferro::extractZip(FERRO_EXAMPLE_BUNDLE "/app.zip", app.string(), &error)) << error;
    for (const char *d : {"storage/framework/views", "storage/framework/cache", "storage/framework/sessions",
                          "storage/logs", "database"}) {
        fs::create_directories(support / d);
    }
    std::ofstream(support / "database/database.sqlite").close();
    setenv("LARAVEL_STORAGE_PATH", (support / "storage").c_str(), 1);
    setenv("VIEW_COMPILED_PATH", (support / "storage/framework/views").c_str(), 1);
    setenv("DB_DATABASE", (support / "database/database.sqlite").c_str(), 1);
    setenv("COMPOSER_AUTOLOADER_PATH", (app / "vendor/autoload.php").c_str(), 1);
    setenv("LARAVEL_BOOTSTRAP_PATH", (app / "bootstrap").c_str(), 1);
    setenv("FERROVANE_TEMPDIR", root.c_str(), 1);
    setenv("APP_KEY", "base64:AAECAwQFBgcICQoLDA0ODxAREhMUFRYXGBkaGxwdHh8=", 1);
    setenv("PHPRC", (root / "php.ini").c_str(), 1);
    const std::string boot = (app / "vendor/ferrovane/mobile/bootstrap/ios/persistent.php").string();
    ASSERT_EQ(persistent_php_boot(boot.c_str()), 0) << persistent_php_boot_error();
    ferro::MallocText migrated(persistent_php_artisan("migrate --force"));
    ASSERT_TRUE(migrated && std::string(migrated.get()).find("Migrat") != std::string::npos);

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
