// Style sheets for the whole default display, each added once: the toast's,
// the lists', the action menu's, the performance overlay's. Main thread.
#pragma once

#include <string_view>

namespace ferro {

// Adds 'css' to the default display at 'priority' (a GTK style provider
// priority) unless 'added' says it is there already; sets 'added' once it
// is. Nothing happens while there is no display yet, so a later call adds it.
void addDisplayCss(bool &added, std::string_view css, unsigned priority);

} // namespace ferro
