/*
 * Follows a single press on a widget and reports its start and end to the registered clients,
 * without consuming events. A capture-phase controller feeds the event handler, which opens a
 * press on a primary button or touch and closes it on release, cancellation or evidence of a lost
 * release. While the press lasts it is also listed with a watch on the root widget, which closes
 * it when the window becomes inactive or the root sees a broken grab. Both objects hang on their
 * GTK widget as object data and are deleted with it.
 */
#include "gesture_press_watch.h"

#include <algorithm>
#include <vector>

namespace ferro {

namespace {

constexpr const char *kWatchKey = "ferro-press-watch";
constexpr const char *kRootWatchKey = "ferro-press-root-watch";

// What ends every press under one window, whichever widget it began on: the
// window losing the focus, and a grab broken or a touch cancelled that GTK
// hands to the window rather than down the widget chain.
struct RootWatch {
    GtkWidget *root = nullptr;
    GtkEventController *controller = nullptr;
    gulong activeHandler = 0;
    // Not owned. An entry is here only from the start of its press to its end, or until its watch
    // is detached or destroyed.
    std::vector<PressWatch *> presses;

    void finishAll()
    {
        // finish() unregisters, so work on a copy.
        std::vector<PressWatch *> pending = presses;
        for (PressWatch *p : pending) {
            // A listener called by an earlier finish() may end another press or destroy its
            // widget, which deletes that watch. Only pointers still in the live list may be
            // dereferenced.
            if (std::find(presses.begin(), presses.end(), p) != presses.end()) {
                p->finish();
            }
        }
    }
};

// Made at the first press under this root and kept until the root goes, so later presses share one
// controller and one focus handler.
RootWatch &rootWatchOf(GtkWidget *root)
{
    if (auto *w = static_cast<RootWatch *>(g_object_get_data(G_OBJECT(root), kRootWatchKey))) {
        return *w;
    }
    auto *w = new RootWatch;
    w->root = root;
    w->controller = gtk_event_controller_legacy_new();
    gtk_event_controller_set_propagation_phase(w->controller, GTK_PHASE_CAPTURE);
    g_signal_connect(w->controller, "event",
                     G_CALLBACK(+[](GtkEventControllerLegacy *, GdkEvent *event, gpointer data) {
                         const GdkEventType type = gdk_event_get_event_type(event);
                         if (type == GDK_GRAB_BROKEN || type == GDK_TOUCH_CANCEL) {
                             static_cast<RootWatch *>(data)->finishAll();
                         }
                         return gboolean(GDK_EVENT_PROPAGATE);
                     }),
                     w);
    gtk_widget_add_controller(root, w->controller);
    // A root need not be a GtkWindow, and only a window has the is-active property.
    if (GTK_IS_WINDOW(root)) {
        w->activeHandler = g_signal_connect(root, "notify::is-active",
                                            G_CALLBACK(+[](GObject *window, GParamSpec *, gpointer data) {
                                                // The signal comes on gaining the focus too; only
                                                // losing it ends the presses.
                                                if (!gtk_window_is_active(GTK_WINDOW(window))) {
                                                    static_cast<RootWatch *>(data)->finishAll();
                                                }
                                            }),
                                            w);
    }
    g_object_set_data_full(G_OBJECT(root), kRootWatchKey, w, [](gpointer data) {
        // The window is going: its controllers and handlers go with it.
        delete static_cast<RootWatch *>(data);
    });
    return *w;
}

bool primaryButton(GdkEvent *event) { return gdk_button_event_get_button(event) == GDK_BUTTON_PRIMARY; }

} // namespace

PressWatch *PressWatch::find(GtkWidget *widget)
{
    return static_cast<PressWatch *>(g_object_get_data(G_OBJECT(widget), kWatchKey));
}

PressWatch &PressWatch::on(GtkWidget *widget)
{
    if (PressWatch *w = find(widget)) {
        return *w;
    }
    auto *w = new PressWatch(widget);
    g_object_set_data_full(G_OBJECT(widget), kWatchKey, w,
                           [](gpointer data) { delete static_cast<PressWatch *>(data); });
    return *w;
}

PressWatch::~PressWatch()
{
    // The widget is being finalised: no client is left to tell.
    listeners_ = {};
    unwatchRoot();
}

void PressWatch::setListener(Client client, Listener listener)
{
    // The enum value is the index, so another Client needs a larger array here and in the copies
    // made by begin() and finish().
    listeners_[static_cast<std::size_t>(client)] = std::move(listener);
    const bool any = std::any_of(listeners_.begin(), listeners_.end(), [](const Listener &l) { return bool(l); });
    if (any) {
        attach();
    } else {
        detach();
    }
}

void PressWatch::attach()
{
    if (controller_) {
        return;
    }
    controller_ = gtk_event_controller_legacy_new();
    // Capture phase, and never handled: the press is seen before any child
    // gesture can claim it, and the child still gets it.
    gtk_event_controller_set_propagation_phase(controller_, GTK_PHASE_CAPTURE);
    g_signal_connect(controller_, "event", G_CALLBACK(+[](GtkEventControllerLegacy *, GdkEvent *event, gpointer data) {
                         static_cast<PressWatch *>(data)->handle(event);
                         return gboolean(GDK_EVENT_PROPAGATE);
                     }),
                     this);
    // The widget takes ownership of the controller, so controller_ is borrowed, and detach() must
    // null it once it has been removed.
    gtk_widget_add_controller(widget_, controller_);
    // A widget taken out of the window mid-press (a new tree without the
    // node) ends the press.
    unmapHandler_ = g_signal_connect(
        widget_, "unmap", G_CALLBACK(+[](GtkWidget *, gpointer data) { static_cast<PressWatch *>(data)->finish(); }),
        this);
}

// Drops a press in progress without a report: this is reached only when no listener is left to
// hear it.
void PressWatch::detach()
{
    if (!controller_) {
        return;
    }
    pressed_ = false;
    sequence_ = nullptr;
    unwatchRoot();
    gtk_widget_remove_controller(widget_, controller_);
    controller_ = nullptr;
    g_signal_handler_disconnect(widget_, unmapHandler_);
    unmapHandler_ = 0;
}

bool PressWatch::handle(GdkEvent *event)
{
    switch (gdk_event_get_event_type(event)) {
    case GDK_BUTTON_PRESS:
        // A press that starts while another is running is ignored, so clients never get two starts
        // in a row.
        if (primaryButton(event) && !pressed_) {
            // A null sequence marks a mouse press; the branches below use it to keep mouse events
            // from ending a touch.
            sequence_ = nullptr;
            begin();
        }
        break;
    case GDK_TOUCH_BEGIN:
        if (!pressed_) {
            sequence_ = gdk_event_get_event_sequence(event);
            begin();
        }
        break;
    case GDK_MOTION_NOTIFY:
        // The button is up although no release came: it went elsewhere.
        if (pressed_ && !sequence_ && !(gdk_event_get_modifier_state(event) & GDK_BUTTON1_MASK)) {
            finish();
        }
        break;
    case GDK_BUTTON_RELEASE:
        if (pressed_ && !sequence_ && primaryButton(event)) {
            finish(false);
        }
        break;
    case GDK_TOUCH_END:
    case GDK_TOUCH_CANCEL:
        // Only the finger that began the press can end it. With a second finger down, lifting that
        // one carries another sequence and changes nothing.
        if (pressed_ && sequence_ == gdk_event_get_event_sequence(event)) {
            finish(gdk_event_get_event_type(event) == GDK_TOUCH_CANCEL);
        }
        break;
    case GDK_ENTER_NOTIFY:
    case GDK_LEAVE_NOTIFY:
        // Another client's grab took the pointer away.
        if (pressed_ && !sequence_ && gdk_crossing_event_get_mode(event) == GDK_CROSSING_GRAB) {
            finish();
        }
        break;
    case GDK_GRAB_BROKEN:
        finish();
        break;
    default:
        break;
    }
    return false;
}

void PressWatch::begin()
{
    pressed_ = true;
    watchRoot();
    // The calls run on a copy because a listener may call setListener() and so change the array
    // being walked.
    std::array<Listener, 4> listeners = listeners_;
    for (const Listener &l : listeners) {
        if (l) {
            l(true, false);
        }
    }
}

void PressWatch::finish(bool cancelled)
{
    // Several causes can report the same end, such as a release followed by an unmap; the first
    // one wins and the rest return here.
    if (!pressed_) {
        return;
    }
    // All state is reset before the listeners run, so one that calls finish() again finds nothing
    // to end, and the loop touches only the local copy.
    pressed_ = false;
    sequence_ = nullptr;
    unwatchRoot();
    std::array<Listener, 4> listeners = listeners_;
    for (const Listener &l : listeners) {
        if (l) {
            l(false, cancelled);
        }
    }
}

void PressWatch::watchRoot()
{
    GtkRoot *root = gtk_widget_get_root(widget_);
    // A widget outside any root is still watched through its own controller. A root_ already set
    // means this press is registered, which keeps the list free of duplicates.
    if (!root || root_) {
        return;
    }
    root_ = GTK_WIDGET(root);
    // GTK nulls root_ if the root goes first, and unwatchRoot() then has nothing to undo.
    g_object_add_weak_pointer(G_OBJECT(root_), reinterpret_cast<gpointer *>(&root_));
    rootWatchOf(root_).presses.push_back(this);
}

void PressWatch::unwatchRoot()
{
    if (!root_) {
        return;
    }
    if (auto *w = static_cast<RootWatch *>(g_object_get_data(G_OBJECT(root_), kRootWatchKey))) {
        std::erase(w->presses, this);
    }
    // Must be removed before root_ is overwritten or this object is freed, or GObject would later
    // write null through a stale address.
    g_object_remove_weak_pointer(G_OBJECT(root_), reinterpret_cast<gpointer *>(&root_));
    root_ = nullptr;
}

} // namespace ferro
