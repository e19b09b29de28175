// The start path from the installed app's .env: the deliberately loose
// reading of FERROVANE_START_URL (first occurrence anywhere, blanks around
// "=", an empty value running on into the next line), its trimming and
// the leading "/"; and the default when there is no file.
#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>

#include "files.h"
#include "app_update_manager.h"
#include "debug_logger.h"
#include "ferrovane_app.h"

using namespace ferro;
namespace fs = std::filesystem;

namespace {

// Set by an initialiser so that FERROVANE_HOME already names the sandbox when a test body first
// asks the shared managers for their paths.
const fs::path g_home = [] {
    fs::path dir = ferro::test::sandboxRemovedAtExit("ferro-start-url");
    setenv("FERROVANE_HOME", dir.c_str(), 1);
    return dir;
}();

using ferro::test::readFile;

} // namespace

TEST(StartURL, TheLooseReadingOfTheEnvText)
{
    // Blanks go first, then quotes, then a missing "/" is put in front: " = 'dashboard'" becomes
    // "/dashboard", and a quoted empty value becomes "/". Percent signs pass through undecoded, as
    // "/100%25%s" shows.
    struct Case {
        const char *env;
        const char *path;
    } cases[] = {
        {"FERROVANE_START_URL=/dashboard\n", "/dashboard"},
        {"APP_NAME=x\nFERROVANE_START_URL = 'dashboard'\n", "/dashboard"},
        {"FERROVANE_START_URL=\t \"/x?y=1\"  \n", "/x?y=1"},
        {"# FERROVANE_START_URL=/commented\n", "/commented"},
        {"MY_FERROVANE_START_URL=/inside-a-longer-name\n", "/inside-a-longer-name"},
        {"FERROVANE_START_URL=\nNEXT_KEY=1\n", "/NEXT_KEY=1"},
        {"FERROVANE_START_URL=/first\nFERROVANE_START_URL=/second\n", "/first"},
        {"FERROVANE_START_URL=/crlf\r\nX=1\r\n", "/crlf"},
        {"FERROVANE_START_URL=/100%25%s\n", "/100%25%s"},
        {"FERROVANE_START_URL=\"\"\n", "/"},
        {"FERROVANE_START_URL='  '\n", "/  "}, // blanks are trimmed before the quotes only
        {"FERROVANE_START_URL=", "/"},
        {"APP_NAME=Notes\n", "/"},
        {"", "/"},
    };
    for (const Case &c : cases) {
        const std::string env = c.env;
        EXPECT_EQ(FerrovaneApp::startURLFromEnvText(&env), c.path) << "env: " << c.env;
    }
    // A null pointer stands for no file, which is distinct from an empty text; both give "/".
    EXPECT_EQ(FerrovaneApp::startURLFromEnvText(nullptr), "/");
}

TEST(StartURL, ReadFromTheInstalledAppsEnvFile)
{
    const fs::path app = AppUpdateManager::shared().getAppPath();
    // A prefix test: rfind from position 0 can match only at the start. It stops the test before
    // it writes a .env outside the sandbox.
    ASSERT_EQ(app.string().rfind(g_home.string(), 0), 0u) << app;
    const std::string log = DebugLogger::shared().getLogPath();

    // Asked before the app folder is created, so this takes the branch for a missing file.
    EXPECT_EQ(FerrovaneApp::getStartURL(), "/");
    EXPECT_NE(readFile(log).find("⚙️ No .env file found, using default start URL"), std::string::npos);

    fs::create_directories(app);
    // The temporary stream is destroyed at the end of the statement, which flushes and closes the
    // file before getStartURL reads it.
    std::ofstream(app / ".env") << "APP_NAME=Notes\nFERROVANE_START_URL=notes\n";
    EXPECT_EQ(FerrovaneApp::getStartURL(), "/notes");
    EXPECT_NE(readFile(log).find("⚙️ Found start URL in .env: /notes"), std::string::npos);

    std::ofstream(app / ".env", std::ios::trunc) << "APP_NAME=Notes\n";
    // Back to "/" after "/notes", so the file is read again on each call and no earlier value is
    // kept.
    EXPECT_EQ(FerrovaneApp::getStartURL(), "/");
    EXPECT_NE(readFile(log).find("⚙️ No FERROVANE_START_URL found, using default: /"), std::string::npos);
    fs::remove_all(g_home);
}
