/*
 * Shows queued messages one after another as a label laid over the app window. show() settles the
 * duration and moves to the main thread, where the entry joins the queue;
 * showNextToastIfPossible() takes the front entry only while nothing is showing, and
 * displayToast() adds the label and starts a timer that sets its opacity. When the fades are over,
 * the timer removes the label and calls finish(), which clears the showing flag and starts the
 * next entry.
 */
#include "toast_manager.h"

#include <gtk/gtk.h>

#include <algorithm>
#include <cmath>
#include <sstream>

#include "bridge_ui_host.h"
#include "display_css.h"
#include "easing.h"
#include "gobject_ref.h"
#include "main_queue.h"

namespace ferro {

namespace {

constexpr int kBottomDistance = 100;
constexpr int kSideMargin = 20;   // both sides together
// kInnerAcross and kInnerDown repeat the CSS padding below (2 × 20 and 2 × 16); change them
// together, or lineCap() measures the wrong text area.
constexpr int kInnerAcross = 40;  // both sides together
constexpr int kInnerDown = 32;    // top and bottom together
constexpr int kTopClearance = 10; // the box never reaches the window's top edge
constexpr double kFade = 0.5;

void installStyle()
{
    static bool added = false;
    addDisplayCss(added,
                  "label.ferro-toast { background-color: rgba(0,0,0,0.6); color: white;"
                  " border-radius: 10px; padding: 16px 20px; }",
                  GTK_STYLE_PROVIDER_PRIORITY_APPLICATION + 10);
}

struct Showing {
    GRef<GtkOverlay> overlay;
    GRef<GtkWidget> label;
    double duration;
    gint64 start; // monotonic µs
    std::string message;
};

// The most lines that fit the window's height, or none when all do.
std::optional<int> lineCap(GtkWidget *label, const std::string &message, int textWidth, int windowHeight)
{
    // The height left for text: in a window 600 high, 600 - 100 - 32 - 10 = 458.
    const int available = windowHeight - kBottomDistance - kInnerDown - kTopClearance;
    const GRef<PangoLayout> layout = adoptRef(gtk_widget_create_pango_layout(label, message.c_str()));
    // Pango counts widths in 1/PANGO_SCALE pixel. The minimum of 1 matters because a negative
    // width would turn wrapping off.
    pango_layout_set_width(layout.get(), std::max(1, textWidth) * PANGO_SCALE);
    pango_layout_set_wrap(layout.get(), PANGO_WRAP_WORD_CHAR);
    int width = 0, height = 0;
    pango_layout_get_pixel_size(layout.get(), &width, &height);
    const int lines = std::max(1, pango_layout_get_line_count(layout.get()));
    if (height <= available) {
        return std::nullopt;
    }
    // Average height of a line in the uncut layout. If 30 lines measure 600, a line is 20 high and
    // 458 / 20 gives a cap of 22; even a very low window keeps one line.
    const int lineHeight = std::max(1, height / lines);
    return std::max(1, available / lineHeight);
}

} // namespace

ToastManager &ToastManager::shared()
{
    static ToastManager *manager = new ToastManager;
    return *manager;
}

double ToastManager::calculateDuration(const std::string &message)
{
    int words = 0;
    std::size_t pos = 0;
    while (pos <= message.size()) {
        std::size_t space = message.find(' ', pos);
        std::size_t end = space == std::string::npos ? message.size() : space;
        // Two spaces in a row enclose an empty stretch, which is not a word.
        if (end > pos) {
            ++words;
        }
        pos = end + 1;
    }
    // 3 words give 2 + 3 / 3 = 3 seconds, an empty message gives 2, and from 24 words on the limit
    // of 10 holds.
    return std::min(std::max(2.0 + words / 3.0, 2.0), 10.0);
}

void ToastManager::setEventHookForTesting(std::function<void(bool, const std::string &)> hook)
{
    hook_ = std::move(hook);
}

void ToastManager::show(const std::string &message, std::optional<double> duration)
{
    // A duration passed by the caller is used as it is, without the limits of 2 and 10 seconds.
    const double seconds = duration.value_or(calculateDuration(message));
    auto enqueue = [this, message, seconds] {
        toastQueue_.push_back({message, seconds});
        showNextToastIfPossible();
    };
    if (MainQueue::isMainThread()) {
        enqueue();
    } else {
        MainQueue::async(enqueue);
    }
}

void ToastManager::showNextToastIfPossible()
{
    if (isShowingToast_ || toastQueue_.empty()) {
        return;
    }
    // Set before displayToast(), because that call clears it again through finish() when there is
    // no window.
    isShowingToast_ = true;
    Entry entry = toastQueue_.front();
    toastQueue_.pop_front();
    displayToast(entry.message, entry.duration);
}

void ToastManager::finish()
{
    isShowingToast_ = false;
    showNextToastIfPossible();
}

void ToastManager::displayToast(const std::string &message, double duration)
{
    GtkOverlay *overlay = BridgeUIHost::overlay();
    if (!overlay) {
        // No window to show it in: dropped, the next one is tried.
        finish();
        return;
    }
    installStyle();
    GtkWidget *label = gtk_label_new(message.c_str());
    gtk_widget_add_css_class(label, "ferro-toast");
    gtk_label_set_wrap(GTK_LABEL(label), TRUE);
    gtk_label_set_wrap_mode(GTK_LABEL(label), PANGO_WRAP_WORD_CHAR);
    gtk_label_set_justify(GTK_LABEL(label), GTK_JUSTIFY_CENTER);
    gtk_widget_set_halign(label, GTK_ALIGN_CENTER);
    gtk_widget_set_valign(label, GTK_ALIGN_END);
    gtk_widget_set_margin_bottom(label, kBottomDistance);
    gtk_widget_set_margin_top(label, kTopClearance);
    gtk_widget_set_margin_start(label, kSideMargin / 2);
    gtk_widget_set_margin_end(label, kSideMargin / 2);
    // Pointer events go through the box to the content beneath it.
    gtk_widget_set_can_target(label, FALSE);
    gtk_widget_set_opacity(label, 0.0);

    const int width = gtk_widget_get_width(GTK_WIDGET(overlay));
    const int height = gtk_widget_get_height(GTK_WIDGET(overlay));
    // An overlay that has no size yet gives nothing to measure against, so the text stays
    // uncapped.
    if (width > 0 && height > 0) {
        const int textWidth = width - kSideMargin - kInnerAcross;
        if (auto cap = lineCap(label, message, textWidth, height)) {
            gtk_label_set_lines(GTK_LABEL(label), *cap);
            gtk_label_set_ellipsize(GTK_LABEL(label), PANGO_ELLIPSIZE_END);
        }
    }
    gtk_overlay_add_overlay(overlay, label);
    if (hook_) {
        hook_(true, message);
    }

    // The references keep overlay and label valid for the timer even if the window is destroyed
    // meanwhile. The timer callback owns this object and deletes it in its last run.
    auto *showing = new Showing{retainRef(overlay), retainRef(label), duration, g_get_monotonic_time(), message};
    // Driven by the clock rather than by frames, so the timing holds also
    // while the window is not drawn.
    g_timeout_add(
        16,
        +[](gpointer data) -> gboolean {
            auto *s = static_cast<Showing *>(data);
            const double elapsed = (g_get_monotonic_time() - s->start) / 1e6;
            double opacity;
            bool done = false;
            // A toast of 3 s fades in until 0.5, stays opaque until 3.5 and is gone at 4.0. At
            // 3.75 the fade-out is halfway: (3.75 - 0.5 - 3) / 0.5 = 0.5.
            if (elapsed < kFade) {
                opacity = tween(0, 1, elapsed / kFade, Curve::QuadInOut);
            } else if (elapsed < kFade + s->duration) {
                opacity = 1.0;
            } else if (elapsed < 2 * kFade + s->duration) {
                opacity = tween(1, 0, (elapsed - kFade - s->duration) / kFade, Curve::QuadOut);
            } else {
                opacity = 0.0;
                done = true;
            }
            gtk_widget_set_opacity(s->label.get(), opacity);
            if (!done) {
                return G_SOURCE_CONTINUE;
            }
            // The label may have left the overlay already, for example when the window was torn
            // down; it is removed only while it is still a child.
            if (gtk_widget_get_parent(s->label.get()) == GTK_WIDGET(s->overlay.get())) {
                gtk_overlay_remove_overlay(s->overlay.get(), s->label.get());
            }
            ToastManager &manager = ToastManager::shared();
            if (manager.hook_) {
                manager.hook_(false, s->message);
            }
            // The message was needed for the hook until here. finish() may start the next toast,
            // which gets a Showing object and a timer of its own.
            delete s;
            manager.finish();
            return G_SOURCE_REMOVE;
        },
        showing);
}

} // namespace ferro
