// The app object: its start-up on the main thread, the boot sequence that
// runs beside the splash on a thread of its own, and the classic runners
// under the app's own names (a request through the front controller, an
// artisan command, each in a whole engine cycle of its own; see
// classic_runner.h).
// The start-up and the boot sequence reach every other part of the app;
// the bundle manager runs its post-install commands through the app's
// artisan runner, which the app object hands it while it exists.
#pragma once

#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "classic_runner.h"
#include "request_data.h"

namespace ferro {

class PlatformStart;

class FerrovaneApp {
public:
    // The running app object; null until one exists. The bundle manager runs
    // its post-install artisan commands only through it.
    static FerrovaneApp *shared();

    FerrovaneApp();
    ~FerrovaneApp();
    FerrovaneApp(const FerrovaneApp &) = delete;
    FerrovaneApp &operator=(const FerrovaneApp &) = delete;

    // Tells the runtimes where the installed app, the data folders and this
    // launch's application key are.
    static void fillRuntimeContext();

    // ---- start-up -------------------------------------------------------------------
    // Main thread, once, before any PHP runs: registers the bridge functions
    // and renderers and connects the deep-link router, the element UI and
    // the companion session to each other. No PHP or file work.
    void initialize();

    // The boot sequence: environment, install, runtime (persistent, or
    // classic when configured or when the persistent boot fails), artisan
    // commands, plugin hooks, start path, boot plan and the hand-over of
    // the first screen to the main queue (a web start page's request path
    // warmed on the runtime first); the queue worker and the asynchronous
    // pool start once the first page has been shown. Runs to its end on the
    // calling thread (not the main thread). 'launchLinksIn', when given,
    // is waited for before the boot plan reads whether a link is pending:
    // the boot may start before the application has taken the links it
    // was launched with.
    void performDeferredInitialization(const std::function<void()> &launchLinksIn = {});

    // After the main loop has ended: stops the queue worker and the pool
    // and ends the persistent runtime. Call once the boot has returned.
    void shutdown();

    // Whether this launch's persistent runtime booted (false in classic
    // mode); set by the boot sequence.
    bool persistentBooted() const { return booted_; }

    // ---- classic runners ----------------------------------------------------------
    // One request through the app's front controller; the raw HTTP response
    // text that it printed.
    static std::string laravel(const RequestData &request);

    // One artisan command ("migrate", "--force"); what it printed.
    std::string artisan(const std::vector<std::string> &additionalArgs = {});
    // The same with the exit status, for callers that must tell failure.
    static ClassicRun runArtisan(const std::vector<std::string> &additionalArgs);

    // bundle_meta.json's "runtime_mode" when it is text, else "persistent".
    // Exactly "classic" selects the classic mode.
    static std::string getRuntimeMode();

    // The path the app starts at, from FERROVANE_START_URL in the installed
    // app's .env, always beginning "/"; "/" when there is none. Deliberately
    // looser than the general .env rule: the first occurrence anywhere
    // counts (a commented line too), blanks may stand around "=", and an
    // empty value runs on into the next line.
    static std::string getStartURL();
    // The same reading over a given .env text (none: no file).
    static std::string startURLFromEnvText(const std::string *envText);

private:
    void createStorageLink();
    // After the boot's own "migrate --force" of a fresh install (its
    // output): records it when it succeeded, then clears views compiled by
    // an earlier version.
    void finishPostInstall(const std::string &migrateOutput);
    void warmRequestPath(const std::string &startPath);
    void startBackgroundRuntimesAfterFirstPage();
    void webHandOver();
    void screenHandOver();

    bool booted_ = false;
    std::mutex backgroundMutex_; // the worker's and pool's start against the shutdown
    bool backgroundStarted_ = false;
    bool backgroundStopped_ = false;
    // The platform-screen start; made by the boot (a shared pointer, so
    // that the classic-runner half of this class needs none of it).
    std::shared_ptr<PlatformStart> platformStart_;
};

} // namespace ferro
