#include "secret_store.h"

#include <fcntl.h>
#include <libsecret/secret.h>
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <cstring>
#include <filesystem>
#include <mutex>
#include <nlohmann/json.hpp>

#include "atomic_file.h"
#include "console_log.h"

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

std::mutex fileMutex; // one writer of the fallback file per process
std::atomic<bool> fallbackAnnounced{false};

} // namespace

SecretStore::SecretStore(std::string fallbackFile, Logger log)
    : fallbackFile_(std::move(fallbackFile)), keyringList_(fallbackFile_ + ".in-keyring"), log_(std::move(log))
{
    if (!log_) {
        log_ = [](std::string_view line) { consoleLog(line); };
    }
    std::string why;
    if (SecretService *service = connect(&why)) {
        backend_ = Backend::SecretService;
        g_object_unref(service);
        return;
    }
    backend_ = Backend::File;
    if (!fallbackAnnounced.exchange(true)) {
        log_("🔐 No Secret Service available (" + why + "); keeping secrets in " + fallbackFile_ +
             " (readable only by this user)");
    }
}

SecretLookup SecretStore::lookup(const std::string &service, const std::string &account) const
{
    if (backend_ == Backend::File) {
        return lookupFile(service, account);
    }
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
        return lookupFile(service, account);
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

SecretWrite SecretStore::add(const std::string &service, const std::string &account, const std::string &value,
                             const std::string &label) const
{
    if (backend_ == Backend::File) {
        return addFile(service, account, value);
    }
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
    GError *error = nullptr;
    gboolean stored = secret_service_store_sync(secrets, schema(), attributes.table, SECRET_COLLECTION_DEFAULT,
                                                label.c_str(), secret, nullptr, &error);
    secret_value_unref(secret);
    g_object_unref(secrets);
    if (!stored) {
        result.error = takeError(error, "storing failed");
        return result;
    }
    result.ok = true;
    listInKeyring(service, account);
    return result;
}

// ---- the fallback file ------------------------------------------------------------
// {"<service>": {"<account>": "<value>"}}, mode 0600, replaced atomically.

namespace {

enum class FileRead { Ok, Missing, Broken };

FileRead readFile(const std::string &path, nlohmann::json &out, std::string &error)
{
    struct stat st;
    if (::lstat(path.c_str(), &st) != 0) {
        if (errno == ENOENT) {
            return FileRead::Missing;
        }
        error = path + ": " + std::strerror(errno);
        return FileRead::Broken;
    }
    auto text = S_ISREG(st.st_mode) ? readTextFile(path) : std::nullopt;
    if (!text) {
        error = path + " cannot be read (left as it is)";
        return FileRead::Broken;
    }
    out = nlohmann::json::parse(*text, nullptr, false);
    if (out.is_discarded() || !out.is_object()) {
        error = path + " is not a secrets file (left as it is)";
        return FileRead::Broken;
    }
    return FileRead::Ok;
}

} // namespace

SecretLookup SecretStore::lookupFile(const std::string &service, const std::string &account) const
{
    std::lock_guard<std::mutex> lock(fileMutex);
    SecretLookup result;
    // Not in the file: missing, unless the Secret Service holds it (and so
    // only looks missing while the service is away).
    auto notFound = [&] {
        if (backend_ == Backend::File) {
            std::string error;
            if (listedInKeyring(service, account, &error)) {
                result.error = error.empty() ? "the item is kept in the Secret Service, which is not answering" : error;
                return result;
            }
        }
        result.status = SecretLookup::Status::NotFound;
        return result;
    };
    nlohmann::json data;
    switch (readFile(fallbackFile_, data, result.error)) {
    case FileRead::Missing:
        return notFound();
    case FileRead::Broken:
        return result;
    case FileRead::Ok:
        break;
    }
    auto byService = data.find(service);
    if (byService == data.end() || !byService->is_object()) {
        return notFound();
    }
    auto item = byService->find(account);
    if (item == byService->end()) {
        return notFound();
    }
    if (!item->is_string()) {
        result.error = "the item in " + fallbackFile_ + " is not text";
        return result;
    }
    result.status = SecretLookup::Status::Found;
    result.value = item->get<std::string>();
    return result;
}

SecretWrite SecretStore::addFile(const std::string &service, const std::string &account, const std::string &value) const
{
    std::lock_guard<std::mutex> lock(fileMutex);
    SecretWrite result;
    if (!g_utf8_validate(value.data(), static_cast<gssize>(value.size()), nullptr)) {
        result.error = "the value is not UTF-8 text";
        return result;
    }
    std::string listError;
    if (listedInKeyring(service, account, &listError)) {
        result.error = listError.empty() ? "an item with this service and account is kept in the Secret Service"
                                         : listError;
        return result;
    }
    nlohmann::json data = nlohmann::json::object();
    switch (readFile(fallbackFile_, data, result.error)) {
    case FileRead::Broken:
        return result;
    case FileRead::Missing:
        data = nlohmann::json::object();
        break;
    case FileRead::Ok:
        break;
    }
    nlohmann::json &byService = data[service];
    if (!byService.is_object()) {
        if (!byService.is_null()) {
            result.error = "the entry for this service in " + fallbackFile_ + " is not an object";
            return result;
        }
        byService = nlohmann::json::object();
    }
    if (byService.contains(account)) {
        result.error = "an item with this service and account exists";
        return result;
    }
    byService[account] = value;
    result.ok = writeFileAtomically(fallbackFile_, data.dump(2) + "\n", 0600, &result.error);
    return result;
}

// ---- the list of items kept in the Secret Service ---------------------------------
// {"<service>": ["<account>", ...]}: names only, never values. A list that
// cannot be read counts as naming every item (true with 'error' set), so a
// broken list never leads to a second item.

bool SecretStore::listedInKeyring(const std::string &service, const std::string &account, std::string *error) const
{
    nlohmann::json data;
    std::string why;
    switch (readFile(keyringList_, data, why)) {
    case FileRead::Missing:
        return false;
    case FileRead::Broken:
        *error = why;
        return true;
    case FileRead::Ok:
        break;
    }
    auto accounts = data.find(service);
    if (accounts == data.end() || !accounts->is_array()) {
        return false;
    }
    for (const auto &name : *accounts) {
        if (name.is_string() && name.get<std::string>() == account) {
            return true;
        }
    }
    return false;
}

void SecretStore::listInKeyring(const std::string &service, const std::string &account) const
{
    std::lock_guard<std::mutex> lock(fileMutex);
    nlohmann::json data = nlohmann::json::object();
    std::string why;
    if (readFile(keyringList_, data, why) == FileRead::Broken) {
        log_("⚠️ " + why);
        return;
    }
    nlohmann::json &accounts = data[service];
    if (!accounts.is_array()) {
        accounts = nlohmann::json::array();
    }
    accounts.push_back(account);
    std::error_code ec;
    std::filesystem::create_directories(std::filesystem::path(keyringList_).parent_path(), ec);
    if (!writeFileAtomically(keyringList_, data.dump(2) + "\n", 0600, &why)) {
        log_("⚠️ Could not record the Secret Service item: " + why);
    }
}

} // namespace ferro
