// The style sheet of one widget: the colours, fonts and sizes a renderer
// gives that widget and no other. Every per-widget sheet goes through here,
// so how a sheet reaches its widget is decided in this one place.
//
// Today the sheet is a provider on the widget's own style context, and in
// GTK 4.8 such a provider styles the widget's own CSS node only: a rule whose
// selector names a child widget matches nothing. Main thread.
#pragma once

#include <gtk/gtk.h>

#include <string>
#include <string_view>

#include "gobject_ref.h"

namespace ferro {

// A sheet bound to one widget for the life of this object (or of the widget,
// if it goes first), replaced as a whole by set().
class WidgetCss {
public:
    explicit WidgetCss(GtkWidget *widget);
    ~WidgetCss();
    WidgetCss(const WidgetCss &) = delete;
    WidgetCss &operator=(const WidgetCss &) = delete;

    // Loads 'css', whole rules, when it differs from what is loaded.
    void set(const std::string &css);
    const std::string &text() const { return text_; }

private:
    GtkWidget *widget_;
    GRef<GtkCssProvider> provider_;
    std::string text_;
};

// Declarations for 'widget' itself ("color: …;"), held by the widget; an
// empty text drops them.
void setWidgetCss(GtkWidget *widget, std::string_view declarations);

} // namespace ferro
