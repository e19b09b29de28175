// "System.OpenAppSettings" and "System.GetAppearance", and the appearance
// they read: the desktop's colour scheme, kept in a value that the main
// thread updates, so a PHP thread reads it without ever waiting for the main
// thread (which may itself be waiting for PHP in the scheme handler).
#pragma once

#include <atomic>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "bridge_registry.h"

namespace ferro {

// Dark or light, from the Settings portal (org.freedesktop.appearance
// color-scheme: 1 dark, 2 light), where it states no preference from
// GSettings (org.gnome.desktop.interface color-scheme "prefer-dark" /
// "prefer-light"), then from GTK's prefer-dark setting.
class AppearanceMonitor {
public:
    static AppearanceMonitor &shared();

    // Main thread, once is enough (later calls do nothing): reads the
    // scheme now and follows its changes.
    void start();
    bool isStarted() const { return started_.load(); }

    // Any thread; never blocks. "dark" or "light".
    std::string appearance() const { return dark_.load() ? "dark" : "light"; }

    // Main thread: called with the new scheme at each change.
    void observe(std::function<void(const std::string &scheme)> changed);

    // Main thread: reads the sources again (after a change of one).
    void refresh();

    // The reading without the portal, for a PHP thread that asks before the
    // monitor runs.
    static std::string readWithoutPortal();

private:
    AppearanceMonitor() = default;
    void portalAnswered(std::optional<unsigned> scheme);

    std::atomic<bool> started_{false};
    std::atomic<bool> dark_{false};
    std::optional<unsigned> portalScheme_; // main thread
    void *settings_ = nullptr;             // GSettings*, main thread
    std::vector<std::function<void(const std::string &)>> observers_;
};

namespace SystemFunctions {

// There is no per-app settings page on a Linux desktop: the request is
// logged and answered as queued.
class OpenAppSettings : public BridgeFunction {
public:
    nlohmann::json execute(const nlohmann::json &parameters) override;
};

class GetAppearance : public BridgeFunction {
public:
    nlohmann::json execute(const nlohmann::json &parameters) override;
};

} // namespace SystemFunctions

} // namespace ferro
