/*
 * Picks the Secret Service or the private file once, when a store is built, and sends lookups and
 * adds through active_ to that choice. The file back end is built either way, since the service
 * back end refers to it and add() falls back on it. Here only add() crosses from the service to
 * the file; lookup() relies on the active back end alone.
 */
#include "secret_store.h"

#include <atomic>

#include "console_log.h"
#include "secret_file_backend.h"
#include "secret_service_backend.h"

namespace ferro {

namespace {

std::atomic<bool> fallbackAnnounced{false};

} // namespace

SecretStore::SecretStore(std::string fallbackFile, Logger log) : fallbackFile_(std::move(fallbackFile))
{
    if (!log) {
        log = [](std::string_view line) { consoleLog(line); };
    }
    log_ = log;
    files_ = std::make_unique<PrivateFileSecrets>(fallbackFile_, log);
    std::string why;
    if (SecretServiceSecrets::available(&why)) {
        backend_ = Backend::SecretService;
        service_ = std::make_unique<SecretServiceSecrets>(*files_);
        active_ = service_.get();
        return;
    }
    backend_ = Backend::File;
    active_ = files_.get();
    // exchange() sets the flag and returns its old value in one step, so of several stores built
    // without a service, even on different threads, one prints the line.
    if (!fallbackAnnounced.exchange(true)) {
        log("🔐 No Secret Service available (" + why + "); keeping secrets in " + fallbackFile_ +
            " (readable only by this user)");
    }
}

// active_ points at a heap object owned by files_ or service_, so it stays right when ownership
// moves to another store.
SecretStore::SecretStore(SecretStore &&) noexcept = default;
SecretStore &SecretStore::operator=(SecretStore &&) noexcept = default;
SecretStore::~SecretStore() = default;

SecretLookup SecretStore::lookup(const std::string &service, const std::string &account) const
{
    return active_->lookup(service, account);
}

SecretWrite SecretStore::add(const std::string &service, const std::string &account, const std::string &value,
                             const std::string &label) const
{
    SecretWrite written = active_->add(service, account, value, label);
    // With the file back end active, service_ is null and differs from active_, so a failed file
    // write is not tried twice.
    if (written.ok || !written.storeFailed || active_ != service_.get()) {
        return written;
    }
    // A service that answers yet cannot store (no collection to store in,
    // a refused prompt): the item is kept in the private file instead, where
    // the service's lookups find it too.
    SecretWrite inFile = files_->add(service, account, value, label);
    log_("🔐 The Secret Service could not store the item (" + written.error + "); " +
         (inFile.ok ? "keeping it in " + fallbackFile_ + " (readable only by this user)"
                    : "nor could " + fallbackFile_ + ": " + inFile.error));
    if (!inFile.ok) {
        inFile.error = "the Secret Service: " + written.error + "; " + fallbackFile_ + ": " + inFile.error;
        inFile.storeFailed = true;
        return inFile;
    }
    inFile.keptInFile = true;
    return inFile;
}

} // namespace ferro
