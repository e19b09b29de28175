// Generic passwords, the stand-in for the platform's keychain: items keyed by
// (service, account) in the Secret Service through libsecret
// (secret_service_backend.h). Where no Secret Service answers at all (no
// session bus, no service on it), items live in a JSON file readable only by
// the user (secret_file_backend.h), and one line says so; so does an item
// the service answers for yet cannot store (say, a keyring with no
// collection under its default alias). Item values are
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

#include <memory>
#include <string>

#include "secret_backend.h"

namespace ferro {

class PrivateFileSecrets;
class SecretServiceSecrets;

class SecretStore {
public:
    enum class Backend { SecretService, File };
    using Logger = SecretLogger;

    // 'fallbackFile' is where items go when no Secret Service answers. The
    // backend is chosen here, once: a service that answers is used for the
    // life of this store, whatever fails later, except that an item it
    // cannot store is added to the fallback file.
    explicit SecretStore(std::string fallbackFile, Logger log = {});
    SecretStore(SecretStore &&) noexcept;
    SecretStore &operator=(SecretStore &&) noexcept;
    ~SecretStore();

    Backend backend() const { return backend_; }
    const std::string &fallbackFile() const { return fallbackFile_; }

    SecretLookup lookup(const std::string &service, const std::string &account) const;
    // Adds the item; fails when one with that service and account exists.
    // An item the Secret Service cannot store goes to the fallback file.
    SecretWrite add(const std::string &service, const std::string &account, const std::string &value,
                    const std::string &label) const;

private:
    std::string fallbackFile_;
    Logger log_;
    std::unique_ptr<PrivateFileSecrets> files_;
    std::unique_ptr<SecretServiceSecrets> service_; // when one answered
    const SecretBackend *active_ = nullptr;
    Backend backend_ = Backend::File;
};

} // namespace ferro
