// The swipe wrapper of a list row: the row's node widget over its swipe
// actions. A horizontal drag (8 px, mostly sideways, so vertical scrolling
// still works) or touchpad scrolling sideways moves the row and reveals the
// actions of that side; a full swipe runs the first trailing one, holding
// the row out of sight while PHP removes it; right-click opens the same
// actions as a popover. The list owns the rows and keeps one open at most.
#pragma once

#include <gtk/gtk.h>

#include <cstdint>
#include <functional>
#include <vector>

#include "list_rows.h"
#include "theme_tokens.h"

G_DECLARE_FINAL_TYPE(FerroSwipeRow, ferro_swipe_row, FERRO, SWIPE_ROW, GtkWidget)

namespace ferro {

struct SwipeState {
    GtkWidget *self = nullptr;
    GtkWidget *row = nullptr; // the row's node widget (the list's cache holds it)
    uint32_t rowId = 0;
    std::vector<SwipeActionSpec> leading;
    TrailingSide trailing;
    std::vector<GtkWidget *> leadingButtons, trailingButtons;
    bool separator = false;
    ColorScheme scheme = ColorScheme::light;
    bool grouped = false;

    double offset = 0;
    double dragFrom = 0;
    DragAxis axis = DragAxis::undecided;
    bool dragging = false;
    bool scrolling = false;

    guint tick = 0;
    double animFrom = 0, animTo = 0;
    gint64 animStart = -1;
    bool fullSwipeHold = false;
    guint holdTimer = 0;

    GtkWidget *popover = nullptr;
    GtkGesture *drag = nullptr;
    // The list's hooks: a row opened (others close) or closed again.
    std::function<void(GtkWidget *, bool open)> openChanged;
};

GtkWidget *swipeRowNew();
SwipeState &swipeOf(GtkWidget *swipe);
// Puts 'row' (or none) in the wrapper, taking it from any other parent.
void swipeSetRow(GtkWidget *swipe, GtkWidget *row);
// New actions for the row; buttons are made again only when they changed.
void swipeSetActions(GtkWidget *swipe, std::vector<SwipeActionSpec> leading, TrailingSide trailing);
// Stops a running slide and a full swipe's hold.
void swipeStopAnimation(SwipeState &s);
void swipeClose(SwipeState &s, bool animated);
// The row's actions as a popover pointing at (x, y), or at the row.
void swipeOpenMenu(SwipeState &s, double x, double y, bool atPointer);

// A grouped list's card, under its rows.
Argb cardColour(ColorScheme s);
void appendColour(GtkSnapshot *snapshot, Argb argb, const graphene_rect_t &r);

// A swipe wrapper's state, for tests: how far the row is moved (negative:
// trailing actions show), its action buttons now (leading then trailing,
// visible only while revealed) and its popover (null until first opened).
struct SwipeRowProbe {
    double offset = 0;
    std::vector<GtkWidget *> leadingButtons;
    std::vector<GtkWidget *> trailingButtons;
    GtkWidget *popover = nullptr;
    bool separator = false;
};
SwipeRowProbe swipeRowProbe(GtkWidget *swipeRow);

} // namespace ferro
