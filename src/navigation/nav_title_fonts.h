// The title fonts of every navigation bar (a stack level's bar, a tab's
// bar), as a theme's family sets them: null while none is set, and the bars
// draw in their own fonts. The bars watch it and redraw at once. Main
// thread.
#pragma once

#include <gtk/gtk.h>

#include <memory>
#include <optional>

#include "font_resolver.h"
#include "observable.h"

namespace ferro {

using NavigationTitleFonts = std::shared_ptr<const ChromeTitleFonts>;
Observable<NavigationTitleFonts> &navigationTitleFonts();
void setNavigationTitleFonts(const std::optional<ChromeTitleFonts> &fonts);

// A bar's plain title ('large': a large title) in the theme's title font,
// or back in its own font when the theme gives none.
void applyNavigationTitleFont(GtkWidget *label, bool large);

} // namespace ferro
