// Items in a JSON file readable only by the user, for where no Secret
// Service answers: {"<service>": {"<account>": "<value>"}}, mode 0600,
// replaced atomically. Beside it, "<file>.in-keyring" names (never values)
// the items kept in the Secret Service, {"<service>": ["<account>", ...]},
// so that a launch without the service reports a failure for them rather
// than "not found" (and never adds a second item). A list that cannot be
// read counts as naming every item.
#pragma once

#include <string>

#include "secret_backend.h"

namespace ferro {

class PrivateFileSecrets final : public SecretBackend {
public:
    PrivateFileSecrets(std::string file, SecretLogger log);

    const std::string &file() const { return file_; }

    // An item missing from the file is a failure when the Secret Service
    // holds it.
    SecretLookup lookup(const std::string &service, const std::string &account) const override;
    SecretWrite add(const std::string &service, const std::string &account, const std::string &value,
                    const std::string &label) const override;

    // The file alone, as a launch without the Secret Service left it.
    SecretLookup lookupInFile(const std::string &service, const std::string &account) const;
    // Records that the Secret Service now holds this item.
    void recordKeyringItem(const std::string &service, const std::string &account) const;

private:
    SecretLookup find(const std::string &service, const std::string &account, bool guardKeyringItems) const;
    bool listedInKeyring(const std::string &service, const std::string &account, std::string *error) const;

    std::string file_;
    std::string keyringList_; // items kept in the Secret Service: names only
    SecretLogger log_;
};

} // namespace ferro
