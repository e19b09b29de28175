// Widgets found in a drawn widget tree, for tests that look at or click
// what a renderer built.
#pragma once

#include <gtk/gtk.h>

#include <string>

namespace ferro::test {

// The first widget at or below 'top' (depth first) named 'name', only a
// mapped one when 'mappedOnly'; null when none.
inline GtkWidget *widgetNamed(GtkWidget *top, const char *name, bool mappedOnly = false)
{
    if (!top) {
        return nullptr;
    }
    if (g_strcmp0(gtk_widget_get_name(top), name) == 0 && (!mappedOnly || gtk_widget_get_mapped(top))) {
        return top;
    }
    for (GtkWidget *c = gtk_widget_get_first_child(top); c; c = gtk_widget_get_next_sibling(c)) {
        if (GtkWidget *f = widgetNamed(c, name, mappedOnly)) {
            return f;
        }
    }
    return nullptr;
}

// The day button (its number label) of a GtkCalendar for 'day' of the
// shown month; null when none.
inline GtkWidget *calendarDay(GtkWidget *calendar, int day)
{
    for (GtkWidget *c = gtk_widget_get_first_child(calendar); c; c = gtk_widget_get_next_sibling(c)) {
        if (GTK_IS_LABEL(c) && gtk_widget_has_css_class(c, "day-number") &&
            !gtk_widget_has_css_class(c, "other-month") &&
            std::string(gtk_label_get_text(GTK_LABEL(c))) == std::to_string(day)) {
            return c;
        }
        if (GtkWidget *found = calendarDay(c, day)) {
            return found;
        }
    }
    return nullptr;
}

} // namespace ferro::test
