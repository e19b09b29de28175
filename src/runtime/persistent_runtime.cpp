#include "persistent_runtime.h"

#include <cstdlib>
#include <vector>

#include "console_log.h"
#include "dispatch_request.h"
#include "embed_layer.h"
#include "malloc_text.h"
#include "persistent_thread.h"
#include "php_answer.h"
#include "php_launch_environment.h"
#include "runtime_context.h"
#include "webview_runtime.h"

namespace ferro {

PersistentPHPRuntime &PersistentPHPRuntime::shared()
{
    static PersistentPHPRuntime runtime;
    return runtime;
}

namespace {

void serveQueue(void *queue, int (*leave)(void))
{
    static_cast<SerialQueue *>(queue)->serveHere([leave] { return leave() != 0; });
}

void wakeQueue(void *queue) { static_cast<SerialQueue *>(queue)->wakeServer(); }

} // namespace

PersistentPHPRuntime::PersistentPHPRuntime()
    : dispatchQueue_(RuntimeContext::shared().appId + ".persistent-php", QueuePriority::UserInitiated)
{
    // Once booted, the PHP thread serves this queue itself: a request
    // crosses from its caller straight to the engine's thread.
    const ferro_thread_host host{serveQueue, wakeQueue, &dispatchQueue_};
    persistent_php_set_thread_host(&host);
}

void PersistentPHPRuntime::executeOnPHPThreadAsync(std::function<void()> work)
{
    dispatchQueue_.async(std::move(work));
}

void PersistentPHPRuntime::executeOnPHPThreadSync(const std::function<void()> &work) { dispatchQueue_.sync(work); }

bool PersistentPHPRuntime::boot()
{
    RuntimeContext &context = RuntimeContext::shared();
    const std::string appPath = context.appPath();
    const PhpLaunchEnvironment environment = PhpLaunchEnvironment::from(context);
    writePhpIni(environment); // a failure is silent: PHP reads whatever copy is there
    // The engine is down here (first boot, or after a shutdown), so no PHP
    // thread reads the environment while it changes.
    applyPhpLaunchEnvironment(environment);

    std::string bootstrap = bootstrapScriptPath(appPath);
    consoleLog("PersistentPHPRuntime: booting with " + bootstrap);
    int result = persistent_php_boot(bootstrap.c_str());
    if (result == 0) {
        setBooted(true);
        consoleLog("PersistentPHPRuntime: boot succeeded");
    } else {
        consoleLog("PersistentPHPRuntime: boot FAILED (" + std::to_string(result) +
                   ") error: " + persistent_php_boot_error());
    }
    WebviewPHPRuntime::resumeAfterRuntimeReboot();
    return isBooted();
}

void PersistentPHPRuntime::shutdown()
{
    WebviewPHPRuntime::suspendAllForRuntimeReboot();
    persistent_php_shutdown();
    if (persistent_php_is_booted()) {
        // The engine refused to end under a live secondary context: the
        // runtime is still up and keeps serving.
        consoleLog("PersistentPHPRuntime: shutdown refused, a PHP context is still alive");
        WebviewPHPRuntime::resumeAfterRuntimeReboot();
        return;
    }
    setBooted(false);
}

bool PersistentPHPRuntime::reboot()
{
    shutdown();
    return boot();
}

std::string PersistentPHPRuntime::dispatch(const RequestData &request)
{
    if (isBooted() && !persistent_php_is_booted()) {
        consoleLog("PersistentPHPRuntime: stale isBooted detected, attempting re-boot");
        setBooted(false);
        if (!boot()) {
            consoleLog("PersistentPHPRuntime: re-boot failed, falling back to error response");
            return cannedAnswer500("Persistent runtime re-boot failed.");
        }
    }
    if (!isBooted()) {
        return cannedAnswer500("Persistent runtime not booted.");
    }
    const DispatchRequest req(request);
    std::size_t length = 0;
    MallocText reply(persistent_php_dispatch_ex(req.get(), &length));
    if (!reply) {
        return cannedAnswer500("Null response from persistent dispatch.");
    }
    return std::string(reply.get(), length);
}

std::string PersistentPHPRuntime::artisan(const std::string &command)
{
    if (!isBooted()) {
        return "Persistent runtime not booted.";
    }
    MallocText reply(persistent_php_artisan(command.c_str()));
    return reply ? std::string(reply.get()) : std::string();
}

} // namespace ferro
