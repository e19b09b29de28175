// What a place that keeps generic passwords does: find an item by (service,
// account), add one. Each back end (the Secret Service, a private file) is
// a file of its own behind this interface; secret_store.h chooses one.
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
    // The place was asked to keep the item and could not (rather than
    // refusing it because one may exist).
    bool storeFailed = false;
    // Kept in the private file because the Secret Service could not store it.
    bool keptInFile = false;
};

class SecretBackend {
public:
    virtual ~SecretBackend() = default;
    virtual SecretLookup lookup(const std::string &service, const std::string &account) const = 0;
    // Adds the item; fails when one with that service and account exists.
    virtual SecretWrite add(const std::string &service, const std::string &account, const std::string &value,
                            const std::string &label) const = 0;
};

using SecretLogger = std::function<void(std::string_view line)>;

} // namespace ferro
