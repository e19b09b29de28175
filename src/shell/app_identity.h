// What the desktop knows the app by, read from its bundle: its name, its
// link scheme and its icon. The desktop entry, the window (title and class)
// and the deep-link router all take them from here, so the launcher, the
// window list and the links agree.
//
//   name    bundle_meta.json's "name" (make-bundle.sh --name), else APP_NAME of
//           the installed app's .env, else the last part of the app id
//   scheme  bundle_meta.json's "scheme" (make-bundle.sh --scheme), else
//           FERROVANE_DEEPLINK_SCHEME of the installed app's .env (the sign-in
//           callback's rule), else "ferro"; lower case
//   icon    the bundle's icon.svg or icon.png (make-bundle.sh --icon), else none
#pragma once

#include <optional>
#include <string>

namespace ferro::AppIdentity {

std::string name();
std::string linkScheme();
std::optional<std::string> iconPath();

// The icon the desktop entry names: the bundle's icon file, else the
// desktop's generic program icon.
std::string desktopIcon();

// Gives the process the app's identity before the display opens: the program
// name (X11's WM_CLASS, the window's class) is the app id, and the
// application name (the window's title) the app's name. Once, in main().
void applyToProcess();

} // namespace ferro::AppIdentity
