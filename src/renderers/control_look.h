// What the control renderers share to draw: the watch on the shared theme
// that redraws a control when PHP applies a theme, and CSS classes on and
// off. (Their CSS text and style sheets are the render layer's:
// css_text.h, widget_css.h.) Main thread.
#pragma once

#include <gtk/gtk.h>

#include <functional>

#include "theme_tokens.h"

namespace ferro {

// Calls 'changed' whenever the light or dark tokens of the shared theme
// change; stops when it goes.
class ThemeWatch {
public:
    explicit ThemeWatch(std::function<void()> changed);
    ~ThemeWatch();
    ThemeWatch(const ThemeWatch &) = delete;
    ThemeWatch &operator=(const ThemeWatch &) = delete;

private:
    Observable<FerroUITokens>::Token light_ = 0, dark_ = 0;
};

// The CSS classes of a widget: 'name' on or off.
void setCssClass(GtkWidget *widget, const char *name, bool on);

} // namespace ferro
