#include "progress_bar_renderer.h"

#include <algorithm>
#include <cmath>

#include "gobject_ref.h"
#include "accessibility.h"
#include "control_look.h"
#include "refreshed_content.h"

namespace ferro {

namespace {

constexpr const char *kContentKey = "ferro-progress-content";
constexpr guint kPulseMs = 100;

class ProgressContent final : public RefreshedContent {
public:
    explicit ProgressContent(const FerroUINode &node) : RefreshedContent(node), theme_([this] { refresh(); })
    {
        bar_ = adoptRef(static_cast<GtkWidget *>(g_object_ref_sink(gtk_progress_bar_new())));
        gtk_widget_set_hexpand(bar_.get(), TRUE);
        gtk_widget_set_valign(bar_.get(), GTK_ALIGN_CENTER);
        g_object_set_data(G_OBJECT(bar_.get()), kContentKey, this);
        mapId_ = g_signal_connect_swapped(bar_.get(), "map",
                                          G_CALLBACK(+[](ProgressContent *self) { self->syncPulse(); }), this);
        unmapId_ = g_signal_connect_swapped(bar_.get(), "unmap",
                                            G_CALLBACK(+[](ProgressContent *self) { self->stopPulse(); }), this);
        refresh();
    }
    ~ProgressContent() override
    {
        stopPulse();
        g_signal_handler_disconnect(bar_.get(), mapId_);
        g_signal_handler_disconnect(bar_.get(), unmapId_);
        g_object_set_data(G_OBJECT(bar_.get()), kContentKey, nullptr);
        bar_.reset();
    }

    GtkWidget *widget() override { return bar_.get(); }
    bool fillsProposedWidth() const override { return true; }

    bool pulsing() const { return pulse_ != 0; }

private:
    void refresh() override
    {
        const int64_t color = node_->props.getColor("color", 0);
        const Argb tint = (color & 0xFFFFFFFFLL) != 0 ? argbOf(color) : FerroUITheme::shared().resolve(scheme_).primary;
        css_.set(bar_.get(), "progressbar > trough > progress { background-color: " + cssRgba(tint) +
                                 "; border-color: " + cssRgba(tint) + "; }");
        indeterminate_ = node_->props.getBool("indeterminate");
        if (!indeterminate_) {
            gtk_progress_bar_set_fraction(GTK_PROGRESS_BAR(bar_.get()), progressFraction(*node_));
        }
        applyA11yLabel(bar_.get(), node_->props.getString("a11y_label"));
        syncPulse();
    }

    void syncPulse()
    {
        if (indeterminate_ && gtk_widget_get_mapped(bar_.get())) {
            if (!pulse_) {
                gtk_progress_bar_set_pulse_step(GTK_PROGRESS_BAR(bar_.get()), 0.1);
                pulse_ = g_timeout_add(
                    kPulseMs,
                    +[](gpointer data) {
                        auto *self = static_cast<ProgressContent *>(data);
                        gtk_progress_bar_pulse(GTK_PROGRESS_BAR(self->bar_.get()));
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
            pulse_ = 0;
        }
    }

    GRef<GtkWidget> bar_;
    WidgetCss css_;
    ThemeWatch theme_;
    bool indeterminate_ = false;
    guint pulse_ = 0;
    gulong mapId_ = 0, unmapId_ = 0;
};

} // namespace

double progressFraction(const FerroUINode &node)
{
    const double v = node.props.getFloat("value", 0);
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
