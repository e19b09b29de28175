// The input purpose GTK's input methods and on-screen keyboards are told
// for a text input's "keyboard" name.
#pragma once

#include <gtk/gtk.h>

#include <string>

namespace ferro {

// GTK's input purpose for a "keyboard" name (any letter case).
GtkInputPurpose inputPurposeFor(const std::string &keyboard);

} // namespace ferro
