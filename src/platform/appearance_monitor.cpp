/*
 * Reduces an ordered list of sources to one atomic flag. After start, a source that reports a
 * change leads to refresh, which asks again from the first source, swaps the flag and tells the
 * observers if it differs.
 */
#include "appearance_monitor.h"

namespace ferro {

AppearanceMonitor &AppearanceMonitor::shared()
{
    // Built at first use and not deleted, so callbacks that hold a pointer to it stay valid.
    static AppearanceMonitor *monitor = [] {
        std::vector<std::unique_ptr<AppearanceSource>> sources;
        sources.push_back(makePortalAppearance());
        sources.push_back(makeGSettingsAppearance());
        sources.push_back(makeGtkAppearance());
        return new AppearanceMonitor(std::move(sources));
    }();
    return *monitor;
}

AppearanceMonitor::AppearanceMonitor(std::vector<std::unique_ptr<AppearanceSource>> sources)
    : sources_(std::move(sources))
{
}

std::string AppearanceMonitor::readWithoutPortal()
{
    // Uses a source of its own, so it shares no state with the main thread's; no preference reads
    // as light.
    return makeGSettingsAppearance()->prefersDark().value_or(false) ? "dark" : "light";
}

void AppearanceMonitor::refresh()
{
    bool dark = false;
    for (auto &source : sources_) {
        if (auto answer = source->prefersDark()) {
            dark = *answer;
            break;
        }
    }
    // The exchange yields the old value in the same step, so two sources reporting the same change
    // notify observers once.
    const bool before = dark_.exchange(dark);
    if (before != dark && started_.load()) {
        const std::string scheme = dark ? "dark" : "light";
        for (auto &observer : observers_) {
            observer(scheme);
        }
    }
}

void AppearanceMonitor::observe(std::function<void(const std::string &scheme)> changed)
{
    observers_.push_back(std::move(changed));
}

void AppearanceMonitor::start()
{
    if (started_.load()) {
        return;
    }
    // The first reading counts as the state at start, not as a change.
    refresh();
    started_.store(true);
    for (auto &source : sources_) {
        source->watch([this] { refresh(); });
    }
}

} // namespace ferro
