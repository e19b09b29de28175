/*
 * Keeps two lists of named callbacks and runs one of them from front to back when asked.
 * Registering appends to a list; executing hands that list to run(), which works on a copy, logs
 * each name and catches what a callback throws. Nothing is removed from the lists, so a second
 * execute call runs the same callbacks again.
 */
#include "plugin_registry.h"

#include <exception>

#include "console_log.h"

namespace ferro {

FerrovanePluginRegistry &FerrovanePluginRegistry::shared()
{
    static FerrovanePluginRegistry *registry = new FerrovanePluginRegistry;
    return *registry;
}

void FerrovanePluginRegistry::registerOnAppLaunch(const std::string &name, Callback callback)
{
    onAppLaunchCallbacks_.push_back({name, std::move(callback)});
    consoleLog("FerrovanePluginRegistry: Registered '" + name + "' for onAppLaunch");
}

void FerrovanePluginRegistry::registerOnAppReady(const std::string &name, Callback callback)
{
    onAppReadyCallbacks_.push_back({name, std::move(callback)});
    consoleLog("FerrovanePluginRegistry: Registered '" + name + "' for onAppReady");
}

void FerrovanePluginRegistry::executeOnAppLaunch() { run(onAppLaunchCallbacks_, "onAppLaunch"); }

void FerrovanePluginRegistry::executeOnAppReady() { run(onAppReadyCallbacks_, "onAppReady"); }

void FerrovanePluginRegistry::run(const std::vector<Entry> &entries, const char *moment)
{
    // A copy: entries appended by a callback wait for the next run.
    const std::vector<Entry> snapshot = entries;
    consoleLog("FerrovanePluginRegistry: Executing " + std::to_string(snapshot.size()) + " " + moment + " callbacks");
    for (const Entry &entry : snapshot) {
        consoleLog("FerrovanePluginRegistry: Running '" + entry.name + "' " + moment);
        try {
            // Calling an empty std::function would throw bad_function_call, so an entry without a
            // callback is passed over and not logged as failed.
            if (entry.callback) {
                entry.callback();
            }
        } catch (const std::exception &e) {
            consoleLog("FerrovanePluginRegistry: '" + entry.name + "' " + moment + " failed: " + e.what());
        } catch (...) {
            // A thrown value that is no std::exception has no text to print.
            consoleLog("FerrovanePluginRegistry: '" + entry.name + "' " + moment + " failed");
        }
    }
}

} // namespace ferro
