// The accessibility texts a renderer passes on to GTK's accessible
// properties: label, hint (the description) and value. Each applies only
// when its text is not empty; an empty text takes back what an earlier one
// set, so the widget announces its own text again. GTK 4.8 cannot read the
// properties back, so the last values set are kept with the widget.
#pragma once

#include <gtk/gtk.h>

#include <optional>
#include <string>

namespace ferro {

struct A11yRecord {
    std::optional<std::string> label;
    std::optional<std::string> hint;
    std::optional<std::string> value;
};

void applyA11yLabel(GtkWidget *widget, const std::string &label);
void applyA11yHint(GtkWidget *widget, const std::string &hint);
void applyA11yValue(GtkWidget *widget, const std::string &value);

// What is set on the widget now; all empty for a widget never given one.
A11yRecord a11yRecordOf(GtkWidget *widget);

} // namespace ferro
