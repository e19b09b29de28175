// The tab shell's own colour scheme ("dark" forces it whatever the
// desktop): the dark look of what the GTK theme draws on its own, and the
// redraw of every node view below the shell in the new scheme. Main thread.
#pragma once

#include <gtk/gtk.h>

namespace ferro {

// What the GTK theme draws on its own in the light look, drawn dark under a
// widget of the class "ferro-scheme-dark" (the desktop's theme may be
// light): the pages' background, the texts, the bar buttons, the search
// entries and the menus. Colours the app gives a widget (its own CSS)
// still win. Once per display.
void installDarkSchemeCss(GdkDisplay *display);

// Every node view below 'widget' draws again in its context's scheme;
// node views hosted elsewhere (a modal's cover on the window's overlay)
// are reached through their parent views.
void redrawNodeViews(GtkWidget *widget);

} // namespace ferro
