// The secret store with no Secret Service at all: the private file.
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "files.h"
#include "secret_store.h"

using namespace ferro;
namespace fs = std::filesystem;

namespace {

// Before anything touches D-Bus: no session bus reachable, no X11 autolaunch.
const bool noBus = [] {
    // This runs during static initialization, before main and so before the first test. The last
    // argument of 1 replaces an address inherited from a desktop session, which would otherwise
    // lead to a real service.
    setenv("DBUS_SESSION_BUS_ADDRESS", "unix:path=/nonexistent/ferrovane-test-bus", 1);
    unsetenv("DISPLAY");
    return true;
}();

// Gives a test an empty folder and a path in it where no file exists yet. Stores made in one test
// share that path and the log, so a second store() stands for a later launch.
class SecretFileTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        // Stops here if the environment was not prepared, since the store could then reach a real
        // bus.
        ASSERT_TRUE(noBus);
        dir = ferro::test::freshSandbox("ferro-secret-file");
        fs::create_directories(dir);
        file = (dir / "secrets.json").string();
    }
    void TearDown() override { fs::remove_all(dir); }

    SecretStore store()
    {
        // The callback captures this fixture, so a store must not outlive the test that made it.
        return SecretStore(file, [this](std::string_view line) { logged.emplace_back(line); });
    }

    fs::path dir;
    std::string file;
    std::vector<std::string> logged;
};

using ferro::test::readFile;

} // namespace

TEST_F(SecretFileTest, FallsBackToAUserOnlyFileWithOneLogLineAndNeverOverwrites)
{
    SecretStore secrets = store();
    ASSERT_EQ(secrets.backend(), SecretStore::Backend::File);
    EXPECT_EQ(secrets.lookup("svc", "APP_KEY").status, SecretLookup::Status::NotFound);
    // This first add creates the file, and the next one has to keep this item while adding its
    // own.
    ASSERT_TRUE(secrets.add("svc", "APP_KEY", "base64:secret-value", "label").ok);
    ASSERT_TRUE(secrets.add("svc", "OTHER", "two", "label").ok);
    EXPECT_FALSE(secrets.add("svc", "APP_KEY", "replacement", "label").ok);

    struct stat st {};
    ASSERT_EQ(stat(file.c_str(), &st), 0);
    // The mask drops the file type bits, leaving read and write for the owner and nothing for
    // group or others.
    EXPECT_EQ(st.st_mode & 0777, 0600u);

    // A new store has to read the value from disk, so this also shows that the refused replacement
    // changed nothing there.
    SecretLookup found = store().lookup("svc", "APP_KEY");
    ASSERT_EQ(found.status, SecretLookup::Status::Found);
    EXPECT_EQ(found.value, "base64:secret-value");

    // One line per process, naming the file, never the value.
    ASSERT_EQ(logged.size(), 1u);
    // Two stores have been made by now, so the count of one shows that the second added no line.
    EXPECT_NE(logged[0].find(file), std::string::npos) << logged[0];
    EXPECT_NE(logged[0].find("No Secret Service"), std::string::npos) << logged[0];
    EXPECT_EQ(logged[0].find("secret-value"), std::string::npos);
}

TEST_F(SecretFileTest, ABrokenFileIsAFailureAndIsLeftAsItIs)
{
    // The temporary stream closes at the end of the statement, so the text is on disk before the
    // store reads it.
    std::ofstream(file) << "{ not json";
    SecretStore secrets = store();
    EXPECT_EQ(secrets.lookup("svc", "APP_KEY").status, SecretLookup::Status::Failed);
    EXPECT_FALSE(secrets.add("svc", "APP_KEY", "new", "label").ok);
    EXPECT_EQ(readFile(file), "{ not json");

    // Valid JSON this time, but a number where text belongs: it must not pass for a missing item,
    // or a caller might create a new key.
    std::ofstream(file, std::ios::trunc) << R"({"svc": {"APP_KEY": 42}})";
    EXPECT_EQ(store().lookup("svc", "APP_KEY").status, SecretLookup::Status::Failed);
}

TEST_F(SecretFileTest, AnItemKeptInTheSecretServiceIsAFailureWhileTheServiceIsAway)
{
    // A launch with the Secret Service stored the item and listed its name.
    std::ofstream(file + ".in-keyring") << R"({"svc": ["APP_KEY"]})";
    SecretStore secrets = store();
    SecretLookup found = secrets.lookup("svc", "APP_KEY");
    EXPECT_EQ(found.status, SecretLookup::Status::Failed);
    EXPECT_NE(found.error.find("Secret Service"), std::string::npos) << found.error;
    // Accepting this would leave two values for one item once the service is back.
    EXPECT_FALSE(secrets.add("svc", "APP_KEY", "second key", "label").ok);
    EXPECT_FALSE(fs::exists(file)) << "no second item in the file";

    // Other items are unaffected; a list that cannot be read hides nothing.
    EXPECT_EQ(secrets.lookup("svc", "OTHER").status, SecretLookup::Status::NotFound);
    // The same item was NotFound a moment ago. With the list unreadable the store cannot tell
    // whether the service holds it, so the answer becomes Failed.
    std::ofstream(file + ".in-keyring", std::ios::trunc) << "garbage";
    EXPECT_EQ(secrets.lookup("svc", "OTHER").status, SecretLookup::Status::Failed);
}
