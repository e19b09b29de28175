#include "secret_service_backend.h"

#include <libsecret/secret.h>

namespace ferro {

namespace {

// Items are matched by these two attributes only; the schema name keeps our
// items apart from other applications' items with the same attributes.
const SecretSchema *schema()
{
    static const SecretSchema *s = secret_schema_new("org.ferrovane.GenericPassword", SECRET_SCHEMA_NONE, "service",
                                                     SECRET_SCHEMA_ATTRIBUTE_STRING, "account",
                                                     SECRET_SCHEMA_ATTRIBUTE_STRING, nullptr);
    return s;
}

struct Attributes {
    GHashTable *table;
    Attributes(const std::string &service, const std::string &account)
        : table(g_hash_table_new_full(g_str_hash, g_str_equal, g_free, g_free))
    {
        g_hash_table_insert(table, g_strdup("service"), g_strdup(service.c_str()));
        g_hash_table_insert(table, g_strdup("account"), g_strdup(account.c_str()));
    }
    ~Attributes() { g_hash_table_unref(table); }
};

std::string takeError(GError *&error, const char *fallback)
{
    std::string text = error && error->message ? error->message : fallback;
    g_clear_error(&error);
    return text;
}

// The service, with a session open, or null when none answers.
SecretService *connect(std::string *why)
{
    GError *error = nullptr;
    SecretService *service = secret_service_get_sync(SECRET_SERVICE_OPEN_SESSION, nullptr, &error);
    if (!service) {
        *why = takeError(error, "no Secret Service");
    }
    return service;
}

} // namespace

bool SecretServiceSecrets::available(std::string *why)
{
    if (SecretService *service = connect(why)) {
        g_object_unref(service);
        return true;
    }
    return false;
}

SecretLookup SecretServiceSecrets::lookup(const std::string &service, const std::string &account) const
{
    SecretLookup result;
    std::string why;
    SecretService *secrets = connect(&why);
    if (!secrets) {
        result.error = "the Secret Service stopped answering: " + why;
        return result;
    }
    Attributes attributes(service, account);
    GError *error = nullptr;
    // Locked items are listed too (without unlocking, which would prompt):
    // a locked item is an item, not a missing one.
    GList *items = secret_service_search_sync(
        secrets, schema(), attributes.table,
        static_cast<SecretSearchFlags>(SECRET_SEARCH_ALL | SECRET_SEARCH_LOAD_SECRETS), nullptr, &error);
    if (error) {
        result.error = "search failed: " + takeError(error, "unknown error");
        g_list_free_full(items, g_object_unref);
        g_object_unref(secrets);
        return result;
    }
    if (!items) {
        g_object_unref(secrets);
        // Kept in the file by a launch that had no Secret Service?
        return files_.lookupInFile(service, account);
    }
    result.error = "the keyring holding the item is locked";
    for (GList *node = items; node; node = node->next) {
        auto *item = static_cast<SecretItem *>(node->data);
        if (secret_item_get_locked(item)) {
            continue;
        }
        SecretValue *value = secret_item_get_secret(item);
        if (!value) {
            result.error = "the item's secret could not be read (its keyring may be locked)";
            continue;
        }
        gsize length = 0;
        const gchar *bytes = secret_value_get(value, &length);
        if (g_utf8_validate(bytes, static_cast<gssize>(length), nullptr)) {
            result.status = SecretLookup::Status::Found;
            result.value.assign(bytes, length);
            result.error.clear();
        } else {
            result.error = "the item's value is not UTF-8 text";
        }
        secret_value_unref(value);
        if (result.status == SecretLookup::Status::Found) {
            break;
        }
    }
    g_list_free_full(items, g_object_unref);
    g_object_unref(secrets);
    return result;
}

SecretWrite SecretServiceSecrets::add(const std::string &service, const std::string &account, const std::string &value,
                                      const std::string &label) const
{
    SecretWrite result;
    // Storing an item with the attributes of an existing one replaces it:
    // look first, so an existing item is never overwritten.
    SecretLookup existing = lookup(service, account);
    if (existing.status != SecretLookup::Status::NotFound) {
        result.error = existing.status == SecretLookup::Status::Found ? "an item with this service and account exists"
                                                                      : existing.error;
        return result;
    }
    std::string why;
    SecretService *secrets = connect(&why);
    if (!secrets) {
        result.error = "the Secret Service stopped answering: " + why;
        return result;
    }
    Attributes attributes(service, account);
    SecretValue *secret = secret_value_new(value.data(), static_cast<gssize>(value.size()), "text/plain");
    auto store = [&](std::string *failure) {
        GError *error = nullptr;
        if (secret_service_store_sync(secrets, schema(), attributes.table, SECRET_COLLECTION_DEFAULT, label.c_str(),
                                      secret, nullptr, &error)) {
            return true;
        }
        *failure = takeError(error, "storing failed");
        return false;
    };
    std::string storeError;
    bool stored = store(&storeError);
    if (!stored) {
        // The default alias may name a collection that does not exist (a
        // keyring with no "login" collection): make one under that alias
        // where the service lets us, and store there.
        GError *error = nullptr;
        SecretCollection *made = secret_collection_create_sync(secrets, "Default keyring", SECRET_COLLECTION_DEFAULT,
                                                               SECRET_COLLECTION_CREATE_NONE, nullptr, &error);
        if (made) {
            g_object_unref(made);
            stored = store(&storeError);
        } else {
            storeError += "; no default collection could be made: " + takeError(error, "unknown error");
        }
    }
    secret_value_unref(secret);
    g_object_unref(secrets);
    if (!stored) {
        result.error = storeError;
        result.storeFailed = true;
        return result;
    }
    result.ok = true;
    files_.recordKeyringItem(service, account);
    return result;
}

} // namespace ferro
