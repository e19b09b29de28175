// Texts the user hears or reads that the app does not give (accessible
// states such as "Checked"), looked up in the "ferrovane" message catalogue
// with the English text as the key. With no catalogue bound the English
// text comes back unchanged.
#pragma once

#include <glib.h>

#include <string>

namespace ferro {

inline constexpr const char *kTextDomain = "ferrovane";

inline std::string localized(const char *english) { return g_dgettext(kTextDomain, english); }

} // namespace ferro
