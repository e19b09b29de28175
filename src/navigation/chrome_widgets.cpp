#include "chrome_widgets.h"

#include <cmath>
#include <cstdio>

#include "scaled_font.h"

namespace ferro {

namespace {
constexpr const char *kProviderKey = "ferro-chrome-css";
constexpr const char *kPressedKey = "ferro-chrome-pressed";
} // namespace

void setChromeCss(GtkWidget *widget, const std::string &declarations)
{
    auto *provider = static_cast<GtkCssProvider *>(g_object_get_data(G_OBJECT(widget), kProviderKey));
    if (!provider) {
        provider = gtk_css_provider_new();
        gtk_style_context_add_provider(gtk_widget_get_style_context(widget), GTK_STYLE_PROVIDER(provider),
                                       GTK_STYLE_PROVIDER_PRIORITY_APPLICATION + 1);
        g_object_set_data_full(G_OBJECT(widget), kProviderKey, provider, g_object_unref);
    }
    const std::string css = "* {" + declarations + "}";
    gtk_css_provider_load_from_data(provider, css.c_str(), static_cast<gssize>(css.size()));
}

std::string chromeColor(int64_t argb)
{
    const auto v = static_cast<uint32_t>(argb);
    // The alpha in thousandths, written without the locale's decimal sign.
    const unsigned milli = ((v >> 24) & 0xFF) * 1000 / 255;
    char out[64];
    std::snprintf(out, sizeof out, "rgba(%u,%u,%u,%u.%03u)", (v >> 16) & 0xFF, (v >> 8) & 0xFF, v & 0xFF, milli / 1000,
                  milli % 1000);
    return out;
}

std::string cssPx(double pixels)
{
    const long milli = std::lround(pixels * 1000);
    const unsigned long m = static_cast<unsigned long>(milli < 0 ? -milli : milli);
    char out[48];
    std::snprintf(out, sizeof out, "%s%lu.%03lupx", milli < 0 ? "-" : "", m / 1000, m % 1000);
    return out;
}

std::string cssFont(double size, int weight, std::string_view family)
{
    // Whole pixels: CSS numbers are written locale-free this way.
    std::string css = "font-size:" + std::to_string(std::lround(size * textScale())) +
                      "px;font-weight:" + std::to_string(weight) + ";";
    if (!family.empty()) {
        css += "font-family:\"" + std::string(family) + "\";";
    }
    return css;
}

GtkWidget *chromeButton(GtkWidget *child, std::function<void()> pressed)
{
    GtkWidget *button = gtk_button_new();
    gtk_widget_add_css_class(button, "flat");
    gtk_button_set_child(GTK_BUTTON(button), child);
    auto *fn = new std::function<void()>(std::move(pressed));
    g_object_set_data_full(G_OBJECT(button), kPressedKey, fn,
                           [](gpointer data) { delete static_cast<std::function<void()> *>(data); });
    g_signal_connect(button, "clicked", G_CALLBACK(+[](GtkButton *b, gpointer) {
                         auto *f = static_cast<std::function<void()> *>(g_object_get_data(G_OBJECT(b), kPressedKey));
                         if (f && *f) {
                             (*f)();
                         }
                     }),
                     nullptr);
    return button;
}

GtkWidget *plainLabel(std::string_view text)
{
    GtkWidget *label = gtk_label_new(nullptr);
    gtk_label_set_use_markup(GTK_LABEL(label), FALSE);
    gtk_label_set_text(GTK_LABEL(label), std::string(text).c_str());
    return label;
}

} // namespace ferro
