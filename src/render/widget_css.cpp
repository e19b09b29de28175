#include "widget_css.h"

namespace ferro {

namespace {
constexpr const char *kSheetKey = "ferro-widget-css";
} // namespace

WidgetCss::WidgetCss(GtkWidget *widget) : widget_(widget)
{
    g_object_add_weak_pointer(G_OBJECT(widget_), reinterpret_cast<gpointer *>(&widget_));
}

WidgetCss::~WidgetCss()
{
    if (!widget_) {
        return; // the widget went first, its style context with it
    }
    if (provider_) {
        gtk_style_context_remove_provider(gtk_widget_get_style_context(widget_), GTK_STYLE_PROVIDER(provider_.get()));
    }
    g_object_remove_weak_pointer(G_OBJECT(widget_), reinterpret_cast<gpointer *>(&widget_));
}

void WidgetCss::set(const std::string &css)
{
    if (!widget_) {
        return;
    }
    if (!provider_) {
        provider_.reset(gtk_css_provider_new());
        gtk_style_context_add_provider(gtk_widget_get_style_context(widget_), GTK_STYLE_PROVIDER(provider_.get()),
                                       GTK_STYLE_PROVIDER_PRIORITY_APPLICATION + 1);
    }
    if (css != text_) {
        text_ = css;
        gtk_css_provider_load_from_data(provider_.get(), css.c_str(), gssize(css.size()));
    }
}

void setWidgetCss(GtkWidget *widget, std::string_view declarations)
{
    auto *sheet = static_cast<WidgetCss *>(g_object_get_data(G_OBJECT(widget), kSheetKey));
    if (!sheet) {
        if (declarations.empty()) {
            return;
        }
        sheet = new WidgetCss(widget);
        g_object_set_data_full(G_OBJECT(widget), kSheetKey, sheet,
                               [](gpointer data) { delete static_cast<WidgetCss *>(data); });
    }
    sheet->set(declarations.empty() ? std::string() : "* {" + std::string(declarations) + "}");
}

} // namespace ferro
