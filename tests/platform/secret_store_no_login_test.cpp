// The secret store against a Secret Service whose keyring has no "login"
// collection (gnome-keyring never unlocked, in a private D-Bus session:
// with-secret-service.sh --no-login). The service answers, its default alias
// names a collection that does not exist and none can be made: an item goes
// to the private file, where later lookups through the service find it.
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

#include "files.h"
#include "secret_store.h"

using namespace ferro;
using namespace ferro::test;
namespace fs = std::filesystem;

namespace {

class NoLoginKeyring : public ::testing::Test {
protected:
    void SetUp() override
    {
        if (!std::getenv("FERRO_SECRET_SERVICE")) {
            GTEST_SKIP() << "needs a Secret Service: run through with-secret-service.sh --no-login (ctest does)";
        }
        dir = freshSandbox("ferro-secrets-no-login", ::testing::UnitTest::GetInstance()->current_test_info()->name());
        fs::create_directories(dir);
        fallback = (dir / "secrets.json").string();
    }
    void TearDown() override { fs::remove_all(dir); }

    SecretStore store()
    {
        return SecretStore(fallback, [this](std::string_view line) { logged.emplace_back(line); });
    }
    std::string allLogged() const
    {
        std::string text;
        for (const auto &line : logged) {
            text += line + "\n";
        }
        return text;
    }

    fs::path dir;
    std::string fallback;
    std::vector<std::string> logged;
};

} // namespace

TEST_F(NoLoginKeyring, AnItemTheServiceCannotStoreIsKeptInThePrivateFileAndFoundThere)
{
    SecretStore secrets = store();
    ASSERT_EQ(secrets.backend(), SecretStore::Backend::SecretService);
    ASSERT_EQ(secrets.lookup("org.example.K", "APP_KEY").status, SecretLookup::Status::NotFound);

    SecretWrite written = secrets.add("org.example.K", "APP_KEY", "base64:kept", "label");
    ASSERT_TRUE(written.ok) << written.error << "\n" << allLogged();
    EXPECT_TRUE(written.keptInFile);
    // The line says why and where, never the value.
    const std::string log = allLogged();
    EXPECT_NE(log.find("🔐 The Secret Service could not store the item ("), std::string::npos) << log;
    EXPECT_NE(log.find("keeping it in " + fallback + " (readable only by this user)"), std::string::npos) << log;
    EXPECT_EQ(log.find("base64:kept"), std::string::npos) << log;

    struct stat st {};
    ASSERT_EQ(::stat(fallback.c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 0777, 0600u);
    EXPECT_NE(readFile(fallback).find("base64:kept"), std::string::npos);

    // A later launch, with the same service, finds it and adds no second one.
    SecretLookup found = store().lookup("org.example.K", "APP_KEY");
    ASSERT_EQ(found.status, SecretLookup::Status::Found) << found.error;
    EXPECT_EQ(found.value, "base64:kept");
    SecretWrite again = store().add("org.example.K", "APP_KEY", "base64:second", "label");
    EXPECT_FALSE(again.ok);
    EXPECT_EQ(store().lookup("org.example.K", "APP_KEY").value, "base64:kept");
}

TEST_F(NoLoginKeyring, WhenTheFileCannotTakeItEitherTheFailureNamesBoth)
{
    // A list of keyring items that cannot be read guards every item: the
    // file refuses to add one.
    fs::create_directories(fallback + ".in-keyring");
    SecretWrite written = store().add("org.example.F", "APP_KEY", "base64:lost", "label");
    EXPECT_FALSE(written.ok);
    EXPECT_TRUE(written.storeFailed);
    EXPECT_NE(written.error.find("the Secret Service: "), std::string::npos) << written.error;
    EXPECT_NE(written.error.find(fallback), std::string::npos) << written.error;
    EXPECT_FALSE(fs::exists(fallback));
}
