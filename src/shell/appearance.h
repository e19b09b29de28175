// The desktop's light or dark appearance as GTK reports it: the settings'
// prefer-dark flag, or a theme whose name ends in "-dark" / ":dark".
#pragma once

#include <functional>
#include <string>

namespace ferro {

// "dark" or "light".
std::string currentColorScheme();

// Calls 'changed' with the new scheme whenever it differs from the last one
// seen (not for the scheme at the time of the call). Main thread.
void observeColorScheme(std::function<void(const std::string &scheme)> changed);

} // namespace ferro
