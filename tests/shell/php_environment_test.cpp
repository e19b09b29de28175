// The application key in a real Secret Service (gnome-keyring in a private
// D-Bus session, started by with-secret-service.sh): generated once, read
// back at every launch, and never replaced when the keyring is locked.
#include <gtest/gtest.h>
#include <libsecret/secret.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>

#include "debug_logger.h"
#include "embed_layer.h"
#include "php_environment.h"
#include "files.h"
#include "zip_fixture.h"

using namespace ferro;
using namespace ferro::test;
namespace fs = std::filesystem;

namespace {

// The key as PHP reads it ("" when none).
std::string launchKey()
{
    // A missing variable and an empty one both give "" here, which is enough for the checks below.
    char *value = embed_launch_env_get("APP_KEY");
    std::string key = value ? value : "";
    std::free(value);
    return key;
}

// Set during static initialisation, before main. The bus address is left alone, because the test
// needs the session it was started in.
const fs::path root = [] {
    fs::path dir = sandboxRemovedAtExit("ferro-phpenv-keyring");
    setenv("FERROVANE_SUPPORT_DIR", (dir / "support").c_str(), 1);
    setenv("FERROVANE_TMP_DIR", (dir / "tmp").c_str(), 1);
    setenv("FERROVANE_BUNDLE_DIR", (dir / "bundle").c_str(), 1);
    return dir;
}();

// Built once and used for both the attributes and the search. With SECRET_SCHEMA_NONE the schema
// name is matched too, so it has to equal the name the key is stored under, or no item would be
// found.
const SecretSchema *schema()
{
    static const SecretSchema *s = secret_schema_new("org.ferrovane.GenericPassword", SECRET_SCHEMA_NONE, "service",
                                                     SECRET_SCHEMA_ATTRIBUTE_STRING, "account",
                                                     SECRET_SCHEMA_ATTRIBUTE_STRING, nullptr);
    return s;
}

// The items of the key, locked ones included, and the unlocked value.
std::pair<int, std::string> keyItems()
{
    GError *error = nullptr;
    SecretService *service = secret_service_get_sync(SECRET_SERVICE_OPEN_SESSION, nullptr, &error);
    EXPECT_TRUE(service);
    GHashTable *attributes = secret_attributes_build(schema(), "service", PhpEnvironment::keyService().c_str(),
                                                     "account", "APP_KEY", nullptr);
    // SECRET_SEARCH_ALL returns every match instead of one, so a duplicate key would raise the
    // count. No unlock flag is given, so locked items are counted but stay locked.
    GList *items = secret_service_search_sync(
        service, schema(), attributes, static_cast<SecretSearchFlags>(SECRET_SEARCH_ALL | SECRET_SEARCH_LOAD_SECRETS),
        nullptr, &error);
    std::pair<int, std::string> result{static_cast<int>(g_list_length(items)), ""};
    // With no item the result is {0, ""}; with a locked first item the count stands and the text
    // stays empty.
    if (items && !secret_item_get_locked(static_cast<SecretItem *>(items->data))) {
        if (SecretValue *value = secret_item_get_secret(static_cast<SecretItem *>(items->data))) {
            // The text belongs to the SecretValue, so it is copied into the string before the
            // reference is dropped.
            result.second = secret_value_get_text(value);
            secret_value_unref(value);
        }
    }
    g_list_free_full(items, g_object_unref);
    g_hash_table_unref(attributes);
    g_object_unref(service);
    return result;
}

void lockAllCollections()
{
    GError *error = nullptr;
    // The collections have to be loaded with the service, otherwise the list fetched below would
    // be null and nothing would be locked.
    SecretService *service = secret_service_get_sync(SECRET_SERVICE_LOAD_COLLECTIONS, nullptr, &error);
    ASSERT_TRUE(service);
    GList *collections = secret_service_get_collections(service);
    GList *locked = nullptr;
    // The call returns how many collections were locked; one is enough to pass, so the test itself
    // checks afterwards that the key cannot be read.
    ASSERT_GE(secret_service_lock_sync(service, collections, nullptr, &locked, &error), 1);
    g_list_free_full(locked, g_object_unref);
    g_list_free_full(collections, g_object_unref);
    g_object_unref(service);
}

} // namespace

TEST(PhpEnvironmentKeyring, TheKeyIsGeneratedOnceReadBackAndNeverReplacedWhenLocked)
{
    if (!std::getenv("FERRO_SECRET_SERVICE")) {
        GTEST_SKIP() << "needs a Secret Service: run through tests/shell/with-secret-service.sh (ctest does)";
    }
    embed_clear_launch_env();
    PhpEnvironment::setupEnvironment();
    const std::string key = launchKey();
    ASSERT_NE(key, "");
    EXPECT_EQ(key.size(), 51u);
    // Compares count and text together: exactly one item, holding the same key PHP was given.
    EXPECT_EQ(keyItems(), std::make_pair(1, key)) << "kept in the Secret Service";
    EXPECT_FALSE(fs::exists(PhpEnvironment::secretFallbackFile())) << "not in the fallback file";

    // Later launches read the same key back.
    for (int launch = 0; launch < 2; ++launch) {
        // Empties the launch environment so that the key must come from the keyring again, not
        // from the launch before.
        embed_clear_launch_env();
        PhpEnvironment::setupEnvironment();
        EXPECT_EQ(launchKey(), key);
    }

    // A locked keyring is no reason for a new key: APP_KEY stays unset for
    // this launch, the reason is logged, the item is still the one item.
    lockAllCollections();
    // Without clearing, the key of the last launch would remain and hide a failed read.
    embed_clear_launch_env();
    PhpEnvironment::setupEnvironment();
    EXPECT_EQ(launchKey(), "");
    EXPECT_EQ(PhpEnvironment::appKey(), std::nullopt);
    // Only the count is compared, since keyItems leaves the text empty for a locked item. A
    // replacement key stored beside the old one would make it 2.
    EXPECT_EQ(keyItems().first, 1);

    const std::string log = readFile(DebugLogger::shared().getLogPath());
    EXPECT_NE(log.find("🔑 Generating new APP_KEY for first launch"), std::string::npos) << log;
    EXPECT_NE(log.find("✅ APP_KEY stored securely in Keychain"), std::string::npos) << log;
    EXPECT_NE(log.find("🔑 Retrieved existing APP_KEY from Keychain"), std::string::npos) << log;
    // The position is kept so that the search for "locked" starts at the failure message and
    // cannot match an earlier line.
    const std::size_t failure = log.find("❌ Could not read APP_KEY from Keychain (");
    ASSERT_NE(failure, std::string::npos) << log;
    EXPECT_NE(log.find("locked", failure), std::string::npos) << log;
    // Shows that the read failed because of the lock and not because the service was out of reach.
    EXPECT_EQ(log.find("No Secret Service"), std::string::npos) << log;
    EXPECT_EQ(log.find(key.substr(7)), std::string::npos) << "the key never goes to a log";
}
