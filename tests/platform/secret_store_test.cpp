// The secret store against a real Secret Service (gnome-keyring in a private
// D-Bus session, started by tests/shell/with-secret-service.sh).
#include <gtest/gtest.h>
#include <libsecret/secret.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "secret_store.h"

using namespace ferro;
namespace fs = std::filesystem;

namespace {

// Tests in one session share a single keyring, and only the folder is cleaned up afterwards. Each
// test therefore uses service names of its own, from org.example.A to org.example.E, so that items
// left by one do not disturb another.
class SecretServiceTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        // A skip in SetUp keeps the test body from running, so the tests below can count on a
        // service being there.
        if (!std::getenv("FERRO_SECRET_SERVICE")) {
            GTEST_SKIP() << "needs a Secret Service: run through tests/shell/with-secret-service.sh (ctest does)";
        }
        // The process id keeps test programs running side by side out of each other's files. Tests
        // within one process reuse the path, which TearDown clears between them.
        dir = fs::temp_directory_path() / ("ferro-secrets-" + std::to_string(getpid()));
        fs::create_directories(dir);
        fallback = (dir / "secrets.json").string();
    }
    // This also runs after a skip, when dir is still empty, and removing an empty path does
    // nothing.
    void TearDown() override { fs::remove_all(dir); }

    SecretStore store()
    {
        // Each call builds a new store over the same fallback path and the same keyring, as a
        // later launch would. The callback captures this fixture, so the store must not outlive
        // it.
        return SecretStore(fallback, [this](std::string_view line) { logged.emplace_back(line); });
    }

    fs::path dir;
    std::string fallback;
    std::vector<std::string> logged;
};

// An item written past our store, as another program (or an older build) could.
void storeRaw(const std::string &service, const std::string &account, const std::string &bytes)
{
    // The item has to be one that the store's own lookup matches. Otherwise the test would get
    // NotFound and say nothing about unreadable values.
    const SecretSchema *schema = secret_schema_new("org.ferrovane.GenericPassword", SECRET_SCHEMA_NONE, "service",
                                                   SECRET_SCHEMA_ATTRIBUTE_STRING, "account",
                                                   SECRET_SCHEMA_ATTRIBUTE_STRING, nullptr);
    GError *error = nullptr;
    SecretService *service_ = secret_service_get_sync(SECRET_SERVICE_OPEN_SESSION, nullptr, &error);
    // A failed ASSERT returns from this helper only, which is why it returns void; the calling
    // test goes on.
    ASSERT_TRUE(service_) << (error ? error->message : "");
    // The table is made without free functions and only borrows its strings, so service and
    // account must stay alive until the store call is done.
    GHashTable *attributes = g_hash_table_new(g_str_hash, g_str_equal);
    g_hash_table_insert(attributes, (gpointer) "service", (gpointer)service.c_str());
    g_hash_table_insert(attributes, (gpointer) "account", (gpointer)account.c_str());
    // The explicit length lets bytes after an embedded NUL go in too.
    SecretValue *value = secret_value_new(bytes.data(), static_cast<gssize>(bytes.size()), "application/octet-stream");
    ASSERT_TRUE(secret_service_store_sync(service_, schema, attributes, SECRET_COLLECTION_DEFAULT, "raw", value,
                                          nullptr, &error))
        << (error ? error->message : "");
    secret_value_unref(value);
    g_hash_table_unref(attributes);
    g_object_unref(service_);
}

} // namespace

TEST_F(SecretServiceTest, StoresAndFindsItemsByServiceAndAccountAndNeverOverwrites)
{
    SecretStore secrets = store();
    ASSERT_EQ(secrets.backend(), SecretStore::Backend::SecretService);
    EXPECT_TRUE(logged.empty()) << "no fallback line when the service answers";

    EXPECT_EQ(secrets.lookup("org.example.A", "APP_KEY").status, SecretLookup::Status::NotFound);
    ASSERT_TRUE(secrets.add("org.example.A", "APP_KEY", "first", "label").ok);
    // The same account under another service is a separate item, so this add must succeed although
    // APP_KEY is already taken under org.example.A.
    ASSERT_TRUE(secrets.add("org.example.B", "APP_KEY", "other service", "label").ok);

    // libsecret's plain store call replaces an item with matching attributes, so keeping the first
    // value takes a check before writing.
    SecretWrite again = secrets.add("org.example.A", "APP_KEY", "second", "label");
    EXPECT_FALSE(again.ok);
    EXPECT_NE(again.error, "");

    // Read through new stores, so the answers come from the keyring and not from anything the
    // first store remembers.
    SecretLookup a = store().lookup("org.example.A", "APP_KEY");
    ASSERT_EQ(a.status, SecretLookup::Status::Found);
    EXPECT_EQ(a.value, "first");
    EXPECT_EQ(store().lookup("org.example.B", "APP_KEY").value, "other service");
    EXPECT_EQ(store().lookup("org.example.A", "OTHER").status, SecretLookup::Status::NotFound);
    EXPECT_FALSE(fs::exists(fallback)) << "nothing goes to the fallback file while the service answers";

    // The names of the service's items are listed beside it, never values.
    std::ifstream list(fallback + ".in-keyring");
    // A missing list reads as an empty string, which makes the next check fail.
    std::string listed((std::istreambuf_iterator<char>(list)), std::istreambuf_iterator<char>());
    EXPECT_NE(listed.find("org.example.A"), std::string::npos) << listed;
    EXPECT_EQ(listed.find("first"), std::string::npos) << listed;
}

TEST_F(SecretServiceTest, AnItemOfTheFallbackFileIsFoundAndNotDuplicated)
{
    // Written by a launch that had no Secret Service.
    std::ofstream(fallback) << R"({"org.example.E": {"APP_KEY": "from the file"}})";
    SecretStore secrets = store();
    // The service answers but has no such item, so the value can only come from the file.
    SecretLookup found = secrets.lookup("org.example.E", "APP_KEY");
    ASSERT_EQ(found.status, SecretLookup::Status::Found);
    EXPECT_EQ(found.value, "from the file");
    // The add has to look in the file as well; asking the keyring alone would find the name free
    // and create a second item.
    EXPECT_FALSE(secrets.add("org.example.E", "APP_KEY", "second", "label").ok);
}

TEST_F(SecretServiceTest, AValueThatIsNotTextIsAFailureNotAMissingItem)
{
    // The length of 4 is needed because the bytes include a NUL: built from the bare literal, the
    // string would end after two bytes. The byte 0xff never occurs in UTF-8, so the value cannot
    // be text.
    storeRaw("org.example.C", "APP_KEY", std::string("\xff\xfe\x00\x01", 4));
    SecretStore secrets = store();
    SecretLookup found = secrets.lookup("org.example.C", "APP_KEY");
    EXPECT_EQ(found.status, SecretLookup::Status::Failed);
    // The item exists even though its value cannot be read, so adding must not replace it.
    EXPECT_FALSE(secrets.add("org.example.C", "APP_KEY", "replacement", "label").ok);
}

// Nothing here unlocks the keyring again, so a test that runs later in the same session would find
// it locked. Keep this one last.
TEST_F(SecretServiceTest, ALockedKeyringIsAFailureAndIsNotWrittenTo)
{
    SecretStore secrets = store();
    ASSERT_TRUE(secrets.add("org.example.D", "APP_KEY", "kept", "label").ok);

    GError *error = nullptr;
    // Loading the collections up front is what makes the list below available; without this flag
    // libsecret returns null for it.
    SecretService *service = secret_service_get_sync(SECRET_SERVICE_LOAD_COLLECTIONS, nullptr, &error);
    ASSERT_TRUE(service);
    GList *collections = secret_service_get_collections(service);
    ASSERT_NE(collections, nullptr);
    GList *locked = nullptr;
    // The call returns how many collections it locked. At least one is required, or the checks
    // below would run against an open keyring.
    ASSERT_GE(secret_service_lock_sync(service, collections, nullptr, &locked, &error), 1)
        << (error ? error->message : "");
    // Both lists own their elements, so each element's reference is dropped along with the list.
    g_list_free_full(locked, g_object_unref);
    g_list_free_full(collections, g_object_unref);
    g_object_unref(service);

    SecretLookup found = store().lookup("org.example.D", "APP_KEY");
    EXPECT_EQ(found.status, SecretLookup::Status::Failed);
    // The reason must name the lock, so that the user can tell it from a missing item or an absent
    // service.
    EXPECT_NE(found.error.find("locked"), std::string::npos) << found.error;
    EXPECT_FALSE(store().add("org.example.D", "APP_KEY", "overwrite", "label").ok);
}
