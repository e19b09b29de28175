// Launches of the real example bundle in one process, as the boot runs them:
// the PHP environment (key in a real Secret Service), the install with its
// classic "migrate --force", and pages through the classic per-request
// runner; then relaunches with the same, a DEBUG, a changed and a broken
// bundle.
#include <gtest/gtest.h>
#include <libsecret/secret.h>
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <string>
#include <thread>
#include <vector>

#include "files.h"
#include "app_paths.h"
#include "app_update_manager.h"
#include "classic_runner.h"
#include "debug_logger.h"
#include "embed_layer.h"
#include "ferrovane_app.h"
#include "persistent_runtime.h"
#include "php_environment.h"
#include "runtime_context.h"
#include "program_runner.h"
#include "zip_fixture.h"

using namespace ferro;
using namespace ferro::test;
namespace fs = std::filesystem;

namespace {

const fs::path root = [] {
    fs::path dir = ferro::test::sandboxRemovedAtExit("ferro-boot");
    setenv("FERROVANE_HOME", (dir / "home").c_str(), 1);
    setenv("FERROVANE_TMP_DIR", (dir / "tmp").c_str(), 1);
    return dir;
}();
const fs::path docs = root / "home/Documents";
const fs::path app = docs / "app";
const fs::path support = root / "home/ApplicationSupport";

struct Launch {
    InstallStatus status;
    std::string lines;
};

// One launch's first steps over the bundle folder: environment, then install.
Launch launch(const fs::path &bundle)
{
    static FerrovaneApp appObject;
    AppPaths::setBundleDir(bundle.string());
    RuntimeContext::shared().appPath = [] { return app.string(); };
    ::testing::internal::CaptureStdout();
    PhpEnvironment::preparePhpEnvironment();
    AppUpdateManager manager(docs.string(), bundle.string());
    InstallStatus status = manager.ensureAppExists();
    return {status, ::testing::internal::GetCapturedStdout()};
}

struct Page {
    int status = 0;
    std::string raw;
};

Page get(const std::string &path, std::optional<std::string> query = std::nullopt,
         std::map<std::string, std::string> headers = {})
{
    ::testing::internal::CaptureStdout();
    ClassicRun run = ClassicRunner::request({"GET", path, std::nullopt, std::move(query), std::move(headers)});
    ::testing::internal::GetCapturedStdout();
    Page page;
    page.raw = run.output;
    if (page.raw.rfind("HTTP/1.1 ", 0) == 0) {
        page.status = std::atoi(page.raw.c_str() + 9);
    }
    return page;
}

std::string secretServiceKey()
{
    const SecretSchema *schema = secret_schema_new("org.ferrovane.GenericPassword", SECRET_SCHEMA_NONE, "service",
                                                   SECRET_SCHEMA_ATTRIBUTE_STRING, "account",
                                                   SECRET_SCHEMA_ATTRIBUTE_STRING, nullptr);
    GError *error = nullptr;
    gchar *value = secret_password_lookup_sync(schema, nullptr, &error, "service", PhpEnvironment::keyService().c_str(),
                                               "account", "APP_KEY", nullptr);
    std::string key = value ? value : "";
    secret_password_free(value);
    g_clear_error(&error);
    secret_schema_unref(const_cast<SecretSchema *>(schema));
    return key;
}

// A copy of the example bundle to change.
fs::path bundleCopy(const std::string &name)
{
    fs::path copy = root / name;
    fs::remove_all(copy);
    fs::copy(FERRO_EXAMPLE_BUNDLE, copy, fs::copy_options::recursive);
    return copy;
}

ino_t inodeOf(const fs::path &path)
{
    struct stat st {};
    return ::lstat(path.c_str(), &st) == 0 ? st.st_ino : 0;
}

std::string env(const char *name)
{
    const char *value = std::getenv(name);
    return value ? value : "<unset>";
}

// What every PHP context reads over the process environment.
std::string launchEnv(const char *name)
{
    char *value = embed_launch_env_get(name);
    std::string text = value ? value : "<unset>";
    std::free(value);
    return text;
}

// The process environment as other threads see it: the array and its strings.
struct EnvironSnapshot {
    char **array = nullptr;
    std::vector<std::string> strings;
    bool operator==(const EnvironSnapshot &) const = default;
};

EnvironSnapshot environSnapshot()
{
    EnvironSnapshot snapshot{environ, {}};
    for (char **entry = environ; entry && *entry; ++entry) {
        snapshot.strings.emplace_back(*entry);
    }
    return snapshot;
}

std::string firstKey;

} // namespace

TEST(BootBundle, FirstLaunchInstallsMigratesAndServesTheHomePage)
{
    ASSERT_TRUE(std::getenv("FERRO_SECRET_SERVICE")) << "run through with-secret-service.sh (ctest does)";
    Launch first = launch(FERRO_EXAMPLE_BUNDLE);
    ASSERT_EQ(first.status, InstallStatus::Installed) << first.lines;
    EXPECT_NE(first.lines.find("✅ Migrations and cache clearing completed"), std::string::npos) << first.lines;
    EXPECT_EQ(readFile(app / "installed.version"), readFile(fs::path(FERRO_EXAMPLE_BUNDLE) / "bundled.version"));

    // The classic console runner's migrate created the tables in the real file.
    const std::string names = ferro::test::appTables(root / "home");
    EXPECT_NE(names.find("migrations"), std::string::npos) << names;
    EXPECT_NE(names.find("notes"), std::string::npos) << names;

    // A console run leaves no console mode behind.
    EXPECT_EQ(env("APP_RUNNING_IN_CONSOLE"), "<unset>");
    EXPECT_EQ(env("PHP_SELF"), "<unset>");
    ::testing::internal::CaptureStdout();
    ClassicRun again = ClassicRunner::artisan({"migrate", "--force"});
    const std::string lines = ::testing::internal::GetCapturedStdout();
    EXPECT_EQ(again.exitStatus, 0);
    EXPECT_NE(again.output.find("Nothing to migrate"), std::string::npos) << again.output;
    EXPECT_NE(lines.find("Running `php artisan migrate--force`..."), std::string::npos) << lines;
    EXPECT_EQ(env("APP_RUNNING_IN_CONSOLE"), "<unset>");

    Page home = get("/");
    ASSERT_EQ(home.status, 200) << home.raw.substr(0, 2000);
    EXPECT_NE(home.raw.find("<title>Notes</title>"), std::string::npos);
    EXPECT_NE(home.raw.find("\r\n\r\n<!DOCTYPE html>"), std::string::npos) << home.raw.substr(0, 600);

    firstKey = launchEnv("APP_KEY");
    EXPECT_EQ(firstKey.size(), 51u);
    EXPECT_EQ(secretServiceKey(), firstKey) << "the key lives in the Secret Service";
    EXPECT_EQ(readFile(DebugLogger::shared().getLogPath()).find(firstKey.substr(7)), std::string::npos);
}

TEST(BootBundle, RequestVariablesReachTheRunAndNeverTheProcessEnvironment)
{
    const EnvironSnapshot before = environSnapshot();
    // The path routes, an empty query is still a request for the page.
    Page withQuery = get("/notes.json", "", {{"X-Test-Header", "one"}});
    EXPECT_EQ(withQuery.status, 200) << withQuery.raw.substr(0, 600);
    EXPECT_NE(withQuery.raw.find("\"count\":"), std::string::npos) << withQuery.raw.substr(0, 600);
    Page plain = get("/notes.json");
    EXPECT_EQ(plain.status, 200);

    // A header reaches PHP as HTTP_*: asked for JSON, the error is JSON;
    // the next run without it does not see the header.
    Page json = get("/forbidden", std::nullopt, {{"Accept", "application/json"}});
    EXPECT_EQ(json.status, 403) << json.raw.substr(0, 600);
    EXPECT_NE(json.raw.find("application/json"), std::string::npos) << json.raw.substr(0, 600);
    Page html = get("/forbidden");
    EXPECT_EQ(html.status, 403);
    EXPECT_EQ(html.raw.find("application/json"), std::string::npos) << html.raw.substr(0, 600);

    // A POST body reaches PHP as a form body.
    ::testing::internal::CaptureStdout();
    ClassicRun post = ClassicRunner::request({"POST", "/jobs/ping", std::string("tag=classic-post"), std::nullopt, {}});
    ::testing::internal::GetCapturedStdout();
    EXPECT_EQ(post.output.rfind("HTTP/1.1 202", 0), 0u) << post.output.substr(0, 600);
    EXPECT_NE(post.output.find("{\"queued\":\"classic-post\"}"), std::string::npos) << post.output;

    // None of it was written to the process environment.
    EXPECT_TRUE(environSnapshot() == before);
    for (const char *name : {"REQUEST_URI", "QUERY_STRING", "REQUEST_METHOD", "HTTP_X_TEST_HEADER", "HTTP_ACCEPT"}) {
        EXPECT_EQ(env(name), "<unset>") << name;
    }
}

// Classic runs asked for from several threads (one runs at a time), while
// other threads read the environment as GLib and GTK do: the process
// environment stays the same array with the same strings, and every run
// answers.
TEST(BootBundle, ClassicRunsOnSeveralThreadsLeaveTheEnvironmentAlone)
{
    const EnvironSnapshot before = environSnapshot();
    std::atomic<bool> stop{false};
    std::atomic<long> reads{0};
    std::vector<std::thread> readers;
    for (int r = 0; r < 2; ++r) {
        readers.emplace_back([&] {
            while (!stop.load()) {
                for (const char *name : {"HOME", "PATH", "DISPLAY", "REQUEST_URI", "PHP_SELF", "APP_KEY"}) {
                    (void)std::getenv(name);
                }
                for (char **entry = environ; *entry; ++entry) {
                    (void)std::strlen(*entry);
                }
                reads.fetch_add(1);
            }
        });
    }
    std::atomic<int> served{0};
    std::vector<std::thread> callers;
    for (int t = 0; t < 4; ++t) {
        callers.emplace_back([&, t] {
            for (int i = 0; i < 2; ++i) {
                ClassicRun run = t == 0 && i == 0 ? ClassicRunner::artisan({"view:clear"})
                                                  : ClassicRunner::request({"GET",
                                                                            t % 2 ? "/notes.json" : "/",
                                                                            std::nullopt,
                                                                            std::string("t=") + std::to_string(t),
                                                                            {{"X-Thread", std::to_string(t)}}});
                if (run.exitStatus == 0 || run.output.rfind("HTTP/1.1 200", 0) == 0) {
                    served.fetch_add(1);
                }
            }
        });
    }
    for (std::thread &caller : callers) {
        caller.join();
    }
    stop.store(true);
    for (std::thread &reader : readers) {
        reader.join();
    }
    EXPECT_EQ(served.load(), 8);
    EXPECT_GT(reads.load(), 0);
    const EnvironSnapshot after = environSnapshot();
    EXPECT_EQ(after.array, before.array);
    EXPECT_EQ(after.strings, before.strings);
}

TEST(BootBundle, OutputOfOtherThreadsNeverLandsInAClassicResult)
{
    std::atomic<bool> stop{false};
    std::thread noise([&] {
        while (!stop.load()) {
            capture_php_output("NOISE-FROM-ANOTHER-RUNTIME", 26);
            clear_output_buffer();
            std::this_thread::yield();
        }
    });
    Page home = get("/");
    stop.store(true);
    noise.join();
    EXPECT_EQ(home.status, 200);
    EXPECT_EQ(home.raw.find("NOISE"), std::string::npos);
    EXPECT_EQ(ClassicRunner::collectedOutput(), home.raw);
}

TEST(BootBundle, SecondLaunchWithTheSameBundleExtractsNothingAndKeepsTheKey)
{
    const ino_t appFolder = inodeOf(app);
    const ino_t composer = inodeOf(app / "composer.json");
    embed_clear_launch_env();
    Launch second = launch(FERRO_EXAMPLE_BUNDLE);
    EXPECT_EQ(second.status, InstallStatus::Unchanged) << second.lines;
    EXPECT_EQ(second.lines.find("Extracting"), std::string::npos) << second.lines;
    EXPECT_EQ(inodeOf(app), appFolder);
    EXPECT_EQ(inodeOf(app / "composer.json"), composer);
    EXPECT_EQ(launchEnv("APP_KEY"), firstKey);
    EXPECT_NE(readFile(DebugLogger::shared().getLogPath()).find("🔑 Retrieved existing APP_KEY from Keychain"),
              std::string::npos);
}

TEST(BootBundle, DebugAndChangedBundlesExtractAfresh)
{
    fs::path debug = bundleCopy("bundle-debug");
    writeFile(debug / "bundled.version", "DEBUG");
    for (int i = 0; i < 2; ++i) {
        writeFile(app / "stale-file", "from before");
        Launch l = launch(debug);
        EXPECT_EQ(l.status, InstallStatus::Installed) << l.lines;
        EXPECT_NE(l.lines.find("🚧 DEBUG version detected, updating from bundle"), std::string::npos) << l.lines;
        EXPECT_FALSE(fs::exists(app / "stale-file")) << "launch " << i;
    }

    fs::path changed = bundleCopy("bundle-changed");
    writeFile(changed / "bundled.version", "2.0.0b1");
    writeFile(app / "stale-file", "from before");
    Launch l = launch(changed);
    EXPECT_EQ(l.status, InstallStatus::Installed) << l.lines;
    EXPECT_NE(l.lines.find("📦 Bundle id (2.0.0b1) differs from current"), std::string::npos) << l.lines;
    EXPECT_FALSE(fs::exists(app / "stale-file"));
    EXPECT_EQ(get("/").status, 200);
    EXPECT_EQ(launchEnv("APP_KEY"), firstKey);
}

TEST(BootBundle, ABrokenOrIncompleteBundleKeepsThePreviousInstallServing)
{
    fs::path broken = bundleCopy("bundle-broken");
    writeFile(broken / "bundled.version", "3.0.0b0");
    fs::resize_file(broken / "app.zip", fs::file_size(broken / "app.zip") - 4096);
    const std::string version = readFile(app / "installed.version");
    Launch l = launch(broken);
    EXPECT_EQ(l.status, InstallStatus::Failed) << l.lines;
    EXPECT_NE(l.lines.find("❌ Failed to extract bundled app: "), std::string::npos) << l.lines;
    EXPECT_NE(l.lines.find("⚠️ The bundled app could not be installed; keeping the installed app"),
              std::string::npos)
        << l.lines;
    EXPECT_EQ(l.lines.find("Running `php artisan"), std::string::npos) << "no migrations after a failed install";
    EXPECT_EQ(readFile(app / "installed.version"), version);
    // The earlier launches' replaced installs go in the background; the
    // failed one left nothing at all.
    AppUpdateManager::waitForRemovals();
    EXPECT_EQ(std::set<std::string>({"app", "updates"}), [] {
        std::set<std::string> names;
        for (auto &e : fs::directory_iterator(docs)) {
            names.insert(e.path().filename().string());
        }
        return names;
    }());
    EXPECT_EQ(get("/").status, 200);

    // No bundle_meta.json: the persistent mode; no cacert.pem: php.ini names
    // no path and says so. Neither stops the app.
    fs::path bare = bundleCopy("bundle-bare");
    fs::remove(bare / "bundle_meta.json");
    fs::remove(bare / "cacert.pem");
    writeFile(bare / "bundled.version", version);
    l = launch(bare);
    EXPECT_EQ(l.status, InstallStatus::Unchanged) << l.lines;
    EXPECT_NE(l.lines.find("no cacert.pem"), std::string::npos) << l.lines;
    EXPECT_EQ(readFile(support / "php.ini"), "curl.cainfo=\"\"\nopenssl.cafile=\"\"");
    EXPECT_EQ(FerrovaneApp::getRuntimeMode(), "persistent");
    EXPECT_EQ(get("/").status, 200);

    writeFile(bare / "bundle_meta.json", R"({"runtime_mode": "classic"})");
    EXPECT_EQ(FerrovaneApp::getRuntimeMode(), "classic");
    writeFile(bare / "bundle_meta.json", R"({"runtime_mode": " classic"})");
    EXPECT_EQ(FerrovaneApp::getRuntimeMode(), " classic") << "taken as it is; only exactly classic selects it";
    writeFile(bare / "bundle_meta.json", R"({"runtime_mode": 1})");
    EXPECT_EQ(FerrovaneApp::getRuntimeMode(), "persistent");
}

TEST(BootBundle, ThePersistentRuntimeBootsAfterTheClassicRunsOutOfConsoleMode)
{
    RuntimeContext &context = RuntimeContext::shared();
    context.supportDir = [] { return support.string(); };
    context.tempDir = [] { return (root / "tmp").string(); };
    context.caPath = [] { return std::optional<std::string>(std::string(FERRO_EXAMPLE_BUNDLE) + "/cacert.pem"); };
    context.appKey = [] { return PhpEnvironment::appKey(); };
    ::testing::internal::CaptureStdout();
    ClassicRunner::artisan({"view:clear"});
    ::testing::internal::GetCapturedStdout();

    PersistentPHPRuntime &runtime = PersistentPHPRuntime::shared();
    std::string reply;
    runtime.executeOnPHPThreadSync([&] {
        ASSERT_TRUE(runtime.boot());
        reply = runtime.dispatch({"GET", "/", std::nullopt, std::nullopt, {}});
        runtime.shutdown();
    });
    EXPECT_EQ(reply.rfind("HTTP/1.1 200", 0), 0u) << reply.substr(0, 600);
    EXPECT_EQ(env("APP_RUNNING_IN_CONSOLE"), "<unset>");
    EXPECT_EQ(launchEnv("APP_KEY"), firstKey);
}
