// What the control renderers share to draw: a colour as CSS (every number
// written locale-free, or GTK drops the rule), a style sheet of one widget,
// and the watch on the shared theme that redraws a control when PHP
// applies a theme. Main thread.
#pragma once

#include <gtk/gtk.h>

#include <functional>
#include <string>

#include "theme_tokens.h"

namespace ferro {

// "rgba(r,g,b,a)".
std::string cssRgba(Argb argb);
// A number for CSS ("12", "0.5").
std::string cssNumber(double value);

// A style sheet for one widget (and, through its selectors, its children),
// replaced as a whole by set(); removed with the widget.
class WidgetCss {
public:
    WidgetCss() = default;
    ~WidgetCss();
    WidgetCss(const WidgetCss &) = delete;
    WidgetCss &operator=(const WidgetCss &) = delete;

    // Loads 'css' for 'widget' when it differs from what is loaded.
    void set(GtkWidget *widget, const std::string &css);
    const std::string &text() const { return text_; }

private:
    GtkCssProvider *provider_ = nullptr;
    GtkWidget *widget_ = nullptr;
    std::string text_;
};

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
