/*
 * Shows a node's progress in a GtkProgressBar that either holds a fraction or pulses. Node, scheme
 * and theme changes all reach the bar through refresh(), which ends in syncPulse(). The bar's map
 * signal calls syncPulse() too, so the timer starts once the bar is both indeterminate and mapped,
 * whichever comes last. Unmapping, a node that is no longer indeterminate, and destruction all
 * stop it.
 */
#include "progress_bar_renderer.h"

#include <algorithm>
#include <cmath>
#include <optional>

#include "accessibility.h"
#include "control_look.h"
#include "css_text.h"
#include "refreshed_content.h"
#include "widget_css.h"

namespace ferro {

namespace {

constexpr const char *kContentKey = "ferro-progress-content";
constexpr guint kPulseMs = 100;

class ProgressContent final : public RefreshedContent {
public:
    explicit ProgressContent(const FerroUINode &node) : RefreshedContent(node), theme_([this] { refresh(); })
    {
        bar_ = gtk_progress_bar_new();
        // Held in an optional because it needs the bar, which does not exist before the
        // constructor body runs.
        css_.emplace(bar_);
        g_object_ref_sink(bar_);
        gtk_widget_set_hexpand(bar_, TRUE);
        gtk_widget_set_valign(bar_, GTK_ALIGN_CENTER);
        g_object_set_data(G_OBJECT(bar_), kContentKey, this);
        mapId_ = g_signal_connect_swapped(bar_, "map", G_CALLBACK(+[](ProgressContent *self) { self->syncPulse(); }),
                                          this);
        unmapId_ = g_signal_connect_swapped(bar_, "unmap",
                                            G_CALLBACK(+[](ProgressContent *self) { self->stopPulse(); }), this);
        // The first draw. The base constructor cannot do it, as refresh() is still pure virtual
        // there.
        refresh();
    }
    ~ProgressContent() override
    {
        // The timer and both signal handlers hold a raw pointer to this object, and the bar may
        // outlive the reference dropped below, so all of them go first.
        stopPulse();
        g_signal_handler_disconnect(bar_, mapId_);
        g_signal_handler_disconnect(bar_, unmapId_);
        g_object_set_data(G_OBJECT(bar_), kContentKey, nullptr);
        g_object_unref(bar_);
    }

    GtkWidget *widget() override { return bar_; }
    bool fillsProposedWidth() const override { return true; }

    bool pulsing() const { return pulse_ != 0; }

private:
    void refresh() override
    {
        const int64_t color = node_->props.getColor("color", 0);
        // Just the low 32 bits decide whether the node has a colour of its own: 0 falls back to
        // the theme's primary, and so would 0x100000000.
        const Argb tint = (color & 0xFFFFFFFFLL) != 0 ? argbOf(color) : FerroUITheme::shared().resolve(scheme_).primary;
        css_->set("progressbar > trough > progress { background-color: " + cssColor(tint) +
                  "; border-color: " + cssColor(tint) + "; }");
        indeterminate_ = node_->props.getBool("indeterminate");
        // While indeterminate the fraction is left alone, because setting one would take the bar
        // out of its pulsing mode.
        if (!indeterminate_) {
            gtk_progress_bar_set_fraction(GTK_PROGRESS_BAR(bar_), progressFraction(*node_));
        }
        applyA11yLabel(bar_, node_->props.getString("a11y_label"));
        syncPulse();
    }

    void syncPulse()
    {
        if (indeterminate_ && gtk_widget_get_mapped(bar_)) {
            // A running timer is kept, so repeated refreshes neither restart the pulse nor add a
            // second source.
            if (!pulse_) {
                // A tenth of the bar per pulse, at one pulse every 100 ms, moves the block a full
                // bar length in about a second.
                gtk_progress_bar_set_pulse_step(GTK_PROGRESS_BAR(bar_), 0.1);
                pulse_ = g_timeout_add(
                    kPulseMs,
                    +[](gpointer data) {
                        auto *self = static_cast<ProgressContent *>(data);
                        gtk_progress_bar_pulse(GTK_PROGRESS_BAR(self->bar_));
                        return gboolean(G_SOURCE_CONTINUE);
                    },
                    this);
            }
        } else {
            stopPulse();
        }
    }

    void stopPulse()
    {
        if (pulse_) {
            g_source_remove(pulse_);
            // The id is also what pulsing() reports and what lets syncPulse() start again, so it
            // must not outlast the source.
            pulse_ = 0;
        }
    }

    GtkWidget *bar_ = nullptr;
    std::optional<WidgetCss> css_;
    ThemeWatch theme_;
    bool indeterminate_ = false;
    guint pulse_ = 0;
    gulong mapId_ = 0, unmapId_ = 0;
};

} // namespace

double progressFraction(const FerroUINode &node)
{
    const double v = node.props.getFloat("value", 0);
    // NaN needs its own test because std::clamp would pass it through: its comparisons with NaN
    // are false. Otherwise 1.7 gives 1 and -0.2 gives 0.
    return std::isnan(v) ? 0.0 : std::clamp(v, 0.0, 1.0);
}

std::unique_ptr<NodeContent> makeProgressBarContent(const FerroUINode &node)
{
    return std::make_unique<ProgressContent>(node);
}

bool progressBarPulsing(GtkWidget *contentWidget)
{
    auto *content = static_cast<ProgressContent *>(g_object_get_data(G_OBJECT(contentWidget), kContentKey));
    return content && content->pulsing();
}

} // namespace ferro
