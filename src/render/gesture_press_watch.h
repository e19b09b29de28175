// Watching a press on a widget without taking it from anyone: a child
// button or text field that claims the pointer still gets it, and the watch
// still sees the press end. A press ends at the release, at a touch cancel,
// at a broken grab, when the window loses the focus, when the button turns
// out to be up already (a lost release) and when the widget goes away; every
// end is reported once. Main thread.
#pragma once

#include <gtk/gtk.h>

#include <array>
#include <functional>

namespace ferro {

class PressWatch {
public:
    enum class Client { DownUp, Feedback, Taps, Area };
    // pressed is true at the start of a press, false at its end; cancelled
    // tells an end other than a release (the touch was taken away).
    using Listener = std::function<void(bool pressed, bool cancelled)>;

    // The widget's watch, made on first use; it lives as long as the widget.
    static PressWatch &on(GtkWidget *widget);
    static PressWatch *find(GtkWidget *widget);

    // An empty listener removes the client; with no client left the watch
    // takes its controller off the widget. A client removed mid-press hears
    // nothing more.
    void setListener(Client client, Listener listener);
    bool pressed() const { return pressed_; }
    // Ends a press in progress: as a release does, and for 'cancelled' also
    // tells the clients that the touch was taken away.
    void finish(bool cancelled = true);

    ~PressWatch();

private:
    friend struct PressWatchAccess;
    explicit PressWatch(GtkWidget *widget) : widget_(widget) {}
    void begin();
    void attach();
    void detach();
    void watchRoot();
    void unwatchRoot();
    bool handle(GdkEvent *event);

    GtkWidget *widget_;
    GtkEventController *controller_ = nullptr;
    gulong unmapHandler_ = 0;
    std::array<Listener, 4> listeners_;
    bool pressed_ = false;
    GdkEventSequence *sequence_ = nullptr; // the touch being watched, null for a mouse
    GtkWidget *root_ = nullptr;            // weak pointer while a press lasts
};

} // namespace ferro
