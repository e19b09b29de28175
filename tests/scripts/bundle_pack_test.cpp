// scripts/make-bundle.sh on copies of the example app, each bundle then
// installed and served by the app's real start-up (a launch per process,
// as in the app): a repacked bundle with a new version replaces the
// installed app, an app with a Composer-made vendor/ packs as it is, fonts
// go into the bundle's fonts/ folder, and an app whose PHP does not compile
// is refused.
#include <gtest/gtest.h>
#include <glib.h>
#include <sys/wait.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <thread>

#include "files.h"
#include "program_runner.h"
#include "app_paths.h"
#include "app_state.h"
#include "ferrovane_app.h"
#include "persistent_runtime.h"

using namespace ferro;
namespace fs = std::filesystem;

namespace {

const fs::path g_root = [] {
    fs::path dir = ferro::test::freshSandbox("ferro-pack");
    fs::create_directories(dir);
    return dir;
}();

using ferro::test::ProgramRun;
using ferro::test::readFile;
using ferro::test::runInChild;
using ferro::test::runShell;
using ferro::test::writeFile;

std::string shq(const fs::path &path) { return "'" + path.string() + "'"; }

const std::string kScripts = FERRO_SOURCE_DIR "/scripts/";

// A copy of the example app's sources (no vendor/, as in the repository).
fs::path copyOfExample(const std::string &name)
{
    fs::path copy = g_root / name;
    fs::remove_all(copy);
    fs::copy(FERRO_SOURCE_DIR "/examples/notes", copy, fs::copy_options::recursive);
    fs::remove_all(copy / "vendor");
    return copy;
}

// make-bundle.sh as a developer runs it: no --php, the script finds the
// project's PHP itself.
ProgramRun pack(const fs::path &app, const fs::path &out, const std::string &extra = "")
{
    return runShell("bash " + shq(kScripts + "make-bundle.sh") + " --app " + shq(app) + " --out " + shq(out) + " " +
                    extra);
}

// The child: the app's start-up on 'bundle' with data in 'home', the boot on
// a thread of its own while this thread runs the main queue, then GET 'path'
// from the persistent runtime. Reports "@@ status=..." and the page between
// "@@ page>>" and "<<page @@".
[[noreturn]] void launchChild(const fs::path &home, const fs::path &bundle, const std::string &path)
{
    setenv("FERROVANE_HOME", home.c_str(), 1);
    setenv("FERROVANE_TMP_DIR", (home / "tmp").c_str(), 1);
    // No Secret Service: the key goes to the app's own file, and the
    // user's keyring is never touched.
    setenv("DBUS_SESSION_BUS_ADDRESS", ("unix:path=" + (home / "no-bus").string()).c_str(), 1);
    AppPaths::setBundleDir(bundle.string());
    FerrovaneApp app;
    app.initialize();
    std::atomic<bool> bootDone{false};
    std::thread boot([&] {
        app.performDeferredInitialization();
        bootDone.store(true);
    });
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(90);
    while (!(bootDone.load() && AppState::shared().isReadyToLoad.get()) &&
           std::chrono::steady_clock::now() < deadline) {
        g_main_context_iteration(nullptr, FALSE);
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    boot.join();
    std::string page;
    if (app.persistentBooted()) {
        PersistentPHPRuntime &runtime = PersistentPHPRuntime::shared();
        const RequestData request{"GET", path, std::nullopt, std::nullopt, {}};
        runtime.executeOnPHPThreadSync([&] { page = runtime.dispatch(request); });
    }
    std::printf("\n@@ status=%s\n@@ page>>%s<<page @@\n", page.substr(0, page.find("\r\n")).c_str(), page.c_str());
    std::fflush(stdout);
    app.shutdown();
    std::fflush(stdout);
    _exit(0); // the engine's detached threads stay to the end
}

struct Launch {
    int exitCode = -1;
    std::string output;
    std::string debugLog; // this launch's part

    std::string status() const
    {
        auto at = output.rfind("@@ status=");
        return at == std::string::npos ? "<missing>" : output.substr(at + 10, output.find('\n', at) - at - 10);
    }
    std::string page() const
    {
        auto at = output.rfind("@@ page>>");
        auto end = output.rfind("<<page @@");
        return at == std::string::npos || end == std::string::npos ? "" : output.substr(at + 9, end - at - 9);
    }
};

Launch launch(const fs::path &home, const fs::path &bundle, const std::string &path = "/")
{
    const std::string logBefore = readFile(home / "ApplicationSupport/ferrovane_debug.log");
    const ProgramRun run = runInChild([&] { launchChild(home, bundle, path); });
    Launch result;
    result.exitCode = run.exitCode;
    result.output = run.output;
    result.debugLog = readFile(home / "ApplicationSupport/ferrovane_debug.log").substr(logBefore.size());
    return result;
}

bool contains(const std::string &text, const std::string &part) { return text.find(part) != std::string::npos; }

// The copies of the app, its libraries and the installs take some hundred
// megabytes: gone when the tests end.
class ScratchCleanup : public ::testing::Environment {
public:
    void TearDown() override { fs::remove_all(g_root); }
};
const auto *g_cleanup = ::testing::AddGlobalTestEnvironment(new ScratchCleanup);

} // namespace

TEST(BundlePacking, AnAppWhosePhpDoesNotCompileIsRefusedNamingTheFile)
{
    const fs::path app = copyOfExample("broken-app");
    writeFile(app / "routes/web.php", readFile(app / "routes/web.php") + "\nRoute::get('/x', function () {\n");
    const fs::path out = g_root / "broken-bundle";

    ProgramRun run = pack(app, out);
    EXPECT_NE(run.exitCode, 0) << run.output;
    EXPECT_TRUE(contains(run.output, "make-bundle: PHP syntax error in routes/web.php")) << run.output;
    EXPECT_TRUE(contains(run.output, "Parse error: Unclosed '{'")) << run.output;
    EXPECT_FALSE(fs::exists(out / "app.zip"));

    // Mended, the same app packs.
    writeFile(app / "routes/web.php", readFile(FERRO_SOURCE_DIR "/examples/notes/routes/web.php"));
    run = pack(app, out);
    EXPECT_EQ(run.exitCode, 0) << run.output;
    EXPECT_TRUE(fs::exists(out / "app.zip"));
}

// Native routes go into bundle_meta.json; a native start sets the start
// path and leaves the web view's forced start out, and is refused, before
// anything is packed, when the path is none or no native route matches it
// (the app would start in the web view).
TEST(BundlePacking, NativeRoutesAndANativeStartGoIntoTheMetadata)
{
    const struct {
        const char *options;
        const char *refusal;
    } refused[] = {
        {"--native-route /native --native-start /other", "--native-start '/other' matches none of"},
        {"--native-start /native", "--native-start '/native' matches none of"},
        {"--native-route '/orders/{id}' --native-start /orders", "--native-start '/orders' matches none of"},
        {"--native-route '/orders/{id}' --native-start /orders/1/edit", "matches none of"},
        {"--native-route /native --native-start native", "a path beginning with /"},
    };
    const fs::path out = g_root / "native-bundle";
    for (const auto &r : refused) {
        const ProgramRun run = pack(FERRO_SOURCE_DIR "/examples/notes", out, r.options);
        EXPECT_NE(run.exitCode, 0) << r.options << "\n" << run.output;
        EXPECT_TRUE(contains(run.output, r.refusal)) << r.options << "\n" << run.output;
        EXPECT_FALSE(fs::exists(out / "app.zip")) << r.options;
    }

    // The example's own bundle lists its native start screen and starts in
    // the web view.
    const auto example = ferro::test::readJsonFile(fs::path(FERRO_EXAMPLE_BUNDLE) / "bundle_meta.json");
    ASSERT_TRUE(example);
    EXPECT_EQ(example->value("entry_mode", ""), "web");
    ASSERT_TRUE((*example)["ferro_routes"].is_array()) << example->dump();
    EXPECT_EQ((*example)["ferro_routes"][0], "/native") << example->dump();

    // An optional parameter may be left out at the end of the start path.
    const ProgramRun run = pack(FERRO_SOURCE_DIR "/examples/notes", out,
                                "--native-route /native --native-route '/notes/{id}/{tab?}' --native-start /notes/7");
    ASSERT_EQ(run.exitCode, 0) << run.output;
    const auto meta = ferro::test::readJsonFile(out / "bundle_meta.json");
    ASSERT_TRUE(meta);
    EXPECT_FALSE(meta->contains("entry_mode")) << meta->dump();
    EXPECT_EQ((*meta)["ferro_routes"], nlohmann::json::array({"/native", "/notes/{id}/{tab?}"}));
    const ProgramRun env = runShell("unzip -p " + shq(out / "app.zip") + " .env");
    EXPECT_TRUE(contains(env.output, "FERROVANE_START_URL=/notes/7\n")) << env.output;
    EXPECT_FALSE(contains(env.output, "FERROVANE_START_URL=/\n")) << env.output;
}

// The app's name, link scheme and icon on the desktop: a scheme that is no
// URL scheme, or one of the web's or the host's, is refused before anything
// is packed; the chosen ones go into the metadata (the scheme lower-cased,
// and into the .env the sign-in reads), the icon beside them.
TEST(BundlePacking, TheAppsNameSchemeAndIconGoIntoTheBundle)
{
    const struct {
        const char *options;
        const char *refusal;
    } refused[] = {
        {"--scheme 1notes", "--scheme '1notes' is no URL scheme"},
        {"--scheme 'my notes'", "--scheme 'my notes' is no URL scheme"},
        {"--scheme notes://", "--scheme 'notes://' is no URL scheme"},
        {"--scheme no_tes", "--scheme 'no_tes' is no URL scheme"},
        {"--scheme HTTPS", "--scheme 'HTTPS' belongs to the web or to the app host"},
        {"--scheme lark", "--scheme 'lark' belongs to the web or to the app host"},
        {"--icon " FERRO_SOURCE_DIR "/README.md", "a .png or .svg file"},
        {"--icon " FERRO_SOURCE_DIR "/README.md.png", "no such file"},
    };
    const fs::path out = g_root / "identity-bundle";
    for (const auto &r : refused) {
        const ProgramRun run = pack(FERRO_SOURCE_DIR "/examples/notes", out, r.options);
        EXPECT_NE(run.exitCode, 0) << r.options << "\n" << run.output;
        EXPECT_TRUE(contains(run.output, r.refusal)) << r.options << "\n" << run.output;
        EXPECT_FALSE(fs::exists(out / "app.zip")) << r.options;
    }

    // The example's own: its APP_NAME and the default scheme.
    const auto example = ferro::test::readJsonFile(fs::path(FERRO_EXAMPLE_BUNDLE) / "bundle_meta.json");
    ASSERT_TRUE(example);
    EXPECT_EQ(example->value("name", ""), "Notes") << example->dump();
    EXPECT_EQ(example->value("scheme", ""), "ferro") << example->dump();
    EXPECT_FALSE(fs::exists(fs::path(FERRO_EXAMPLE_BUNDLE) / "icon.png"));

    const std::string icon = FERRO_SOURCE_DIR "/examples/notes-bundle/launch.png";
    ProgramRun run = pack(FERRO_SOURCE_DIR "/examples/notes", out,
                          "--name 'Jot – Notes' --scheme Jot.App --icon " + icon);
    ASSERT_EQ(run.exitCode, 0) << run.output;
    auto meta = ferro::test::readJsonFile(out / "bundle_meta.json");
    ASSERT_TRUE(meta);
    EXPECT_EQ(meta->value("name", ""), "Jot – Notes");
    EXPECT_EQ(meta->value("scheme", ""), "jot.app");
    EXPECT_EQ(readFile(out / "icon.png"), readFile(icon));
    const ProgramRun env = runShell("unzip -p " + shq(out / "app.zip") + " .env");
    EXPECT_TRUE(contains(env.output, "\nFERROVANE_DEEPLINK_SCHEME=jot.app\n")) << env.output;

    // Packed again without an icon: the old one goes.
    run = pack(FERRO_SOURCE_DIR "/examples/notes", out, "--scheme jot.app");
    ASSERT_EQ(run.exitCode, 0) << run.output;
    EXPECT_FALSE(fs::exists(out / "icon.png"));
    meta = ferro::test::readJsonFile(out / "bundle_meta.json");
    ASSERT_TRUE(meta);
    EXPECT_EQ(meta->value("name", ""), "Notes") << "the app's APP_NAME";
}

TEST(BundlePacking, ARepackedBundleWithANewVersionReplacesTheInstalledApp)
{
    const fs::path home = g_root / "home-repack";
    Launch first = launch(home, FERRO_EXAMPLE_BUNDLE);
    ASSERT_EQ(first.status(), "HTTP/1.1 200 OK") << first.output;
    ASSERT_TRUE(contains(first.page(), "<title>Notes</title>"));

    // The developer changes a view and packs with a new version.
    const fs::path app = copyOfExample("changed-app");
    const fs::path view = app / "resources/views/home.blade.php";
    std::string text = readFile(view);
    text.replace(text.find("<h1>"), 4, "<p id=\"changed\">Shipped in 1.0.1</p><h1>");
    writeFile(view, text);
    const fs::path bundle = g_root / "changed-bundle";
    ProgramRun packed = pack(app, bundle, "--version 1.0.1");
    ASSERT_EQ(packed.exitCode, 0) << packed.output;
    EXPECT_EQ(readFile(bundle / "bundled.version"), "1.0.1b0");
    EXPECT_TRUE(contains(readFile(bundle / "bundle_meta.json"), "\"version\": \"1.0.1\""));

    Launch second = launch(home, bundle);
    EXPECT_TRUE(contains(second.debugLog, "[Ferrovane] ensureAppExists DONE (didExtract=true)")) << second.debugLog;
    EXPECT_EQ(readFile(home / "Documents/app/installed.version"), "1.0.1b0");
    EXPECT_EQ(second.status(), "HTTP/1.1 200 OK") << second.output;
    EXPECT_TRUE(contains(second.page(), "Shipped in 1.0.1")) << second.page();

    // The same bundle again is not extracted again, and still shows it.
    Launch third = launch(home, bundle);
    EXPECT_TRUE(contains(third.debugLog, "[Ferrovane] ensureAppExists DONE (didExtract=false)")) << third.debugLog;
    EXPECT_TRUE(contains(third.page(), "Shipped in 1.0.1")) << third.page();
}

TEST(BundlePacking, AComposerMadeAppPacksWithItsOwnVendor)
{
    // An app as its developers have it: its composer.json requires its
    // libraries (here Debian's Laravel and a small package of its own, from
    // path repositories, offline), and Composer installed them into vendor/
    // (as links to the package folders, Composer's way for path packages).
    const fs::path packages = g_root / "packages";
    fs::remove_all(packages);
    fs::create_directories(packages / "greeting/src");
    ASSERT_EQ(runShell("cp -a \"$(bash " + shq(kScripts + "fetch-laravel.sh") + " 2>/dev/null | tail -n1)\" " +
                       shq(packages / "laravel") + " && '" FERRO_PHP_CLI "' -n " +
                       shq(kScripts + "vendor-package.php") + " debian " + shq(packages / "laravel"))
                  .exitCode,
              0);
    writeFile(packages / "greeting/composer.json",
              R"({"name": "acme/greeting", "version": "1.0.0", "autoload": {"psr-4": {"Acme\\Greeting\\": "src/"}}})");
    writeFile(
        packages / "greeting/src/Greeting.php",
        "<?php\n\nnamespace Acme\\Greeting;\n\nfinal class Greeting\n{\n"
        "    public static function text(): string\n    {\n        return 'Hello from acme/greeting';\n    }\n}\n");

    const fs::path app = copyOfExample("composer-app");
    writeFile(app / "routes/web.php", readFile(app / "routes/web.php") +
                                          "\nRoute::get('/greeting', fn () => \\Acme\\Greeting\\Greeting::text());\n");
    ProgramRun made = runShell(
        "cd " + shq(app) +
        " && '" FERRO_PHP_CLI "' -n -r '\n"
        "$c = json_decode(file_get_contents(\"composer.json\"), true);\n"
        "$c[\"repositories\"] = [[\"type\" => \"path\", \"url\" => $argv[1]], [\"packagist.org\" => false]];\n"
        "$c[\"require\"] = [\"debian/laravel\" => \"*\", \"acme/greeting\" => \"*\"];\n"
        "file_put_contents(\"composer.json\", json_encode($c, JSON_PRETTY_PRINT | JSON_UNESCAPED_SLASHES));' " +
        shq(packages.string() + "/*") + " && COMPOSER_HOME=" + shq(g_root / "composer-home") +
        " COMPOSER_ALLOW_SUPERUSER=1 COMPOSER_DISABLE_NETWORK=1 '" FERRO_PHP_CLI "' -n -d memory_limit=1G " +
        shq(kScripts + "composer.php") + " install --no-interaction --no-scripts");
    ASSERT_EQ(made.exitCode, 0) << made.output;
    ASSERT_TRUE(fs::is_symlink(app / "vendor/acme/greeting")) << made.output;

    const fs::path bundle = g_root / "composer-bundle";
    ProgramRun packed = pack(app, bundle);
    ASSERT_EQ(packed.exitCode, 0) << packed.output;
    // Packed as it is: the app's own packages (the linked ones as files),
    // with the mobile package added beside them and known to Composer.
    ProgramRun listing = runShell("unzip -p " + shq(bundle / "app.zip") + " vendor/composer/installed.json");
    EXPECT_TRUE(contains(listing.output, "\"name\": \"acme/greeting\"")) << listing.output;
    EXPECT_TRUE(contains(listing.output, "\"name\": \"ferrovane/mobile\"")) << listing.output;
    ProgramRun classmap = runShell("unzip -p " + shq(bundle / "app.zip") + " vendor/composer/autoload_classmap.php");
    EXPECT_TRUE(
        contains(classmap.output, "'Acme\\\\Greeting\\\\Greeting' => $vendorDir . '/acme/greeting/src/Greeting.php'"))
        << classmap.output.substr(0, 2000);
    EXPECT_TRUE(contains(classmap.output, "'Ferro\\\\Mobile\\\\"));

    const fs::path home = g_root / "home-composer";
    Launch home_page = launch(home, bundle);
    EXPECT_EQ(home_page.status(), "HTTP/1.1 200 OK") << home_page.output;
    EXPECT_TRUE(contains(home_page.page(), "<title>Notes</title>"));
    Launch greeting = launch(home, bundle, "/greeting");
    EXPECT_EQ(greeting.status(), "HTTP/1.1 200 OK") << greeting.output;
    EXPECT_TRUE(contains(greeting.page(), "Hello from acme/greeting")) << greeting.page();
}

TEST(BundlePacking, FontsGoIntoTheBundlesFontsFolder)
{
    const fs::path app = copyOfExample("fonts-app");
    const fs::path out = g_root / "fonts-bundle";
    const std::string dejavu = "/usr/share/fonts/truetype/dejavu/";
    ProgramRun run = pack(app, out, "--font " + dejavu + "DejaVuSerif.ttf --font " + dejavu + "DejaVuSans.ttf");
    ASSERT_EQ(run.exitCode, 0) << run.output;
    EXPECT_EQ(readFile(out / "fonts/DejaVuSerif.ttf"), readFile(dejavu + "DejaVuSerif.ttf"));
    EXPECT_TRUE(fs::exists(out / "fonts/DejaVuSans.ttf"));

    // Repacked with one font, the other goes; with none, the folder goes.
    run = pack(app, out, "--font " + dejavu + "DejaVuSerif.ttf");
    ASSERT_EQ(run.exitCode, 0) << run.output;
    EXPECT_TRUE(fs::exists(out / "fonts/DejaVuSerif.ttf"));
    EXPECT_FALSE(fs::exists(out / "fonts/DejaVuSans.ttf"));
    run = pack(app, out);
    ASSERT_EQ(run.exitCode, 0) << run.output;
    EXPECT_FALSE(fs::exists(out / "fonts"));

    // Not a font file by name, or no file: refused, naming it.
    const struct {
        std::string font;
        std::string message;
    } refused[] = {
        {"/etc/hostname", "make-bundle: --font '/etc/hostname': not a .ttf, .otf or .ttc file"},
        {dejavu + "NoSuchFont.ttf", "make-bundle: --font '" + dejavu + "NoSuchFont.ttf': no such file"},
    };
    for (const auto &r : refused) {
        run = pack(app, out, "--font " + r.font);
        EXPECT_NE(run.exitCode, 0) << r.font;
        EXPECT_TRUE(contains(run.output, r.message)) << run.output;
    }
}
