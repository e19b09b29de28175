#include "control_look.h"

#include <charconv>

namespace ferro {

std::string cssNumber(double value)
{
    char out[48];
    const auto res = std::to_chars(out, out + sizeof out, value, std::chars_format::fixed, 3);
    std::string text(out, res.ptr);
    while (text.find('.') != std::string::npos && (text.back() == '0' || text.back() == '.')) {
        const bool dot = text.back() == '.';
        text.pop_back();
        if (dot) {
            break;
        }
    }
    return text.empty() || text == "-0" ? "0" : text;
}

std::string cssRgba(Argb argb)
{
    return "rgba(" + std::to_string((argb >> 16) & 0xFF) + "," + std::to_string((argb >> 8) & 0xFF) + "," +
           std::to_string(argb & 0xFF) + "," + cssNumber(double((argb >> 24) & 0xFF) / 255.0) + ")";
}

WidgetCss::~WidgetCss()
{
    if (provider_) {
        if (widget_) {
            gtk_style_context_remove_provider(gtk_widget_get_style_context(widget_), GTK_STYLE_PROVIDER(provider_));
            g_object_remove_weak_pointer(G_OBJECT(widget_), reinterpret_cast<gpointer *>(&widget_));
        }
        g_object_unref(provider_);
    }
}

void WidgetCss::set(GtkWidget *widget, const std::string &css)
{
    if (!provider_) {
        provider_ = gtk_css_provider_new();
        widget_ = widget;
        g_object_add_weak_pointer(G_OBJECT(widget_), reinterpret_cast<gpointer *>(&widget_));
        gtk_style_context_add_provider(gtk_widget_get_style_context(widget), GTK_STYLE_PROVIDER(provider_),
                                       GTK_STYLE_PROVIDER_PRIORITY_APPLICATION + 1);
    }
    if (css != text_) {
        text_ = css;
        gtk_css_provider_load_from_data(provider_, css.c_str(), gssize(css.size()));
    }
}

ThemeWatch::ThemeWatch(std::function<void()> changed)
{
    light_ = FerroUITheme::shared().light.observe([changed](const FerroUITokens &, const Animation &) { changed(); });
    dark_ = FerroUITheme::shared().dark.observe([changed](const FerroUITokens &, const Animation &) { changed(); });
}

ThemeWatch::~ThemeWatch()
{
    FerroUITheme::shared().light.unobserve(light_);
    FerroUITheme::shared().dark.unobserve(dark_);
}

void setCssClass(GtkWidget *widget, const char *name, bool on)
{
    if (on) {
        gtk_widget_add_css_class(widget, name);
    } else {
        gtk_widget_remove_css_class(widget, name);
    }
}

} // namespace ferro
