// The "date_picker" element: a date, date-time or time, picked in a compact
// button whose popover holds a calendar and hour and minute spin buttons, a
// calendar in place ("inline"), or spin buttons only ("wheel"). Values go
// to PHP as their wire texts; the calendar has no range of its own, so a
// pick outside "min" and "max" is moved back into it.
#pragma once

#include <memory>

#include "node_renderer.h"

namespace ferro {

std::unique_ptr<NodeContent> makeDatePickerContent(const FerroUINode &node);

// The parts of a date picker's content widget (null when not shown now).
struct DatePickerParts {
    GtkWidget *placeholder = nullptr; // the placeholder button
    GtkWidget *compact = nullptr;     // the compact menu button
    GtkWidget *calendar = nullptr;    // in the popover or in place
    GtkWidget *hour = nullptr, *minute = nullptr;
    GtkWidget *a11y = nullptr; // where the shown text is announced
};
DatePickerParts datePickerPartsOf(GtkWidget *contentWidget);

} // namespace ferro
