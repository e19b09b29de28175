// Items in the Secret Service through libsecret, keyed by (service,
// account) under a schema of ours. An item of the private file (from a
// launch without the service) is still found, and every item added here is
// named in the file back end's keyring list.
#pragma once

#include <string>

#include "secret_backend.h"
#include "secret_file_backend.h"

namespace ferro {

class SecretServiceSecrets final : public SecretBackend {
public:
    // Whether a Secret Service answers now; 'why' says why not.
    static bool available(std::string *why);

    // 'files' outlives this back end.
    explicit SecretServiceSecrets(const PrivateFileSecrets &files) : files_(files) {}

    SecretLookup lookup(const std::string &service, const std::string &account) const override;
    // Never replaces an existing item (storing with the attributes of one
    // would).
    SecretWrite add(const std::string &service, const std::string &account, const std::string &value,
                    const std::string &label) const override;

private:
    const PrivateFileSecrets &files_;
};

} // namespace ferro
