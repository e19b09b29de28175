// What the select and the date picker are both made of: a column of a
// caption (shown while it has text) over the control, a menu button that
// opens a popover, and the look of the caption and of the outlined field
// from the theme's tokens.
#pragma once

#include <gtk/gtk.h>

#include <string>

#include "theme_tokens.h"

namespace ferro {

// The column under CSS class 'cssClass', leading back to 'content' under
// 'contentKey'; its caption label in 'caption'. The caller holds a reference.
GtkWidget *captionedColumnNew(const char *cssClass, const char *contentKey, void *content, GtkWidget **caption);
void showCaption(GtkWidget *caption, const std::string &text);

// A menu button showing 'face' whose popover holds 'content'.
GtkWidget *popoverButtonNew(GtkWidget *face, GtkWidget *content);

// The caption's rule under ".cssClass", and the outlined field's rule for
// 'selector' with text in 'text'; each ends its line.
std::string captionCss(const char *cssClass, const FerroUITokens &t);
std::string outlinedFieldCss(const std::string &selector, const FerroUITokens &t, Argb text);

} // namespace ferro
