/*
 * Gives each web view a PHP context of its own, driven through a serial queue. Creation queues the
 * boot, and requests, suspension and release follow as later jobs, so the shared State is touched
 * by one job at a time. Jobs capture the State rather than the runtime object, so they can finish
 * after the object is gone. Around a reboot of the persistent runtime, suspendAllForRuntimeReboot
 * opens a window and stops the contexts, resumeAfterRuntimeReboot closes it, and each context
 * boots again on its next request.
 */
#include "webview_runtime.h"

#include <chrono>
#include <condition_variable>
#include <cstdlib>
#include <future>
#include <mutex>
#include <vector>

#include "console_log.h"
#include "context_slots.h"
#include "dispatch_request.h"
#include "malloc_text.h"
#include "php_answer.h"
#include "runtime_context.h"

namespace ferro {

namespace {

std::mutex g_registryLock;
// Weak entries, so the registry keeps no runtime alive; expired ones stay until a release() sweeps
// them out.
std::vector<std::weak_ptr<WebviewPHPRuntime>> g_registry;

std::mutex g_rebootMutex;
std::condition_variable g_rebootCondition;
// Guarded by g_rebootMutex; true from the start of a suspension until the resume.
bool g_rebootInFlight = false;

// Without a line break find_first_of gives npos, and substr then returns the whole text.
std::string firstLine(const std::string &text) { return text.substr(0, text.find_first_of("\r\n")); }

} // namespace

std::shared_ptr<WebviewPHPRuntime> WebviewPHPRuntime::create()
{
    std::shared_ptr<WebviewPHPRuntime> runtime(new WebviewPHPRuntime());
    {
        std::lock_guard<std::mutex> lock(g_registryLock);
        g_registry.push_back(runtime);
    }
    std::shared_ptr<State> state = runtime->state_;
    runtime->queue_->async([state] { boot(*state); });
    return runtime;
}

WebviewPHPRuntime::WebviewPHPRuntime()
    : queue_(std::make_shared<SerialQueue>(RuntimeContext::shared().appId + ".webview-php")),
      state_(std::make_shared<State>())
{
}

WebviewPHPRuntime::~WebviewPHPRuntime() { releaseAsync(state_, queue_); }

bool WebviewPHPRuntime::isRebootingRuntime()
{
    std::lock_guard<std::mutex> lock(g_rebootMutex);
    return g_rebootInFlight;
}

void WebviewPHPRuntime::boot(State &state)
{
    if (state.released) {
        return;
    }
    // No context may attach while the engine is going down; needsBoot leaves the start to the next
    // dispatch.
    if (isRebootingRuntime()) {
        state.needsBoot = true;
        return;
    }
    std::string bootstrap = bootstrapScriptPath(RuntimeContext::shared().appPath());
    state.handle = webview_php_start(bootstrap.c_str());
    // A failed start is tried again by the next dispatch.
    state.needsBoot = state.handle < 0;
    if (state.handle >= 0) {
        consoleLog("[Ferrovane] webview runtime: boot OK (slot " + std::to_string(state.handle) + ")");
    } else {
        consoleLog("[Ferrovane] webview runtime: boot FAILED (" + std::to_string(state.handle) + ")");
    }
}

void WebviewPHPRuntime::waitForRuntimeReboot()
{
    std::unique_lock<std::mutex> lock(g_rebootMutex);
    // Returns after 15 seconds even if the window is still open; boot() then sees the flag and
    // declines again. The wait holds up this view's queue only.
    g_rebootCondition.wait_for(lock, std::chrono::seconds(15), [] { return !g_rebootInFlight; });
}

void WebviewPHPRuntime::dispatch(const RequestData &request, std::function<void(std::string)> completion)
{
    std::shared_ptr<State> state = state_;
    queue_->async([state, request, completion = std::move(completion)] {
        if (!state->released && state->needsBoot) {
            waitForRuntimeReboot();
            boot(*state);
        }
        if (state->released || state->handle < 0) {
            completion(unavailableResponse);
            return;
        }
        // Points into the job's own copy of the request, and both live until the engine call has
        // returned.
        const DispatchRequest req(request);
        auto started = std::chrono::steady_clock::now();
        std::string slot = "[Ferrovane] [WEBVIEW:" + std::to_string(state->handle) + "] ";
        consoleLog(slot + "--> " + request.method + " " + req.uri());

        std::size_t length = 0;
        MallocText reply(webview_php_request_ex(state->handle, req.get(), &length));
        if (!reply) {
            completion(cannedAnswer500("Null response from webview runtime."));
            return;
        }
        std::string text(reply.get(), length);
        double ms = std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - started).count();
        char elapsed[32];
        std::snprintf(elapsed, sizeof elapsed, "%.1f", ms);
        consoleLog(slot + "<-- " + firstLine(text) + " (" + elapsed + "ms)");
        completion(std::move(text));
    });
}

void WebviewPHPRuntime::release()
{
    {
        std::lock_guard<std::mutex> lock(g_registryLock);
        std::erase_if(g_registry, [this](const std::weak_ptr<WebviewPHPRuntime> &w) {
            auto p = w.lock();
            return !p || p.get() == this;
        });
    }
    releaseAsync(state_, queue_);
}

void WebviewPHPRuntime::releaseAsync(const std::shared_ptr<State> &state, const std::shared_ptr<SerialQueue> &queue)
{
    queue->async([state] {
        // An explicit release() is followed by another from the destructor; this check makes the
        // second one do nothing.
        if (state->released) {
            return;
        }
        state->released = true;
        // Cleared so that later requests are answered as unavailable at once instead of waiting
        // for a reboot.
        state->needsBoot = false;
        if (state->handle >= 0) {
            webview_php_stop(state->handle);
            consoleLog("[Ferrovane] webview runtime: slot " + std::to_string(state->handle) + " released");
            state->handle = -1;
        }
    });
}

void WebviewPHPRuntime::suspendForReboot(std::function<void()> completion)
{
    std::shared_ptr<State> state = state_;
    queue_->async([state, completion = std::move(completion)] {
        if (!state->released) {
            if (state->handle >= 0) {
                webview_php_stop(state->handle);
                consoleLog("[Ferrovane] webview runtime: slot " + std::to_string(state->handle) +
                           " suspended for runtime reboot");
                state->handle = -1;
            }
            // Set even when there was no handle, so a context whose boot had failed gets another
            // try after the reboot.
            state->needsBoot = true;
        }
        // Called for released runtimes too, since the suspending thread counts one completion per
        // runtime.
        completion();
    });
}

void WebviewPHPRuntime::suspendAllForRuntimeReboot()
{
    {
        std::lock_guard<std::mutex> lock(g_rebootMutex);
        // Raised before the registry is read: a runtime registered too late for the list below
        // finds the window open in boot() and does not attach.
        g_rebootInFlight = true;
    }
    std::vector<std::shared_ptr<WebviewPHPRuntime>> live;
    {
        std::lock_guard<std::mutex> lock(g_registryLock);
        for (const auto &w : g_registry) {
            if (auto p = w.lock()) {
                live.push_back(std::move(p));
            }
        }
    }
    if (live.empty()) {
        return;
    }
    consoleLog("[Ferrovane] webview runtime: suspending " + std::to_string(live.size()) +
               " context(s) for runtime reboot");
    // Shared with the jobs because one that outlasts the timed wait below still uses the counter
    // and the promise after this function has returned.
    auto remaining = std::make_shared<std::atomic<std::size_t>>(live.size());
    auto done = std::make_shared<std::promise<void>>();
    auto finished = done->get_future();
    for (auto &runtime : live) {
        runtime->suspendForReboot([remaining, done] {
            // fetch_sub returns the value before the subtraction: with two runtimes the calls see
            // 2 and then 1, so only the last one fulfils the promise.
            if (remaining->fetch_sub(1) == 1) {
                done->set_value();
            }
        });
    }
    if (finished.wait_for(std::chrono::seconds(5)) != std::future_status::ready) {
        consoleLog(
            "[Ferrovane] ⚠️ webview runtime: suspend timed out — rebooting with a live context still attached");
    }
}

void WebviewPHPRuntime::resumeAfterRuntimeReboot()
{
    bool wasOpen = false;
    {
        std::lock_guard<std::mutex> lock(g_rebootMutex);
        // A first boot also comes through here with no window open; the old value keeps that case
        // silent.
        wasOpen = g_rebootInFlight;
        g_rebootInFlight = false;
    }
    if (wasOpen) {
        g_rebootCondition.notify_all();
        consoleLog("[Ferrovane] webview runtime: reboot window closed — contexts re-boot on next request");
    }
}

} // namespace ferro
