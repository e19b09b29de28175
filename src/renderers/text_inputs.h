// The text inputs. One editable field core for all three: a single-line
// GtkText (hidden characters when "secure"), or for "multiline" a wrapping
// GtkTextView of "min_lines" to "max_lines" lines where Enter is a new
// line and Ctrl+Enter submits; "keyboard" picks the input purpose; its
// value is kept in step with PHP by the text synchronisation (live,
// debounce, blur; flushed when focus leaves and at submit). While an input
// method composes, nothing is adopted or reported until it commits.
//
// "bare_text_input" draws the field alone (its size picks the text size,
// its colours the text and tint); "filled_text_input" and
// "outlined_text_input" draw a label, a box (filled with an indicator
// line, or stroked) holding icons, prefix, the field, suffix and a spinner,
// and a supporting or error text.
#pragma once

#include <gtk/gtk.h>

#include <memory>

#include "node_renderer.h"

namespace ferro {

std::unique_ptr<NodeContent> makeBareTextInputContent(const FerroUINode &node);
std::unique_ptr<NodeContent> makeFilledTextInputContent(const FerroUINode &node);
std::unique_ptr<NodeContent> makeOutlinedTextInputContent(const FerroUINode &node);

// GTK's input purpose for a "keyboard" name (any letter case).
GtkInputPurpose inputPurposeFor(const std::string &keyboard);

// The widget that takes the typing inside a text input's content widget
// (a GtkText or GtkTextView), or null.
GtkWidget *textInputEditable(GtkWidget *content);

} // namespace ferro
