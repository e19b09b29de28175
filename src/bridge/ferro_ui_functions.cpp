/*
 * Carries theme objects and screen transitions from PHP's thread to the main one. A theme is
 * queued together with a copy of the applier and not waited for. A transition is stored in
 * FerroUIBridge on the main thread while the PHP thread waits on a shared Recorded, so it is
 * normally in place before PHP goes on.
 */
#include "ferro_ui_functions.h"

#include <gtk/gtk.h>

#include <chrono>
#include <condition_variable>
#include <memory>
#include <mutex>
#include <nlohmann/json.hpp>

#include "console_log.h"
#include "main_queue.h"
#include "motion_setting.h"
#include "ui_bridge.h"

using json = nlohmann::json;

namespace ferro {

namespace {

// Guards g_applier, which may be set on one thread while Set::execute reads it on another.
std::mutex g_applierMutex;
std::function<void(const json &)> g_applier;

// GTK's own switch for animations is the desktop's Reduce Motion. Main
// thread.
bool reduceMotion() { return !animationsOn(); }

// Main thread only, as it asks reduceMotion(). With animations off "slide" is stored as "fade";
// with them on, the type passes through unchecked.
void recordTransition(std::string type)
{
    if (reduceMotion() && type != "none" && type != "fade") {
        type = "fade";
    }
    FerroUIBridge::shared().setNavigationPending(std::move(type));
}

// Shared by the waiting PHP thread and the main-thread work, so the work may
// run after the wait gave up.
struct Recorded {
    std::mutex mutex;
    std::condition_variable signalled;
    bool done = false;
};

} // namespace

namespace FerroUIThemeFunctions {

void setThemeApplier(std::function<void(const json &)> applier)
{
    std::lock_guard<std::mutex> lock(g_applierMutex);
    g_applier = std::move(applier);
}

json Set::execute(const json &parameters)
{
    std::function<void(const json &)> applier;
    {
        // Copied out so that the lock is not held while the applier runs.
        std::lock_guard<std::mutex> lock(g_applierMutex);
        applier = g_applier;
    }
    if (applier) {
        MainQueue::async([applier, theme = parameters] { applier(theme); });
    }
    return json::object();
}

} // namespace FerroUIThemeFunctions

namespace FerroUITransitionFunctions {

json Set::execute(const json &parameters)
{
    std::string type = BridgeParams::string(parameters, "type").value_or("fade");
    // Waiting here for work queued to this same thread would only run into the timeout, so it is
    // done directly.
    if (MainQueue::isMainThread()) {
        recordTransition(std::move(type));
        return {{"success", true}};
    }
    auto recorded = std::make_shared<Recorded>();
    MainQueue::async([recorded, type = std::move(type)] {
        recordTransition(type);
        // Setting the flag under the mutex keeps the waiter from missing the signal between its
        // test and its sleep.
        std::lock_guard<std::mutex> lock(recorded->mutex);
        recorded->done = true;
        recorded->signalled.notify_all();
    });
    std::unique_lock<std::mutex> lock(recorded->mutex);
    // The predicate covers work that finished before the wait began, as well as spurious wake-ups.
    if (!recorded->signalled.wait_for(lock, std::chrono::seconds(2), [&] { return recorded->done; })) {
        consoleLog("FerroUI.Transition.Set: the main thread is busy; the transition is recorded when it is free");
    }
    return {{"success", true}};
}

} // namespace FerroUITransitionFunctions

} // namespace ferro
