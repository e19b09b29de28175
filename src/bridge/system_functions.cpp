/*
 * Answers two bridge calls without blocking: one queues a log line, the other reads the appearance
 * monitor and has it started on first use.
 */
#include "system_functions.h"

#include "appearance_monitor.h"
#include "console_log.h"
#include "main_queue.h"

using json = nlohmann::json;

namespace ferro {

namespace SystemFunctions {

json OpenAppSettings::execute(const json &)
{
    MainQueue::async(
        [] { consoleLog("System.OpenAppSettings: this desktop has no settings page of its own for the app"); });
    return {{"success", true}};
}

json GetAppearance::execute(const json &)
{
    AppearanceMonitor &monitor = AppearanceMonitor::shared();
    if (!monitor.isStarted()) {
        if (MainQueue::isMainThread()) {
            monitor.start();
        } else {
            // The start is only queued here, so this answer comes from a direct reading; the
            // monitor answers once it has started.
            MainQueue::async([] { AppearanceMonitor::shared().start(); });
            return {{"appearance", AppearanceMonitor::readWithoutPortal()}};
        }
    }
    return {{"appearance", monitor.appearance()}};
}

} // namespace SystemFunctions

} // namespace ferro
