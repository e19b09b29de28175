// The desktop's light or dark appearance. The desktop's own setting comes
// from the Settings portal (org.freedesktop.appearance color-scheme: 1 dark,
// 2 light); where there is no portal, or it states no preference, GTK's
// settings decide: the prefer-dark flag, or a theme whose name ends in
// "-dark" / ":dark".
#pragma once

#include <functional>
#include <string>

namespace ferro {

// "dark" or "light".
std::string currentColorScheme();

// Calls 'changed' with the new scheme whenever it differs from the last one
// seen (not for the scheme at the time of the call, nor for the portal's
// first answer, which is the state at start). Main thread.
void observeColorScheme(std::function<void(const std::string &scheme)> changed);

} // namespace ferro
