// The PHP environment where no Secret Service answers: php.ini, folders,
// database file, process environment, and the application key in the
// user-only fallback file.
#include <gtest/gtest.h>
#include <glib.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>

#include "embed_layer.h"
#include "files.h"
#include "debug_logger.h"
#include "php_environment.h"
#include "zip_fixture.h"

using namespace ferro;
using namespace ferro::test;
namespace fs = std::filesystem;

namespace {

// Before anything touches D-Bus or the shared logger.
const fs::path root = [] {
    // The lambda runs while the globals are initialised, ahead of main, so the tests find the bus
    // address and the three folders already set. No socket exists at that bus path, so connecting
    // to the session bus fails and the fallback file has to be used.
    fs::path dir = ferro::test::sandboxRemovedAtExit("ferro-phpenv-file");
    setenv("DBUS_SESSION_BUS_ADDRESS", "unix:path=/nonexistent/ferrovane-test-bus", 1);
    unsetenv("DISPLAY");
    setenv("FERROVANE_SUPPORT_DIR", (dir / "support").c_str(), 1);
    setenv("FERROVANE_TMP_DIR", (dir / "tmp").c_str(), 1);
    setenv("FERROVANE_BUNDLE_DIR", (dir / "bundle").c_str(), 1);
    return dir;
}();

// What PHP reads over the process environment.
std::string env(const char *name)
{
    // The caller owns the returned string and frees it; a null result, which free accepts, becomes
    // "<unset>", so a missing variable can be told from an empty one.
    char *value = embed_launch_env_get(name);
    std::string text = value ? value : "<unset>";
    std::free(value);
    return text;
}

// Reads the whole file anew at each call, so a test has to call it after the steps whose lines it
// looks for.
std::string debugLog() { return readFile(DebugLogger::shared().getLogPath()); }

// Returns void because the ASSERT macros need that; a failed one leaves this function only, and
// the calling test goes on.
void checkKeyFormat(const std::string &key)
{
    // The 7 characters of "base64:" and 44 for the key: 32 bytes make 11 groups of three, the last
    // one padded, at 4 characters each.
    ASSERT_EQ(key.size(), 51u);
    ASSERT_EQ(key.rfind("base64:", 0), 0u);
    gsize length = 0;
    // Decoding starts after the 7-character prefix; the buffer is freed at once, since only the
    // decoded length is checked.
    guchar *bytes = g_base64_decode(key.c_str() + 7, &length);
    g_free(bytes);
    EXPECT_EQ(length, 32u);
}

} // namespace

TEST(PhpEnvironmentFile, FirstAndSecondLaunchPrepareTheSameEnvironmentAndKey)
{
    // The certificate file has to be there before the environment is prepared, because php.ini
    // names its path only when the bundle holds it.
    writeFile(root / "bundle/cacert.pem", "certificates");
    embed_clear_launch_env();
    const fs::path support = root / "support";
    PhpEnvironment::preparePhpEnvironment();

    // Compares the file whole, so an extra setting or a newline at the end would fail too.
    EXPECT_EQ(readFile(support / "php.ini"), "curl.cainfo=\"" + (root / "bundle/cacert.pem").string() +
                                                 "\"\nopenssl.cafile=\"" + (root / "bundle/cacert.pem").string() +
                                                 "\"");
    for (const char *folder : {"storage", "storage/framework/views", "database", "storage/framework/cache",
                               "storage/framework/sessions", "storage/logs"}) {
        EXPECT_TRUE(fs::is_directory(support / folder)) << folder;
    }
    // A missing file makes file_size throw, so this checks that the database was created as well
    // as that it is empty.
    EXPECT_EQ(fs::file_size(support / "database/database.sqlite"), 0u);
    EXPECT_EQ(env("PHPRC"), (support / "php.ini").string());
    EXPECT_EQ(env("FERROVANE_PLATFORM"), "ios");
    EXPECT_EQ(env("FERROVANE_TEMPDIR"), (root / "tmp").string());
    EXPECT_EQ(env("LARAVEL_STORAGE_PATH"), (support / "storage").string());
    EXPECT_EQ(env("VIEW_COMPILED_PATH"), (support / "storage/framework/views").string());
    EXPECT_EQ(env("DB_DATABASE"), (support / "database/database.sqlite").string());

    const std::string key = env("APP_KEY");
    checkKeyFormat(key);
    EXPECT_EQ(PhpEnvironment::appKey(), key);
    const fs::path secrets = PhpEnvironment::secretFallbackFile();
    struct stat st {};
    ASSERT_EQ(stat(secrets.c_str(), &st), 0);
    // The mask drops the file type bits: a regular file's 0100600 becomes 0600, read and write for
    // the owner alone.
    EXPECT_EQ(st.st_mode & 0777, 0600u);
    EXPECT_NE(readFile(secrets).find(key), std::string::npos);

    // Second launch: the same key, the database file's contents kept, php.ini
    // replaced whole.
    writeFile(support / "database/database.sqlite", "rows");
    // Longer than one line on purpose: together with the check that the file starts with
    // curl.cainfo, it shows that the old text was not kept in front.
    writeFile(support / "php.ini", "stale\nstale\nstale");
    // Without this the first launch's APP_KEY would still be set, and the comparison below could
    // pass without the key being read from the file.
    embed_clear_launch_env();
    PhpEnvironment::preparePhpEnvironment();
    EXPECT_EQ(env("APP_KEY"), key);
    EXPECT_EQ(readFile(support / "database/database.sqlite"), "rows");
    EXPECT_EQ(readFile(support / "php.ini").rfind("curl.cainfo=", 0), 0u);

    // One log covers both launches: the generating line comes from the first, the retrieving line
    // from the second. The messages say Keychain even when the key is in the fallback file.
    const std::string log = debugLog();
    EXPECT_NE(log.find("🔑 Generating new APP_KEY for first launch"), std::string::npos) << log;
    EXPECT_NE(log.find("🔑 Retrieved existing APP_KEY from Keychain"), std::string::npos) << log;
    EXPECT_NE(log.find("No Secret Service available"), std::string::npos) << log;
    // The search leaves out the "base64:" prefix, so a key logged without it would be found too.
    EXPECT_EQ(log.find(key.substr(7)), std::string::npos) << "the key never goes to a log";
}

TEST(PhpEnvironmentFile, ABundleWithoutCertificatesNamesNoPathAndSaysSo)
{
    // Removing a file that is already gone is no error, so this works whether or not the test
    // above has run.
    fs::remove(root / "bundle/cacert.pem");
    ::testing::internal::CaptureStdout();
    std::string ini = PhpEnvironment::createPhpIni();
    std::string out = ::testing::internal::GetCapturedStdout();
    // Both settings are still written, with empty values, rather than left out or pointing at a
    // file that does not exist.
    EXPECT_EQ(readFile(ini), "curl.cainfo=\"\"\nopenssl.cafile=\"\"");
    EXPECT_NE(out.find("no cacert.pem"), std::string::npos) << out;
}

TEST(PhpEnvironmentFile, AKeyKeptInTheAbsentSecretServiceIsNeverReplaced)
{
    // Another install whose key went to the Secret Service at an earlier
    // launch; now no service answers.
    const fs::path support = root / "support-keyring";
    // Set before the marker is written, since the marker's path is built from
    // secretFallbackFile(), which follows the support folder. The new folder also keeps the key
    // stored by the first test out of this one.
    setenv("FERROVANE_SUPPORT_DIR", support.c_str(), 1);
    // The marker lies beside the fallback file and lists, under the service name, the accounts
    // whose secrets are in the Secret Service. It is what tells this case from a first launch,
    // where a key would be generated.
    writeFile(PhpEnvironment::secretFallbackFile() + ".in-keyring",
              "{\"" + PhpEnvironment::keyService() + "\": [\"APP_KEY\"]}");
    embed_clear_launch_env();
    EXPECT_EQ(PhpEnvironment::getOrGenerateAppKey(), std::nullopt);
    PhpEnvironment::setupEnvironment();
    // The variable is missing altogether, not set to an empty string.
    EXPECT_EQ(env("APP_KEY"), "<unset>");
    EXPECT_EQ(PhpEnvironment::appKey(), std::nullopt);
    EXPECT_FALSE(fs::exists(PhpEnvironment::secretFallbackFile())) << "no second key was stored";
    const std::string log = debugLog();
    EXPECT_NE(log.find("❌ Could not read APP_KEY from Keychain (the item is kept in the Secret Service"),
              std::string::npos)
        << log;
    // Puts the shared folder back for tests that run later in this process; the EXPECT checks
    // above do not return early, so a failed one still gets here.
    setenv("FERROVANE_SUPPORT_DIR", (root / "support").c_str(), 1);
}
