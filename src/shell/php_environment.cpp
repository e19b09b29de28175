/*
 * Puts in place what PHP needs before it runs: php.ini, writable folders, the application key, the
 * process environment and an empty SQLite file. The key is read from the secret store, or made and
 * stored there, then kept in a mutex-guarded variable that the launch context reads through a
 * callback. The order matters: the environment can carry the key only when it is applied after the
 * key was kept, and the database file needs a folder made in an earlier step. A key failure does
 * not stop the launch; its cause is kept so that it can be asked for later.
 */
#include "php_environment.h"

#include <glib.h>
#include <sys/random.h>

#include <cerrno>
#include <filesystem>
#include <mutex>

#include "app_paths.h"
#include "console_log.h"
#include "debug_logger.h"
#include "embed_layer.h"
#include "classic_runner.h"
#include "ferrovane_app.h"
#include "php_launch_environment.h"
#include "runtime_context.h"
#include "secret_store.h"
#include "start_failure.h"

namespace fs = std::filesystem;

namespace ferro {

namespace {

// Guards both variables below. It is not recursive, so code holding it must not call appKey() or
// failKey(), which lock it again.
std::mutex keyMutex;
std::optional<std::string> launchKey;   // what setupEnvironment obtained
std::optional<StartFailure> keyFailure; // why the last getOrGenerateAppKey() got none

void failKey(StartFailure::Cause cause, const std::string &why)
{
    std::lock_guard<std::mutex> lock(keyMutex);
    keyFailure = StartFailure{cause, why};
}

SecretStore makeStore()
{
    return SecretStore(PhpEnvironment::secretFallbackFile(),
                       [](std::string_view line) { DebugLogger::shared().log(line); });
}

} // namespace

void PhpEnvironment::preparePhpEnvironment()
{
    // On a first run no key has been kept at this point, so php.ini is written from an environment
    // without one.
    createPhpIni();
    setupEnvironment();
    ClassicRunner::clearCollectedOutput();
    override_embed_module_output(pipe_php_output);
    // Has to follow setupEnvironment(), which makes the database folder: opening a file does not
    // create a missing folder.
    createDatabase();
}

void PhpEnvironment::fillLaunchContext(RuntimeContext &context)
{
    context.appId = AppPaths::appId();
    // The folders, the certificate path and the key are handed over as callbacks that look the
    // value up when called, so a context filled before the key was obtained can still yield it
    // afterwards.
    context.supportDir = [] { return AppPaths::supportDir(); };
    context.tempDir = [] { return AppPaths::tempDir(); };
    // None when the bundle has no certificates: php.ini then names no CA
    // file, and curl and OpenSSL use the system's.
    context.caPath = [] { return AppPaths::bundleResource("cacert", "pem"); };
    context.appKey = [] { return PhpEnvironment::appKey(); };
}

PhpLaunchEnvironment PhpEnvironment::launchEnvironment()
{
    // A copy, so that filling it leaves the shared context unchanged.
    RuntimeContext context = RuntimeContext::shared(); // the app folder as the app set it
    fillLaunchContext(context);
    return PhpLaunchEnvironment::from(context);
}

std::string PhpEnvironment::getAppSupportDir(const std::string &dir)
{
    std::string path = AppPaths::supportDir() + "/" + dir;
    std::error_code ec;
    fs::create_directories(path, ec);
    return path;
}

std::string PhpEnvironment::createPhpIni()
{
    if (!AppPaths::bundleResource("cacert", "pem")) {
        consoleLog("⚠️ The app bundle has no cacert.pem: php.ini names no CA file, the system's are used");
    }
    const PhpLaunchEnvironment environment = launchEnvironment();
    if (!writePhpIni(environment)) {
        consoleLog("Couldn't create php.ini");
    }
    return environment.phpIniPath;
}

void PhpEnvironment::setupEnvironment()
{
    getAppSupportDir("storage");
    getAppSupportDir("storage/framework/views");
    getAppSupportDir("database");
    getAppSupportDir("storage/framework/cache");
    getAppSupportDir("storage/framework/sessions");
    getAppSupportDir("storage/logs");
    // Obtained before the lock is taken, because getOrGenerateAppKey() locks the same mutex and
    // would deadlock inside it.
    auto key = getOrGenerateAppKey();
    {
        std::lock_guard<std::mutex> lock(keyMutex);
        launchKey = key;
    }
    // Needs launchKey to be set already, since the context reads the key through appKey().
    applyPhpLaunchEnvironment(launchEnvironment());
}

void PhpEnvironment::createDatabase()
{
    const std::string path = AppPaths::supportDir() + "/database/database.sqlite";
    std::error_code ec;
    // With an error code, a check that fails counts as "not there"; the exclusive open then
    // settles the matter.
    if (!fs::exists(path, ec)) {
        // O_EXCL semantics: an existing file is never truncated.
        if (FILE *file = std::fopen(path.c_str(), "wx")) {
            std::fclose(file);
        }
    }
}

std::string PhpEnvironment::keyService()
{
    std::string id = AppPaths::appId();
    // An empty id gives "org.ferrovane.app". The result is half of the item's lookup, so a
    // different name would miss the stored key and lead to a new one.
    return id.empty() ? std::string("org.ferrovane") + ".app" : id;
}

std::string PhpEnvironment::secretFallbackFile() { return AppPaths::supportDir() + "/ferrovane_secrets.json"; }

std::optional<std::string> PhpEnvironment::generateAppKey()
{
    unsigned char bytes[32];
    std::size_t filled = 0;
    // getrandom may deliver fewer bytes than asked: after 20 bytes the next call asks for the
    // other 12. An interrupted call is repeated; any other failure gives up, so a partly filled
    // buffer is never encoded.
    while (filled < sizeof bytes) {
        ssize_t n = ::getrandom(bytes + filled, sizeof bytes - filled, 0);
        if (n < 0 && errno == EINTR) {
            continue;
        }
        if (n <= 0) {
            return std::nullopt;
        }
        filled += static_cast<std::size_t>(n);
    }
    // 32 bytes encode to 44 characters, which makes the key 51 characters long with its prefix.
    gchar *encoded = g_base64_encode(bytes, sizeof bytes);
    std::string key = std::string("base64:") + encoded;
    g_free(encoded);
    return key;
}

std::optional<std::string> PhpEnvironment::appKey()
{
    std::lock_guard<std::mutex> lock(keyMutex);
    return launchKey;
}

std::optional<StartFailure> PhpEnvironment::appKeyFailure()
{
    std::lock_guard<std::mutex> lock(keyMutex);
    // A kept key hides a recorded failure, so a caller sees a cause only when there is no key to
    // use.
    return launchKey ? std::nullopt : keyFailure;
}

std::optional<std::string> PhpEnvironment::getOrGenerateAppKey()
{
    DebugLogger &log = DebugLogger::shared();
    {
        std::lock_guard<std::mutex> lock(keyMutex);
        // Drops the cause of an earlier attempt, which would otherwise outlive a later success.
        keyFailure.reset();
    }
    SecretStore store = makeStore();
    const std::string service = keyService();
    SecretLookup found = store.lookup(service, kKeyAccount);
    switch (found.status) {
    case SecretLookup::Status::Found:
        log.log("🔑 Retrieved existing APP_KEY from Keychain");
        return found.value;
    case SecretLookup::Status::Failed:
        // Never replace a key that may exist: data encrypted with it would
        // become unreadable.
        log.log("❌ Could not read APP_KEY from Keychain (" + found.error + "); APP_KEY not set for this launch");
        failKey(StartFailure::Cause::KeyRead, found.error);
        return std::nullopt;
    case SecretLookup::Status::NotFound:
        break;
    }
    log.log("🔑 Generating new APP_KEY for first launch");
    auto key = generateAppKey();
    if (!key) {
        log.log("❌ Failed to generate APP_KEY");
        failKey(StartFailure::Cause::KeyStore, "no random bytes for a new key");
        return std::nullopt;
    }
    // The key is returned only once it is stored. One used without being stored would be gone at
    // the next launch, and data encrypted with it unreadable.
    SecretWrite stored = store.add(service, kKeyAccount, *key, "Ferrovane application key (" + service + ")");
    if (!stored.ok) {
        log.log("❌ Failed to store APP_KEY in Keychain: " + stored.error);
        failKey(StartFailure::Cause::KeyStore, stored.error);
        return std::nullopt;
    }
    log.log(stored.keptInFile ? "✅ APP_KEY stored in " + store.fallbackFile() + " (readable only by this user)"
                              : std::string("✅ APP_KEY stored securely in Keychain"));
    return key;
}

// Laravel's --force skips the confirmation prompt that production mode shows, which nobody could
// answer here.
void PhpEnvironment::migrateDatabase() { FerrovaneApp::runArtisan({"migrate", "--force"}); }

void PhpEnvironment::clearCaches() { FerrovaneApp::runArtisan({"view:clear"}); }

} // namespace ferro
