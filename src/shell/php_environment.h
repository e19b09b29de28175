// What PHP expects to find before any PHP code runs, prepared once per launch
// on the boot thread: php.ini (the bundle's CA certificates for curl and
// OpenSSL), the storage folders, the SQLite database file, the base process
// environment every runtime inherits, the application key (kept in the
// secret store, handed to PHP as APP_KEY) and the classic runner's output
// collector as the embedding layer's output callback.
//
// The key is generated only when the secret store definitely has no item;
// any other failure (a locked keyring, an unreadable item) leaves a stored
// key untouched and APP_KEY unset for this launch, with the reason in the
// debug log. The key's value is never logged.
#pragma once

#include <optional>
#include <string>

#include "php_launch_environment.h"
#include "runtime_context.h"
#include "start_failure.h"

namespace ferro {

class PhpEnvironment {
public:
    static void preparePhpEnvironment();

    // Points 'context' at the app's data folders, the bundle's CA file
    // (none when it has none: php.ini then holds empty quotes) and this
    // launch's key; its app folder is left as it is.
    static void fillLaunchContext(RuntimeContext &context);
    // The launch environment of the shared runtime context's app folder
    // with the app's own folders and key (fillLaunchContext).
    static PhpLaunchEnvironment launchEnvironment();

    // <Application Support>/<dir>, created with its parents (errors ignored).
    static std::string getAppSupportDir(const std::string &dir);
    // Writes php.ini atomically; its path, written or not.
    static std::string createPhpIni();
    // The folders PHP writes to, the key, then the launch environment.
    static void setupEnvironment();
    static void createDatabase();

    // The application key read from the secret store, or generated and
    // stored when there is definitely none; none on any failure.
    static std::optional<std::string> getOrGenerateAppKey();
    // The key setupEnvironment obtained this launch (none when it failed):
    // the runtimes hand on this one rather than asking the store again.
    static std::optional<std::string> appKey();
    // Why this launch has no key (a read or a store that failed); none
    // when it has one.
    static std::optional<StartFailure> appKeyFailure();
    // "base64:" + Base64 of 32 random bytes.
    static std::optional<std::string> generateAppKey();

    // The key item: service = the bundle identifier (or <app id>.app when
    // there is none), account "APP_KEY".
    static std::string keyService();
    static constexpr const char *kKeyAccount = "APP_KEY";
    // Where secrets live when no Secret Service answers (mode 0600).
    static std::string secretFallbackFile();

    // The classic console runner's "migrate --force" and "view:clear".
    static void migrateDatabase();
    static void clearCaches();
};

} // namespace ferro
