// One place the desktop states whether it prefers light or dark. The
// appearance monitor asks its sources in order and takes the first answer;
// each source is a file of its own, so a fallback is added or removed
// without touching the others.
#pragma once

#include <functional>
#include <memory>
#include <optional>

namespace ferro {

class AppearanceSource {
public:
    virtual ~AppearanceSource() = default;

    // true: dark, false: light, none: this source states no preference (or
    // has not answered yet). Main thread.
    virtual std::optional<bool> prefersDark() = 0;

    // Main thread, once: from now on 'changed' is called on the main thread
    // whenever this source's answer may have changed.
    virtual void watch(std::function<void()> changed) = 0;
};

// The Settings portal (org.freedesktop.appearance color-scheme: 1 dark,
// 2 light, 0 no preference), asked over the session bus when there is one;
// no answer until it replies.
std::unique_ptr<AppearanceSource> makePortalAppearance();

// The desktop interface settings (org.gnome.desktop.interface color-scheme
// "prefer-dark" / "prefer-light"; "default" states none), where this system
// has that schema with that key.
std::unique_ptr<AppearanceSource> makeGSettingsAppearance();

// GTK's prefer-dark setting; always answers (light before GTK runs).
std::unique_ptr<AppearanceSource> makeGtkAppearance();

} // namespace ferro
