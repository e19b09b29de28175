// Pull to refresh for a scrolled content: a touch drag down, or touchpad
// scrolling up, past the top by 64 px, or F5 or Ctrl+R while focus is
// inside, sends the refresh and shows a spinner above the content for a
// fixed time. One refresh at a time; when the owner has no handler nothing
// is sent and no spinner shows. The owner packs the spinner; everything
// this starts (its timer, its signal handlers) ends with it.
#pragma once

#include <gtk/gtk.h>

#include <functional>
#include <vector>

namespace ferro {

// How far a pull at the top goes before it refreshes.
inline constexpr double kPullDistance = 64;

class PullToRefresh {
public:
    // 'send' reports the refresh and says whether it did (false: no
    // handler). 'outer' takes the keys and the click that moves focus
    // inside (onto 'focusTarget'); 'scrolled' the pulls.
    PullToRefresh(GtkWidget *outer, GtkWidget *scrolled, GtkWidget *focusTarget, unsigned showMs,
                  std::function<bool()> send);
    ~PullToRefresh();
    PullToRefresh(const PullToRefresh &) = delete;
    PullToRefresh &operator=(const PullToRefresh &) = delete;

    // Not yet parented: the owner places it above the scrolled content.
    GtkWidget *spinner() const { return spinner_; }
    bool refreshing() const { return timer_ != 0; }
    void refresh();

private:
    bool atTop() const;
    void pulled(double distance);
    static gboolean onEnd(gpointer self);
    static gboolean onKey(GtkEventControllerKey *, guint keyval, guint, GdkModifierType state, gpointer self);
    static gboolean onScroll(GtkEventControllerScroll *controller, double dx, double dy, gpointer self);
    static void onScrollEnd(GtkEventControllerScroll *, gpointer self);
    static void onDragUpdate(GtkGestureDrag *, double dx, double dy, gpointer self);
    static void onDragEnd(GtkGestureDrag *, double, double, gpointer self);
    static void onPressFocus(GtkGestureClick *gesture, int, double, double, gpointer self);

    GtkWidget *outer_;
    GtkWidget *scrolled_;
    GtkWidget *focusTarget_;
    GtkWidget *spinner_;
    unsigned showMs_;
    std::function<bool()> send_;
    std::vector<GObject *> connected_;
    guint timer_ = 0;
    double pull_ = 0;
    bool pullDone_ = false;
};

} // namespace ferro
