// The desktop's light or dark appearance, read once for the whole app so
// that the page's values, the AppearanceChanged event and
// "System.GetAppearance" always agree. The Settings portal decides; where it
// states no preference, the desktop interface settings; then GTK's
// prefer-dark setting (appearance_source.h). The reading is kept in a value
// that the main thread updates, so any thread reads it without ever waiting
// for the main thread (which may itself be waiting for PHP).
#pragma once

#include <atomic>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "appearance_source.h"

namespace ferro {

class AppearanceMonitor {
public:
    static AppearanceMonitor &shared();

    // A monitor over these sources, asked in this order.
    explicit AppearanceMonitor(std::vector<std::unique_ptr<AppearanceSource>> sources);
    AppearanceMonitor(const AppearanceMonitor &) = delete;
    AppearanceMonitor &operator=(const AppearanceMonitor &) = delete;

    // Main thread, once is enough (later calls do nothing): reads the
    // scheme now and follows its changes.
    void start();
    bool isStarted() const { return started_.load(); }

    // Any thread; never blocks. "dark" or "light".
    std::string appearance() const { return dark_.load() ? "dark" : "light"; }

    // Main thread: called with the new scheme at each change (not for the
    // scheme at the time of the call).
    void observe(std::function<void(const std::string &scheme)> changed);

    // Main thread: reads the sources again (after a change of one).
    void refresh();

    // The reading without the portal, for a PHP thread that asks before the
    // monitor runs.
    static std::string readWithoutPortal();

private:
    std::vector<std::unique_ptr<AppearanceSource>> sources_;
    std::atomic<bool> started_{false};
    std::atomic<bool> dark_{false};
    std::vector<std::function<void(const std::string &)>> observers_;
};

} // namespace ferro
