// Generic passwords, the stand-in for the platform's keychain: items keyed by
// (service, account) in the Secret Service through libsecret. Where no Secret
// Service answers at all (no session bus, no service on it), items live in a
// JSON file readable only by the user, and one line says so. Item values are
// never written to any log.
//
// Lookups tell a definite "no such item" apart from every other failure (a
// locked keyring, a broken fallback file, a value that is not UTF-8), so
// that callers create an item only when there really is none; add() never
// replaces an existing item. Neither place hides an item of the other: an
// item added to the Secret Service is listed (without its value) beside the
// fallback file, so that a launch without the service reports a failure
// rather than "not found"; and with the service, an item of the fallback
// file (from a launch without it) is still found.
#pragma once

#include <functional>
#include <string>
#include <string_view>

namespace ferro {

struct SecretLookup {
    enum class Status { Found, NotFound, Failed };
    Status status = Status::Failed;
    std::string value; // the item's text, when Found
    std::string error; // why, when Failed
};

struct SecretWrite {
    bool ok = false;
    std::string error;
};

class SecretStore {
public:
    enum class Backend { SecretService, File };
    using Logger = std::function<void(std::string_view line)>;

    // 'fallbackFile' is where items go when no Secret Service answers. The
    // backend is chosen here, once: a service that answers is used for the
    // life of this store, whatever fails later.
    explicit SecretStore(std::string fallbackFile, Logger log = {});

    Backend backend() const { return backend_; }
    const std::string &fallbackFile() const { return fallbackFile_; }

    SecretLookup lookup(const std::string &service, const std::string &account) const;
    // Adds the item; fails when one with that service and account exists.
    SecretWrite add(const std::string &service, const std::string &account, const std::string &value,
                    const std::string &label) const;

private:
    SecretLookup lookupFile(const std::string &service, const std::string &account) const;
    SecretWrite addFile(const std::string &service, const std::string &account, const std::string &value) const;

    bool listedInKeyring(const std::string &service, const std::string &account, std::string *error) const;
    void listInKeyring(const std::string &service, const std::string &account) const;

    std::string fallbackFile_;
    std::string keyringList_; // items kept in the Secret Service: names only
    Logger log_;
    Backend backend_ = Backend::File;
};

} // namespace ferro
