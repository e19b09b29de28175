// The desktop's light or dark appearance, as the app's one appearance
// monitor reads it: the Settings portal, then the desktop interface settings,
// then GTK's prefer-dark flag.
#pragma once

#include <functional>
#include <string>

namespace ferro {

// "dark" or "light". Main thread.
std::string currentColorScheme();

// Calls 'changed' with the new scheme at each change (not for the scheme at
// the time of the call). Main thread.
void observeColorScheme(std::function<void(const std::string &scheme)> changed);

} // namespace ferro
