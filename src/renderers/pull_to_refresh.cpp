/*
 * Turns pulls and refresh keys into a request to the owner and shows a spinner for a set time. The
 * key, scroll and drag handlers lead to refresh(), which asks send_ and, if that reports success,
 * starts a one-shot timer whose id doubles as the busy flag. Both kinds of pull pass through
 * pulled(), which fires once per gesture until the matching end handler rearms it. The outer and
 * scrolled widgets own the controllers and must still exist when this object is destroyed, since
 * the destructor disconnects from them.
 */
#include "pull_to_refresh.h"

namespace ferro {

PullToRefresh::PullToRefresh(GtkWidget *outer, GtkWidget *scrolled, GtkWidget *focusTarget, unsigned showMs,
                             std::function<bool()> send)
    : outer_(outer), scrolled_(scrolled), focusTarget_(focusTarget), showMs_(showMs), send_(std::move(send))
{
    // Owned here until the destructor, whether or not the spinner is ever packed.
    spinner_ = g_object_ref_sink(gtk_spinner_new());
    gtk_widget_set_size_request(spinner_, 24, 24);
    gtk_widget_set_margin_top(spinner_, 8);
    gtk_widget_set_margin_bottom(spinner_, 8);
    gtk_widget_set_halign(spinner_, GTK_ALIGN_CENTER);
    gtk_widget_set_visible(spinner_, FALSE);
    // Focus lands inside on a click, so F5 and Ctrl+R reach it.
    gtk_widget_set_focusable(focusTarget_, TRUE);

    GtkEventController *key = gtk_event_controller_key_new();
    g_signal_connect(key, "key-pressed", G_CALLBACK(onKey), this);
    gtk_widget_add_controller(outer_, key);

    GtkGesture *focusClick = gtk_gesture_click_new();
    // The capture phase sees the press before the widgets inside do, so a click that a child would
    // claim still moves focus.
    gtk_event_controller_set_propagation_phase(GTK_EVENT_CONTROLLER(focusClick), GTK_PHASE_CAPTURE);
    g_signal_connect(focusClick, "pressed", G_CALLBACK(onPressFocus), this);
    gtk_widget_add_controller(outer_, GTK_EVENT_CONTROLLER(focusClick));

    GtkEventController *scroll = gtk_event_controller_scroll_new(GTK_EVENT_CONTROLLER_SCROLL_VERTICAL);
    // Capture lets the pull be measured before the scrolled window handles the same event;
    // onScroll returns FALSE, so the scrolling still happens.
    gtk_event_controller_set_propagation_phase(scroll, GTK_PHASE_CAPTURE);
    g_signal_connect(scroll, "scroll", G_CALLBACK(onScroll), this);
    g_signal_connect(scroll, "scroll-end", G_CALLBACK(onScrollEnd), this);
    gtk_widget_add_controller(scrolled_, scroll);

    GtkGesture *drag = gtk_gesture_drag_new();
    // Without this a mouse drag downwards at the top would count as a pull as well.
    gtk_gesture_single_set_touch_only(GTK_GESTURE_SINGLE(drag), TRUE);
    gtk_event_controller_set_propagation_phase(GTK_EVENT_CONTROLLER(drag), GTK_PHASE_CAPTURE);
    g_signal_connect(drag, "drag-update", G_CALLBACK(onDragUpdate), this);
    g_signal_connect(drag, "drag-end", G_CALLBACK(onDragEnd), this);
    gtk_widget_add_controller(scrolled_, GTK_EVENT_CONTROLLER(drag));

    // Borrowed pointers, kept for the disconnecting in the destructor. A controller added above
    // but left out here could call back into a destroyed object.
    connected_ = {G_OBJECT(key), G_OBJECT(focusClick), G_OBJECT(scroll), G_OBJECT(drag)};
}

PullToRefresh::~PullToRefresh()
{
    // The widgets may live on a little in GTK's hands; nothing of ours runs.
    for (GObject *object : connected_) {
        g_signal_handlers_disconnect_by_data(object, this);
    }
    // A pending timer would otherwise call onEnd with a dangling pointer.
    if (timer_) {
        g_source_remove(timer_);
    }
    g_object_unref(spinner_);
}

void PullToRefresh::refresh()
{
    if (timer_) {
        return; // one refresh at a time
    }
    if (!send_()) {
        return; // no handler: the indicator would show and end at once
    }
    gtk_widget_set_visible(spinner_, TRUE);
    gtk_spinner_start(GTK_SPINNER(spinner_));
    // Set last, so timer_ is still 0 while send_ runs: send_ must not call refresh() itself, as
    // the busy check would not stop it.
    timer_ = g_timeout_add(showMs_, onEnd, this);
}

gboolean PullToRefresh::onEnd(gpointer data)
{
    auto *self = static_cast<PullToRefresh *>(data);
    // Returning G_SOURCE_REMOVE destroys the source, so the id is forgotten here. Otherwise
    // refresh() would stay blocked and the destructor would remove a source that is gone.
    self->timer_ = 0;
    gtk_spinner_stop(GTK_SPINNER(self->spinner_));
    gtk_widget_set_visible(self->spinner_, FALSE);
    return G_SOURCE_REMOVE;
}

gboolean PullToRefresh::onKey(GtkEventControllerKey *, guint keyval, guint, GdkModifierType state, gpointer data)
{
    auto *self = static_cast<PullToRefresh *>(data);
    const bool ctrl = (state & GDK_CONTROL_MASK) != 0;
    // Both letter cases are tested because Shift or Caps Lock changes the key value. The key
    // counts as handled even if a refresh is already running.
    if (keyval == GDK_KEY_F5 || (ctrl && (keyval == GDK_KEY_r || keyval == GDK_KEY_R))) {
        self->refresh();
        return TRUE;
    }
    return FALSE;
}

void PullToRefresh::onPressFocus(GtkGestureClick *gesture, int, double, double, gpointer data)
{
    auto *self = static_cast<PullToRefresh *>(data);
    GtkRoot *root = gtk_widget_get_root(self->focusTarget_);
    GtkWidget *focus = root ? gtk_root_get_focus(root) : nullptr;
    // Focus already inside, in a text field for example, is left where it is.
    if (!focus || !gtk_widget_is_ancestor(focus, self->outer_)) {
        gtk_widget_grab_focus(self->focusTarget_);
    }
    // Only noticed: the press goes on to the gestures below.
    gtk_gesture_set_state(GTK_GESTURE(gesture), GTK_EVENT_SEQUENCE_DENIED);
}

bool PullToRefresh::atTop() const
{
    GtkAdjustment *adj = gtk_scrolled_window_get_vadjustment(GTK_SCROLLED_WINDOW(scrolled_));
    // Half a pixel of tolerance, as positions are fractional: with a lower bound of 0, 0.3 is
    // still the top and 0.6 is not.
    return gtk_adjustment_get_value(adj) <= gtk_adjustment_get_lower(adj) + 0.5;
}

void PullToRefresh::pulled(double distance)
{
    // A gesture keeps reporting after it has gone far enough: distances of 50, 64 and 80 refresh
    // at 64 and not again at 80.
    if (!pullDone_ && distance >= kPullDistance) {
        pullDone_ = true;
        refresh();
    }
}

// Touchpad scrolling (surface units) up past the top accumulates a pull;
// a mouse wheel never pulls.
gboolean PullToRefresh::onScroll(GtkEventControllerScroll *controller, double, double dy, gpointer data)
{
    auto *self = static_cast<PullToRefresh *>(data);
    if (gtk_event_controller_scroll_get_unit(controller) != GDK_SCROLL_UNIT_SURFACE) {
        return FALSE;
    }
    // Each event brings a step, so upward steps are summed, and just those made at the top: -30,
    // -30 and -10 add up to 30, 60 and 70, and the third one refreshes. A downward step starts the
    // sum over but does not rearm pullDone_.
    if (dy < 0 && self->atTop()) {
        self->pull_ += -dy;
        self->pulled(self->pull_);
    } else if (dy > 0) {
        self->pull_ = 0;
    }
    return FALSE;
}

void PullToRefresh::onScrollEnd(GtkEventControllerScroll *, gpointer data)
{
    auto *self = static_cast<PullToRefresh *>(data);
    self->pull_ = 0;
    self->pullDone_ = false;
}

void PullToRefresh::onDragUpdate(GtkGestureDrag *, double, double dy, gpointer data)
{
    auto *self = static_cast<PullToRefresh *>(data);
    if (self->atTop()) {
        // Here dy is the whole offset since the drag began, not a step, so it needs no summing. An
        // upward drag is negative and cannot reach the distance.
        self->pulled(dy);
    }
}

void PullToRefresh::onDragEnd(GtkGestureDrag *, double, double, gpointer data)
{
    static_cast<PullToRefresh *>(data)->pullDone_ = false;
}

} // namespace ferro
