/*
 * Implements a GTK widget that slides a row sideways to uncover action buttons behind it. The
 * signed offset in SwipeState drives it: above 0 the leading side shows, below 0 the trailing
 * side, and 0 is closed. Drags and touchpad scrolling move the offset through setOffset, and when
 * they end settle animates it to a resting place and may run an action; allocation and drawing
 * follow the offset. A popover menu offers the same actions. The state is made in the instance
 * init and deleted in finalize, and handlers, ticks and timers hold its address in between.
 */
#include "swipe_row.h"

#include <algorithm>
#include <cmath>
#include <optional>
#include <string>

#include "easing.h"
#include "action_menu.h"
#include "content_box.h"
#include "element_bridge.h"
#include "icon_image.h"
#include "node_widget.h"
#include "shape_renderers.h"
#include "symbol_icons.h"

struct _FerroSwipeRow {
    GtkWidget parent_instance;
    // A pointer, because GObject hands out zeroed memory for the instance and runs no C++
    // constructors on its members.
    ferro::SwipeState *state;
};
G_DEFINE_TYPE(FerroSwipeRow, ferro_swipe_row, GTK_TYPE_WIDGET)

namespace ferro {

namespace {

constexpr double kSwipeAnimSeconds = 0.2;
constexpr unsigned kFullSwipeHoldMs = 400;
constexpr double kActionMinWidth = 74;

constexpr Argb kDefaultActionColour = 0xFF8E8E93; // the platform's grey
Argb plainRowColour(ColorScheme s) { return s == ColorScheme::dark ? 0xFF000000 : 0xFFFFFFFF; }

// A platform symbol, used as given (no icon-name table), at 'size'; null
// when we have no icon for it.
GtkWidget *symbolImage(const std::string &symbol, int size)
{
    const std::optional<std::string_view> icon = themeIconForSymbol(symbol);
    if (!icon) {
        return nullptr;
    }
    const std::string name(*icon);
    // Asked first because GTK would show its missing-image icon for a name the theme does not
    // have.
    if (!gtk_icon_theme_has_icon(ferroIconTheme(), name.c_str())) {
        return nullptr;
    }
    GtkWidget *image = gtk_image_new_from_icon_name(name.c_str());
    gtk_image_set_pixel_size(GTK_IMAGE(image), size);
    return image;
}

} // namespace

Argb cardColour(ColorScheme s) { return s == ColorScheme::dark ? 0xFF1C1C1E : 0xFFFFFFFF; }

void appendColour(GtkSnapshot *snapshot, Argb argb, const graphene_rect_t &r)
{
    const GdkRGBA c = rgbaOf(argb);
    gtk_snapshot_append_color(snapshot, &c, &r);
}

SwipeState &swipeOf(GtkWidget *w) { return *FERRO_SWIPE_ROW(w)->state; }

namespace {

// The limits and the allocation both use this width, so they agree on where a strip is fully open.
// A button that needs 50 counts as 74, one that needs 90 as 90.
double naturalWidth(GtkWidget *button)
{
    int natural = 0;
    gtk_widget_measure(button, GTK_ORIENTATION_HORIZONTAL, -1, nullptr, &natural, nullptr, nullptr);
    return std::max(kActionMinWidth, double(natural));
}

double stripWidth(const std::vector<GtkWidget *> &buttons)
{
    double total = 0;
    for (GtkWidget *b : buttons) {
        total += naturalWidth(b);
    }
    return total;
}

// Measured anew on each call, so the limits follow the current buttons and the row's current
// width.
SwipeLimits limitsOf(SwipeState &s)
{
    return SwipeLimits{stripWidth(s.leadingButtons), stripWidth(s.trailingButtons),
                       double(gtk_widget_get_width(s.self)), s.trailing.fullSwipe};
}

void setOffset(SwipeState &s, double offset)
{
    if (offset == s.offset) {
        return;
    }
    const bool wasOpen = s.offset != 0;
    s.offset = offset;
    gtk_widget_queue_allocate(s.self);
    gtk_widget_queue_draw(s.self);
    // Reports only the change between closed and open: 0 to -30 reports open, -30 to -80 nothing,
    // -80 to 0 closed. The new offset is stored by then, so the callback can read it.
    if (s.openChanged && wasOpen != (offset != 0)) {
        s.openChanged(s.self, offset != 0);
    }
}

} // namespace

// Ends both the movement and the wait after a full swipe. The ids go back to 0, so calling it
// again does nothing and no source is removed twice.
void swipeStopAnimation(SwipeState &s)
{
    if (s.tick) {
        gtk_widget_remove_tick_callback(s.self, s.tick);
        s.tick = 0;
    }
    if (s.holdTimer) {
        g_source_remove(s.holdTimer);
        s.holdTimer = 0;
    }
    s.fullSwipeHold = false;
}

namespace {

gboolean swipeTick(GtkWidget *, GdkFrameClock *clock, gpointer data);

void animateTo(SwipeState &s, double target, bool holdAfter = false)
{
    // Has to come before the fields are set, since it clears fullSwipeHold.
    swipeStopAnimation(s);
    s.animFrom = s.offset;
    s.animTo = target;
    // Negative means not started: the first tick takes its own frame time as the start, so a delay
    // before that frame does not shorten the movement.
    s.animStart = -1;
    s.fullSwipeHold = holdAfter;
    // A widget that is not mapped gets no frames to animate with, so it goes straight to the
    // target.
    if (!gtk_widget_get_mapped(s.self)) {
        setOffset(s, target);
        return;
    }
    s.tick = gtk_widget_add_tick_callback(s.self, swipeTick, &s, nullptr);
}

gboolean holdEnded(gpointer data)
{
    auto &s = *static_cast<SwipeState *>(data);
    // Cleared first, or the stop inside animateTo would remove the very source that is now
    // running.
    s.holdTimer = 0;
    animateTo(s, 0);
    return G_SOURCE_REMOVE;
}

gboolean swipeTick(GtkWidget *, GdkFrameClock *clock, gpointer data)
{
    auto &s = *static_cast<SwipeState *>(data);
    const gint64 now = gdk_frame_clock_get_frame_time(clock);
    if (s.animStart < 0) {
        s.animStart = now;
    }
    // Frame times are in microseconds, so 0.2 s is 200,000: 50,000 after the start t is 0.25, and
    // a late frame is held at 1.
    const double t = std::clamp(double(now - s.animStart) / (kSwipeAnimSeconds * 1e6), 0.0, 1.0);
    setOffset(s, tween(s.animFrom, s.animTo, t, Curve::CubicOut));
    if (t < 1) {
        return G_SOURCE_CONTINUE;
    }
    // Returning G_SOURCE_REMOVE ends this callback, so its id must not be kept for a later
    // swipeStopAnimation to remove.
    s.tick = 0;
    if (s.fullSwipeHold) {
        // Out of sight while PHP removes the row; back if it stays.
        s.fullSwipeHold = false;
        s.holdTimer = g_timeout_add(kFullSwipeHoldMs, holdEnded, &s);
    }
    return G_SOURCE_REMOVE;
}

} // namespace

void swipeClose(SwipeState &s, bool animated)
{
    if (animated) {
        animateTo(s, 0);
    } else {
        // A running tick would otherwise move the offset away from 0 again on the next frame.
        swipeStopAnimation(s);
        setOffset(s, 0);
    }
}

namespace {

void runAction(const SwipeActionSpec &spec, uint32_t rowId)
{
    if (std::optional<uint32_t> cb = spec.callback()) {
        FerroElementBridge::sendPressEvent(*cb, rowId);
    }
}

// The settled place after a drag or a touchpad swipe.
void settle(SwipeState &s)
{
    const SwipeLimits limits = limitsOf(s);
    const SwipeOutcome outcome = settleSwipe(s.offset, limits);
    // Without a trailing action there is nothing to run, and the row merely moves to the resting
    // offset for that outcome.
    if (outcome == SwipeOutcome::fullSwipe && !s.trailing.actions.empty()) {
        animateTo(s, restingOffset(outcome, limits), true);
        // Sent last, so nothing here touches the state once the event is out.
        runAction(s.trailing.actions.front(), s.rowId);
        return;
    }
    animateTo(s, restingOffset(outcome, limits));
}

void onActionClicked(GtkButton *button, gpointer data)
{
    auto &s = *static_cast<SwipeState *>(data);
    const auto side = GPOINTER_TO_INT(g_object_get_data(G_OBJECT(button), "ferro-side"));
    const auto index = GPOINTER_TO_UINT(g_object_get_data(G_OBJECT(button), "ferro-index"));
    const std::vector<SwipeActionSpec> &actions = side == 0 ? s.leading : s.trailing.actions;
    if (index < actions.size()) {
        // A copy, so the event does not depend on the action list staying as it is while
        // swipeClose runs, which can reach the openChanged callback.
        const SwipeActionSpec spec = actions[index];
        swipeClose(s, true);
        runAction(spec, s.rowId);
    }
}

GtkWidget *actionButton(SwipeState &s, const SwipeActionSpec &spec, int side, std::size_t index)
{
    GtkWidget *button = gtk_button_new();
    gtk_widget_add_css_class(button, "ferro-swipe-action");
    gtk_widget_set_focusable(button, FALSE);
    GtkWidget *box = gtk_box_new(GTK_ORIENTATION_VERTICAL, 2);
    gtk_widget_set_valign(box, GTK_ALIGN_CENTER);
    if (!spec.icon.empty()) {
        if (GtkWidget *image = symbolImage(spec.icon, 18)) {
            gtk_box_append(GTK_BOX(box), image);
        }
    }
    GtkWidget *label = gtk_label_new(spec.title().c_str());
    gtk_box_append(GTK_BOX(box), label);
    gtk_button_set_child(GTK_BUTTON(button), box);
    // Side and index are packed into the pointer values themselves, so there is nothing to free.
    // They lead onActionClicked back to the spec, which is why the buttons are made again when the
    // lists change.
    g_object_set_data(G_OBJECT(button), "ferro-side", GINT_TO_POINTER(side));
    g_object_set_data(G_OBJECT(button), "ferro-index", GUINT_TO_POINTER(guint(index)));
    g_signal_connect(button, "clicked", G_CALLBACK(onActionClicked), &s);
    gtk_accessible_update_property(GTK_ACCESSIBLE(button), GTK_ACCESSIBLE_PROPERTY_LABEL, spec.title().c_str(), -1);
    // The swipe row takes over the new button's floating reference; dropButtons gives it up again
    // by unparenting.
    gtk_widget_set_parent(button, s.self);
    // Hidden until swipeAllocate finds that its side is uncovered.
    gtk_widget_set_child_visible(button, FALSE);
    return button;
}

Argb actionColour(const SwipeActionSpec &spec, ColorScheme scheme)
{
    // A destructive action is red even when it has a tint; for the others a tint that gives no
    // colour falls back to the grey.
    if (spec.destructive()) {
        return destructiveRed(scheme);
    }
    return colorFromHex(spec.tint).value_or(kDefaultActionColour);
}

void dropButtons(std::vector<GtkWidget *> &buttons)
{
    for (GtkWidget *b : buttons) {
        // Unparenting gives up the row's reference, which may be the last one, so the list is
        // emptied right after.
        gtk_widget_unparent(b);
    }
    buttons.clear();
}

} // namespace

void swipeOpenMenu(SwipeState &s, double x, double y, bool atPointer)
{
    if (s.leading.empty() && s.trailing.actions.empty()) {
        return;
    }
    installActionMenuStyle();
    // The popover is made once and kept with the row; its list is built anew on each opening and
    // so shows the current actions.
    if (!s.popover) {
        s.popover = gtk_popover_new();
        gtk_widget_add_css_class(s.popover, "menu");
        gtk_popover_set_has_arrow(GTK_POPOVER(s.popover), FALSE);
        gtk_widget_set_parent(s.popover, s.self);
    }
    GtkWidget *list = gtk_box_new(GTK_ORIENTATION_VERTICAL, 0);
    // The row id and each spec are captured by value, so a menu entry keeps working when the row's
    // actions are replaced while the menu is open.
    const uint32_t rowId = s.rowId;
    auto add = [&](const SwipeActionSpec &spec) {
        GtkWidget *icon = spec.icon.empty() ? nullptr : symbolImage(spec.icon, 16);
        gtk_box_append(GTK_BOX(list), actionMenuButton(spec.title(), icon, spec.destructive(),
                                                       [spec, rowId] { runAction(spec, rowId); }));
    };
    for (const SwipeActionSpec &spec : s.leading) {
        add(spec);
    }
    for (const SwipeActionSpec &spec : s.trailing.actions) {
        add(spec);
    }
    gtk_popover_set_child(GTK_POPOVER(s.popover), list);
    if (atPointer) {
        const GdkRectangle at{int(x), int(y), 1, 1};
        gtk_popover_set_pointing_to(GTK_POPOVER(s.popover), &at);
    } else {
        // Null clears a pointer position left by an earlier opening, and the popover points at the
        // row as a whole.
        gtk_popover_set_pointing_to(GTK_POPOVER(s.popover), nullptr);
    }
    gtk_popover_popup(GTK_POPOVER(s.popover));
}

namespace {

void onDragBegin(GtkGestureDrag *, double, double, gpointer data)
{
    auto &s = *static_cast<SwipeState *>(data);
    s.axis = DragAxis::undecided;
    // Drag distances count from the press, so an open row moves on from where it stands: from -74,
    // a dx of -20 asks for -94 before clamping.
    s.dragFrom = s.offset;
    s.dragging = false;
}

void onDragUpdate(GtkGestureDrag *gesture, double dx, double dy, gpointer data)
{
    auto &s = *static_cast<SwipeState *>(data);
    if (s.axis == DragAxis::undecided) {
        s.axis = dragAxis(dx, dy);
        if (s.axis == DragAxis::vertical) {
            // The list scrolls; this drag is not ours.
            gtk_gesture_set_state(GTK_GESTURE(gesture), GTK_EVENT_SEQUENCE_DENIED);
            return;
        }
        // Neither claimed nor denied yet, so the row's content can still take the press as a
        // click.
        if (s.axis == DragAxis::undecided) {
            return;
        }
        // Sideways: ours, so the row's own press does not fire.
        gtk_gesture_set_state(GTK_GESTURE(gesture), GTK_EVENT_SEQUENCE_CLAIMED);
        swipeStopAnimation(s);
        s.dragging = true;
    }
    if (s.dragging) {
        setOffset(s, clampSwipeOffset(s.dragFrom + dx, limitsOf(s)));
    }
}

void onDragEnd(GtkGestureDrag *, double, double, gpointer data)
{
    auto &s = *static_cast<SwipeState *>(data);
    if (s.dragging) {
        // Cleared before settling, so a drag that both ends and is cancelled settles once.
        s.dragging = false;
        settle(s);
    }
    s.axis = DragAxis::undecided;
}

void onDragCancel(GtkGesture *, GdkEventSequence *, gpointer data)
{
    auto &s = *static_cast<SwipeState *>(data);
    if (s.dragging) {
        s.dragging = false;
        settle(s);
    }
}

// Two-finger sideways scrolling on a touchpad moves the row as a drag does;
// a mouse wheel's sideways clicks do not.
gboolean onSwipeScroll(GtkEventControllerScroll *controller, double dx, double dy, gpointer data)
{
    auto &s = *static_cast<SwipeState *>(data);
    if (gtk_event_controller_scroll_get_unit(controller) != GDK_SCROLL_UNIT_SURFACE) {
        return FALSE;
    }
    if (!s.scrolling) {
        // The direction is decided at the start: dx 3 with dy 5 is left to the list. Once the row
        // is scrolling, later steps stay with it until scroll-end, whatever their direction.
        if (std::abs(dx) <= std::abs(dy)) {
            return FALSE;
        }
        s.scrolling = true;
        swipeStopAnimation(s);
    }
    // Scrolling runs against the offset: from 0, a dx of 12 asks for -12 and uncovers the trailing
    // side.
    setOffset(s, clampSwipeOffset(s.offset - dx, limitsOf(s)));
    return TRUE;
}

void onSwipeScrollEnd(GtkEventControllerScroll *, gpointer data)
{
    auto &s = *static_cast<SwipeState *>(data);
    if (s.scrolling) {
        s.scrolling = false;
        settle(s);
    }
}

void onSecondaryPress(GtkGestureClick *gesture, int, double x, double y, gpointer data)
{
    // Claimed, so that other gestures on this press do not act on it as well.
    gtk_gesture_set_state(GTK_GESTURE(gesture), GTK_EVENT_SEQUENCE_CLAIMED);
    swipeOpenMenu(*static_cast<SwipeState *>(data), x, y, true);
}

} // namespace

} // namespace ferro

// ---- swipe row vfuncs ------------------------------------------------------

static void swipeMeasure(GtkWidget *widget, GtkOrientation orientation, int forSize, int *minimum, int *natural,
                         int *minBaseline, int *natBaseline)
{
    ferro::SwipeState &s = ferro::swipeOf(widget);
    *minBaseline = *natBaseline = -1;
    *minimum = *natural = 0;
    // The width is reported as 0, so neither the row nor its buttons ask for any; the parent
    // decides it.
    if (orientation == GTK_ORIENTATION_HORIZONTAL || !s.row) {
        return;
    }
    if (ferro::NodeView *view = ferro::nodeViewOf(s.row)) {
        ferro::Proposal proposal;
        // GTK passes -1 when it has no width in mind, which becomes an open proposal. The height
        // is rounded up and at least 1: 43.2 gives 44.
        proposal.width = forSize > 0 ? std::optional<double>(forSize) : std::nullopt;
        *minimum = *natural = std::max(1, int(std::ceil(view->sizeThatFits(proposal).height)));
    }
}

static void swipeAllocate(GtkWidget *widget, int width, int height, int)
{
    ferro::SwipeState &s = ferro::swipeOf(widget);
    if (s.row) {
        // The row keeps its full size and is only shifted, so its content is not laid out for
        // another width during a swipe. Rounding keeps it on whole pixels.
        const graphene_point_t at = GRAPHENE_POINT_INIT(float(std::round(s.offset)), 0);
        gtk_widget_allocate(s.row, width, height, -1, gsk_transform_translate(nullptr, &at));
    }
    // Revealed actions share the uncovered strip by their natural widths;
    // the first of a side sits at the outer edge.
    auto place = [&](std::vector<GtkWidget *> &buttons, double revealed, bool trailing) {
        const double total = ferro::stripWidth(buttons);
        double edge = trailing ? width : 0;
        for (GtkWidget *b : buttons) {
            const bool shown = revealed > 0 && total > 0;
            // A hidden button can be neither clicked nor drawn, so a closed side is out of reach.
            gtk_widget_set_child_visible(b, shown);
            if (!shown) {
                continue;
            }
            const double natural = ferro::naturalWidth(b);
            // Buttons of 80 and 120 with 100 uncovered get 40 and 60; with 300 uncovered they grow
            // to 120 and 180. For a trailing side in a row 400 wide, the first case puts the inner
            // ends at 360 and 300.
            const double share = natural * revealed / total;
            const int w = int(std::ceil(std::max(share, natural)));
            const double x = trailing ? edge - share : edge;
            // Wider than its share, a button reaches under the row content.
            const double left = trailing ? x : x + share - w;
            const graphene_point_t at = GRAPHENE_POINT_INIT(float(std::round(left)), 0);
            gtk_widget_allocate(b, w, height, -1, gsk_transform_translate(nullptr, &at));
            edge = trailing ? x : x + share;
        }
    };
    // The sign picks the side: an offset of -80 gives the leading side 0 and the trailing side 80,
    // so the two are not open together.
    place(s.leadingButtons, std::max(0.0, s.offset), false);
    place(s.trailingButtons, std::max(0.0, -s.offset), true);
    if (s.popover) {
        // GTK expects a widget with a popover of its own to present it again on each allocation,
        // so that it follows the new position.
        gtk_popover_present(GTK_POPOVER(s.popover));
    }
}

static void swipeSnapshot(GtkWidget *widget, GtkSnapshot *snapshot)
{
    ferro::SwipeState &s = ferro::swipeOf(widget);
    const float w = float(gtk_widget_get_width(widget)), h = float(gtk_widget_get_height(widget));
    // Painted from back to front: buttons, background, row. The background has to follow the
    // buttons, or they would show through a row that has none of its own. A closed row skips both.
    if (s.offset != 0) {
        auto draw = [&](const std::vector<GtkWidget *> &buttons, const std::vector<ferro::SwipeActionSpec> &specs) {
            for (std::size_t i = 0; i < buttons.size() && i < specs.size(); ++i) {
                graphene_rect_t r;
                // Buttons and specs are matched by index; a hidden button or one without bounds is
                // passed over.
                if (!gtk_widget_get_child_visible(buttons[i]) || !gtk_widget_compute_bounds(buttons[i], widget, &r)) {
                    continue;
                }
                ferro::appendColour(snapshot, ferro::actionColour(specs[i], s.scheme), r);
                gtk_widget_snapshot_child(widget, buttons[i], snapshot);
            }
        };
        draw(s.leadingButtons, s.leading);
        draw(s.trailingButtons, s.trailing.actions);
        // The row covers what it has not uncovered.
        const ferro::Argb bg = s.grouped ? ferro::cardColour(s.scheme) : ferro::plainRowColour(s.scheme);
        ferro::appendColour(snapshot, bg, GRAPHENE_RECT_INIT(float(std::round(s.offset)), 0, w, h));
    }
    if (s.row) {
        gtk_widget_snapshot_child(widget, s.row, snapshot);
    }
    // The line moves with the row: 400 wide at offset -80, it starts at -64 and is 384 long. A row
    // no higher than the line gets none.
    if (s.separator && h > 1) {
        const float inset = 16;
        ferro::appendColour(
            snapshot, ferro::separatorColor(s.scheme),
            GRAPHENE_RECT_INIT(inset + float(std::round(s.offset)), h - 1, std::max(0.f, w - inset), 1));
    }
}

static void swipeDispose(GObject *object)
{
    ferro::SwipeState &s = *FERRO_SWIPE_ROW(object)->state;
    // Nothing the row started outlives it.
    ferro::swipeStopAnimation(s);
    // From here on nothing reports opening or closing, whatever the rest of the teardown does.
    s.openChanged = nullptr;
    if (s.drag) {
        // A cancel arriving later would call settle and start a new animation on a row that is
        // going away.
        g_signal_handlers_disconnect_by_data(s.drag, &s);
        s.drag = nullptr;
    }
    if (s.popover) {
        // GTK requires children attached with gtk_widget_set_parent to be unparented by their
        // owner before it is finalized. Dispose can run more than once, so the pointers are
        // cleared along the way.
        gtk_widget_unparent(s.popover);
        s.popover = nullptr;
    }
    ferro::dropButtons(s.leadingButtons);
    ferro::dropButtons(s.trailingButtons);
    if (s.row) {
        gtk_widget_unparent(s.row);
        s.row = nullptr;
    }
    G_OBJECT_CLASS(ferro_swipe_row_parent_class)->dispose(object);
}

static void swipeFinalize(GObject *object)
{
    // Not done in dispose, which reads the state and may run again.
    delete FERRO_SWIPE_ROW(object)->state;
    G_OBJECT_CLASS(ferro_swipe_row_parent_class)->finalize(object);
}

static void ferro_swipe_row_class_init(FerroSwipeRowClass *klass)
{
    G_OBJECT_CLASS(klass)->dispose = swipeDispose;
    G_OBJECT_CLASS(klass)->finalize = swipeFinalize;
    GtkWidgetClass *w = GTK_WIDGET_CLASS(klass);
    w->measure = swipeMeasure;
    w->size_allocate = swipeAllocate;
    w->snapshot = swipeSnapshot;
}

static void ferro_swipe_row_init(FerroSwipeRow *self)
{
    // Made first because the handlers below are given its address, which stays the same until
    // finalize.
    self->state = new ferro::SwipeState();
    ferro::SwipeState &s = *self->state;
    s.self = GTK_WIDGET(self);
    // Clips the shifted row and the buttons at the widget's edges.
    gtk_widget_set_overflow(GTK_WIDGET(self), GTK_OVERFLOW_HIDDEN);

    GtkGesture *drag = gtk_gesture_drag_new();
    gtk_gesture_single_set_button(GTK_GESTURE_SINGLE(drag), GDK_BUTTON_PRIMARY);
    // In the capture phase the drag sees the press before the row's content does, so it can claim
    // a sideways movement in time.
    gtk_event_controller_set_propagation_phase(GTK_EVENT_CONTROLLER(drag), GTK_PHASE_CAPTURE);
    g_signal_connect(drag, "drag-begin", G_CALLBACK(ferro::onDragBegin), &s);
    g_signal_connect(drag, "drag-update", G_CALLBACK(ferro::onDragUpdate), &s);
    g_signal_connect(drag, "drag-end", G_CALLBACK(ferro::onDragEnd), &s);
    g_signal_connect(drag, "cancel", G_CALLBACK(ferro::onDragCancel), &s);
    gtk_widget_add_controller(GTK_WIDGET(self), GTK_EVENT_CONTROLLER(drag));
    // Kept for dispose without a reference; the widget owns the controller.
    s.drag = drag;

    // Both axes are asked for because onSwipeScroll compares them to tell a sideways swipe from a
    // scroll of the list.
    GtkEventController *scroll = gtk_event_controller_scroll_new(
        GtkEventControllerScrollFlags(GTK_EVENT_CONTROLLER_SCROLL_HORIZONTAL | GTK_EVENT_CONTROLLER_SCROLL_VERTICAL));
    g_signal_connect(scroll, "scroll", G_CALLBACK(ferro::onSwipeScroll), &s);
    g_signal_connect(scroll, "scroll-end", G_CALLBACK(ferro::onSwipeScrollEnd), &s);
    gtk_widget_add_controller(GTK_WIDGET(self), scroll);

    GtkGesture *secondary = gtk_gesture_click_new();
    gtk_gesture_single_set_button(GTK_GESTURE_SINGLE(secondary), GDK_BUTTON_SECONDARY);
    g_signal_connect(secondary, "pressed", G_CALLBACK(ferro::onSecondaryPress), &s);
    gtk_widget_add_controller(GTK_WIDGET(self), GTK_EVENT_CONTROLLER(secondary));
}

namespace ferro {

GtkWidget *swipeRowNew() { return GTK_WIDGET(g_object_new(ferro_swipe_row_get_type(), nullptr)); }

void swipeSetRow(GtkWidget *swipe, GtkWidget *row)
{
    SwipeState &s = swipeOf(swipe);
    if (s.row == row) {
        return;
    }
    if (s.row) {
        gtk_widget_unparent(s.row);
    }
    s.row = row;
    if (row) {
        if (gtk_widget_get_parent(row)) {
            // Unparenting drops the old parent's reference, so the caller must hold one for the
            // row to survive the move.
            gtk_widget_unparent(row);
        }
        // Below the action buttons in GTK's order, drawn above them by us.
        gtk_widget_insert_after(row, swipe, nullptr);
    }
    // The height comes from the row's content, so a new row needs a new measurement.
    gtk_widget_queue_resize(swipe);
}

// New actions for the row; buttons are made again only when they changed.
void swipeSetActions(GtkWidget *swipe, std::vector<SwipeActionSpec> leading, TrailingSide trailing)
{
    SwipeState &s = swipeOf(swipe);
    const bool same = leading == s.leading && trailing.actions == s.trailing.actions &&
                      trailing.fullSwipe == s.trailing.fullSwipe;
    if (same) {
        return;
    }
    // Compared before the lists are moved. When it holds, only fullSwipe has changed: the limits
    // read it on their next use, and the buttons stay.
    const bool buttonsSame = leading == s.leading && trailing.actions == s.trailing.actions;
    s.leading = std::move(leading);
    s.trailing = std::move(trailing);
    if (buttonsSame) {
        return;
    }
    dropButtons(s.leadingButtons);
    dropButtons(s.trailingButtons);
    for (std::size_t i = 0; i < s.leading.size(); ++i) {
        s.leadingButtons.push_back(actionButton(s, s.leading[i], 0, i));
    }
    for (std::size_t i = 0; i < s.trailing.actions.size(); ++i) {
        s.trailingButtons.push_back(actionButton(s, s.trailing.actions[i], 1, i));
    }
    // A side that went away cannot stay open.
    setOffset(s, clampSwipeOffset(s.offset, limitsOf(s)));
    // setOffset asks for an allocation only when the offset changes, but the new buttons need one
    // in any case to be shown and placed.
    gtk_widget_queue_allocate(swipe);
}

SwipeRowProbe swipeRowProbe(GtkWidget *swipeRow)
{
    // Null or another kind of widget gives an empty probe, so callers need not check first.
    if (!swipeRow || !FERRO_IS_SWIPE_ROW(swipeRow)) {
        return {};
    }
    SwipeState &s = swipeOf(swipeRow);
    return SwipeRowProbe{s.offset, s.leadingButtons, s.trailingButtons, s.popover, s.separator};
}

} // namespace ferro
