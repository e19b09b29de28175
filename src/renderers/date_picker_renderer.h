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
// One record: a change of shape replaces it whole, so no handle outlives
// the widgets it names.
struct DatePickerParts {
    GtkWidget *body = nullptr;                                   // what the caption sits above
    GtkWidget *placeholder = nullptr;                            // the placeholder button
    GtkWidget *placeholderLabel = nullptr;                       // its text
    GtkWidget *compact = nullptr;                                // the compact menu button
    GtkWidget *compactLabel = nullptr;                           // the date it shows
    GtkWidget *calendar = nullptr;                               // in the popover or in place
    GtkWidget *year = nullptr, *month = nullptr, *day = nullptr; // wheel dates
    GtkWidget *hour = nullptr, *minute = nullptr;
    GtkWidget *meridiem = nullptr; // AM/PM, on a 12-hour clock
    GtkWidget *a11y = nullptr;     // where the shown text is announced
};
DatePickerParts datePickerPartsOf(GtkWidget *contentWidget);

} // namespace ferro
