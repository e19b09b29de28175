// The launch environment built from a runtime context: every variable PHP
// reads at start, and php.ini written whole.
#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>

#include "embed_layer.h"
#include "php_launch_environment.h"
#include "files.h"

using namespace ferro;
namespace fs = std::filesystem;

namespace {

// Builds a PhpLaunchEnvironment from a context whose folders all hang off one root, then checks it
// in two ways. One test applies it and reads the variables back through env, where only path text
// matters; the other writes php.ini into a real sandbox folder. Applied variables belong to the
// process, so values set by one step are still there for the next, which the APP_KEY check relies
// on.
RuntimeContext contextAt(const fs::path &root, std::optional<std::string> key)
{
    RuntimeContext context;
    // Each lambda owns its copy of the path, so the context stays valid after root is gone.
    context.appPath = [app = (root / "app").string()] { return app; };
    context.supportDir = [support = (root / "support").string()] { return support; };
    context.tempDir = [temp = (root / "tmp").string()] { return temp; };
    context.caPath = [ca = (root / "bundle/cacert.pem").string()] { return std::optional<std::string>(ca); };
    context.appKey = [key] { return key; };
    return context;
}

// What PHP reads over the process environment.
std::string env(const char *name)
{
    // The returned text is the caller's to free. Null becomes "<unset>", which keeps a missing
    // variable apart from an empty one.
    char *value = embed_launch_env_get(name);
    std::string text = value ? value : "<unset>";
    std::free(value);
    return text;
}

using ferro::test::readFile;

} // namespace

TEST(PhpLaunchEnvironment, EveryVariableComesFromTheContext)
{
    const fs::path root = "/data/x";
    applyPhpLaunchEnvironment(PhpLaunchEnvironment::from(contextAt(root, "base64:key")));
    const struct {
        const char *name;
        std::string value;
    } expected[] = {
        {"PHPRC", "/data/x/support/php.ini"},
        {"LARAVEL_STORAGE_PATH", "/data/x/support/storage"},
        {"VIEW_COMPILED_PATH", "/data/x/support/storage/framework/views"},
        {"DB_DATABASE", "/data/x/support/database/database.sqlite"},
        {"FERROVANE_TEMPDIR", "/data/x/tmp"},
        {"FERROVANE_PLATFORM", "ios"},
        {"FERROVANE_RUNNING", "true"},
        {"APP_URL", "php://127.0.0.1"},
        {"ASSET_URL", "php://127.0.0.1/_assets/"},
        {"REMOTE_ADDR", "0.0.0.0"},
        {"COMPOSER_AUTOLOADER_PATH", "/data/x/app/vendor/autoload.php"},
        {"LARAVEL_BOOTSTRAP_PATH", "/data/x/app/bootstrap"},
        {"APP_KEY", "base64:key"},
    };
    for (const auto &e : expected) {
        EXPECT_EQ(env(e.name), e.value) << e.name;
    }
    // A terminal size, so the console never runs stty (a pipe that can hang).
    EXPECT_NE(env("COLUMNS"), "<unset>");
    EXPECT_NE(env("LINES"), "<unset>");

    // Without a key this launch, a key already given stays.
    embed_set_launch_env("APP_KEY", "kept");
    // "kept" is set after the first apply, so it can only survive if this second apply leaves
    // APP_KEY alone.
    PhpLaunchEnvironment keyless = PhpLaunchEnvironment::from(contextAt(root, std::nullopt));
    applyPhpLaunchEnvironment(keyless);
    EXPECT_EQ(env("APP_KEY"), "kept");
    // The name must be absent from the list altogether; an entry with an empty value would fail
    // here.
    for (const auto &[name, value] : keyless.variables()) {
        EXPECT_NE(name, "APP_KEY");
    }
}

TEST(PhpLaunchEnvironment, PhpIniIsWrittenWholeInAFolderMadeForIt)
{
    const fs::path root = ferro::test::freshSandbox("ferro-launch-env");
    PhpLaunchEnvironment environment = PhpLaunchEnvironment::from(contextAt(root, std::nullopt));
    const std::string text = "curl.cainfo=\"" + (root / "bundle/cacert.pem").string() + "\"\nopenssl.cafile=\"" +
                             (root / "bundle/cacert.pem").string() + "\"";

    std::string error;
    // The test makes no support folder itself, so this first write also covers creating it.
    ASSERT_TRUE(writePhpIni(environment, &error)) << error;
    EXPECT_EQ(readFile(root / "support/php.ini"), text);
    // Old content must be replaced: a write that appended would leave "stale" in front and fail
    // the comparison.
    std::ofstream(root / "support/php.ini", std::ios::trunc) << "stale\nstale\nstale\nstale\nstale";
    ASSERT_TRUE(writePhpIni(environment, &error)) << error;
    EXPECT_EQ(readFile(root / "support/php.ini"), text);
    // This is mode 0644. The mask drops bits outside the ordinary read, write and execute ones.
    EXPECT_EQ(fs::status(root / "support/php.ini").permissions() & fs::perms::all,
              fs::perms::owner_read | fs::perms::owner_write | fs::perms::group_read | fs::perms::others_read);

    // A file where the support folder should be: no php.ini, and why.
    const fs::path blocked = root / "blocked";
    std::ofstream(blocked).close();
    environment.phpIniPath = (blocked / "php.ini").string();
    // Cleared so that the path found below can only come from the failing call.
    error.clear();
    EXPECT_FALSE(writePhpIni(environment, &error));
    EXPECT_NE(error.find(blocked.string()), std::string::npos) << error;
    // Reached only when no ASSERT above has returned early; after such a failure the sandbox stays
    // on disk.
    fs::remove_all(root);
}
