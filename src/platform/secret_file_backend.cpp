/*
 * Looks up and adds secrets in one JSON file, and checks a second file that lists the items the
 * Secret Service holds. Lookups and adds both read from disk each time, so nothing is cached and
 * changes by another process are seen. The public methods take the process-wide mutex, directly or
 * through find(), and hold it over the whole read, check and write. readFile() and
 * listedInKeyring() expect it to be held already, since it is not recursive.
 */
#include "secret_file_backend.h"

#include <glib.h>
#include <sys/stat.h>

#include <cerrno>
#include <cstring>
#include <filesystem>
#include <mutex>
#include <nlohmann/json.hpp>

#include "atomic_file.h"

namespace ferro {

namespace {

std::mutex fileMutex; // one writer of the fallback file per process

enum class FileRead { Ok, Missing, Broken };

// Keeps "no file yet" apart from "a file that cannot be used": the first may be created by a
// write, the second must never be overwritten, as it may still hold secrets. 'error' is set for
// Broken alone.
FileRead readFile(const std::string &path, nlohmann::json &out, std::string &error)
{
    struct stat st;
    // lstat does not follow links, so a symbolic link at this path is not a regular file and
    // counts as Broken.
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
    // With exceptions off, a syntax error gives a discarded value; a valid text such as "[]" is
    // refused as well, since the callers look up keys.
    out = nlohmann::json::parse(*text, nullptr, false);
    if (out.is_discarded() || !out.is_object()) {
        error = path + " is not a secrets file (left as it is)";
        return FileRead::Broken;
    }
    return FileRead::Ok;
}

} // namespace

// keyringList_ is built from file_, which works because file_ is declared first in the class and
// so initialized first.
PrivateFileSecrets::PrivateFileSecrets(std::string file, SecretLogger log)
    : file_(std::move(file)), keyringList_(file_ + ".in-keyring"), log_(std::move(log))
{
}

SecretLookup PrivateFileSecrets::lookup(const std::string &service, const std::string &account) const
{
    return find(service, account, true);
}

SecretLookup PrivateFileSecrets::lookupInFile(const std::string &service, const std::string &account) const
{
    return find(service, account, false);
}

SecretLookup PrivateFileSecrets::find(const std::string &service, const std::string &account,
                                      bool guardKeyringItems) const
{
    std::lock_guard<std::mutex> lock(fileMutex);
    SecretLookup result;
    // Not in the file: missing, unless the Secret Service holds it (and so
    // only looks missing while the service is away).
    auto notFound = [&] {
        // With {"mail": ["main"]} in the list, a lookup of ("mail", "main") that the file cannot
        // answer ends as Failed; without that entry it ends as NotFound. An item found in the file
        // never gets here, so the list cannot hide it.
        if (guardKeyringItems) {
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
    switch (readFile(file_, data, result.error)) {
    case FileRead::Missing:
        return notFound();
    case FileRead::Broken:
        // The status is still Failed, its initial value, and readFile() has filled in the reason.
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
        result.error = "the item in " + file_ + " is not text";
        return result;
    }
    result.status = SecretLookup::Status::Found;
    result.value = item->get<std::string>();
    return result;
}

SecretWrite PrivateFileSecrets::add(const std::string &service, const std::string &account, const std::string &value,
                                    const std::string &) const
{
    std::lock_guard<std::mutex> lock(fileMutex);
    SecretWrite result;
    // The JSON library throws when it dumps a string that is not UTF-8, so such a value is turned
    // away before anything is changed.
    if (!g_utf8_validate(value.data(), static_cast<gssize>(value.size()), nullptr)) {
        result.error = "the value is not UTF-8 text";
        return result;
    }
    std::string listError;
    // Checked before the file, so that one item does not end up in both places. An unreadable list
    // also stops the add.
    if (listedInKeyring(service, account, &listError)) {
        result.error = listError.empty() ? "an item with this service and account is kept in the Secret Service"
                                         : listError;
        return result;
    }
    nlohmann::json data = nlohmann::json::object();
    switch (readFile(file_, data, result.error)) {
    case FileRead::Broken:
        return result;
    case FileRead::Missing:
        data = nlohmann::json::object();
        break;
    case FileRead::Ok:
        break;
    }
    // operator[] inserts null for a service not seen before, so null means "new" and gets an
    // object, while any other non-object is existing data and is left alone.
    nlohmann::json &byService = data[service];
    if (!byService.is_object()) {
        if (!byService.is_null()) {
            result.error = "the entry for this service in " + file_ + " is not an object";
            return result;
        }
        byService = nlohmann::json::object();
    }
    if (byService.contains(account)) {
        result.error = "an item with this service and account exists";
        return result;
    }
    byService[account] = value;
    // The whole document is written back, so the entries of other services are kept.
    result.ok = writeFileAtomically(file_, data.dump(2) + "\n", 0600, &result.error);
    return result;
}

// True with an empty *error means the item is listed; true with a text means the list could not be
// read and the answer is a precaution. Callers tell the two apart by that text.
bool PrivateFileSecrets::listedInKeyring(const std::string &service, const std::string &account,
                                         std::string *error) const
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

// Called after the Secret Service has stored the item, so a failure here is logged rather than
// returned: the item itself is kept.
void PrivateFileSecrets::recordKeyringItem(const std::string &service, const std::string &account) const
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
    // A name recorded twice does no harm, as the list is only searched for a match.
    accounts.push_back(account);
    std::error_code ec;
    // An error in 'ec' is not examined: without the folder the write below fails and reports it.
    std::filesystem::create_directories(std::filesystem::path(keyringList_).parent_path(), ec);
    if (!writeFileAtomically(keyringList_, data.dump(2) + "\n", 0600, &why)) {
        log_("⚠️ Could not record the Secret Service item: " + why);
    }
}

} // namespace ferro
