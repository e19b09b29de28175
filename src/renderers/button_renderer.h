// The "button" element: a GTK button holding a spinner or leading icon, the
// label and a trailing icon, coloured by its variant from the theme tokens
// and sized sm / md / lg; "loading" shows the spinner and makes it
// insensitive and busy; a fill-width node stretches it; "has_menu" makes
// it a menu button whose entries are its "top_bar_action" children. One
// tap sends one press ("on_press", else the node's own press), and takes
// the focus first, so a text field being edited reports its text before
// the press reaches PHP.
#pragma once

#include <memory>
#include <string>

#include "node_renderer.h"

namespace ferro {

std::unique_ptr<NodeContent> makeButtonContent(const FerroUINode &node);

// What a build draws, from the props and tokens (exposed for tests).
struct ButtonLook {
    std::string variant; // one of the six; anything else is "primary"
    std::string style;   // "prominent", "bordered" or "plain"
    Argb fill = 0;       // 0 for none
    Argb content = 0;
    int iconSize = 18;
    double textSize = 0;
    bool enabled = true;
};
ButtonLook buttonLook(const FerroUINode &node, const FerroUITokens &tokens);

} // namespace ferro
