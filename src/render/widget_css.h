// The style sheet of one widget: the colours, fonts and sizes a renderer
// gives that widget and its child widgets, and no other. Every per-widget
// sheet goes through here, so how a sheet reaches its widget is decided in
// this one place.
//
// A provider on a widget's own style context styles that widget's own CSS
// node only (GTK 4.8): a rule naming a child would match nothing. So sheets
// are held by the display instead, each scoped to its widgets by a class
// ("ferro-css-N") the widget carries: every selector is rewritten so the
// widget must be one of the elements it names (so a selector names the
// widget, as "box > label" for a sheet of a box, and a lone "*" is the
// widget itself). Widgets with the same sheet
// text share one class and one copy of its rules, so a screen of alike rows
// adds nothing after its first row. Main thread.
#pragma once

#include <gtk/gtk.h>

#include <cstddef>
#include <string>
#include <string_view>

#include "gobject_ref.h"

namespace ferro {

struct SheetEntry;

// A sheet bound to one widget for the life of this object (or of the widget,
// if it goes first), replaced as a whole by set().
class WidgetCss {
public:
    explicit WidgetCss(GtkWidget *widget);
    ~WidgetCss();
    WidgetCss(const WidgetCss &) = delete;
    WidgetCss &operator=(const WidgetCss &) = delete;

    // Applies 'css', whole rules, when it differs from what is applied; an
    // empty text drops the sheet. Takes effect at once, for style lookups
    // in this very call too.
    void set(const std::string &css);
    const std::string &text() const { return text_; }

private:
    void release();

    GtkWidget *widget_;
    SheetEntry *entry_ = nullptr;
    std::string text_;
};

// Declarations for 'widget' itself ("color: …;"), held by the widget; an
// empty text drops them.
void setWidgetCss(GtkWidget *widget, std::string_view declarations);

// 'css' with every selector scoped to an element carrying 'cssClass': one
// selector per element the original names, that element required to carry
// it. At-rules pass unchanged, comments go.
std::string scopeSheet(std::string_view css, std::string_view cssClass);

// For tests and benchmarks: sheet texts held for the default display (live
// or waiting to be dropped), and how often its combined sheet was rebuilt.
struct SheetCounts {
    std::size_t texts = 0;
    std::size_t rebuilds = 0;
};
SheetCounts widgetCssCounts();

} // namespace ferro
