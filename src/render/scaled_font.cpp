/*
 * Builds fonts at the desktop's text scale and pads small controls to a touchable size. The scale
 * is read afresh for each font and fixed in the result, so a font already handed out does not
 * follow a later change. The settings handler answers such a change by setting both theme token
 * sets again.
 */
#include "scaled_font.h"

namespace ferro {

double textScale()
{
    GtkSettings *settings = gtk_settings_get_default();
    if (!settings) {
        return 1;
    }
    int dpi = 0;
    g_object_get(settings, "gtk-xft-dpi", &dpi, nullptr);
    // The setting holds dpi times 1024: 120 dpi arrives as 122880, and 122880 / 98304 gives 1.25.
    // Zero or a negative value leaves the scale at 1.
    return dpi > 0 ? double(dpi) / (96.0 * 1024.0) : 1;
}

void followTextScaleSetting()
{
    static bool following = false;
    GtkSettings *settings = gtk_settings_get_default();
    if (following || !settings) {
        return;
    }
    // Set only once settings exist, so a call made too early can be repeated.
    following = true;
    g_signal_connect(settings, "notify::gtk-xft-dpi", G_CALLBACK(+[](GObject *, GParamSpec *, gpointer) {
                         // A set of the same tokens is a rebuild request to their views.
                         FerroUITheme &theme = FerroUITheme::shared();
                         theme.light.set(theme.light.get());
                         theme.dark.set(theme.dark.get());
                     }),
                     nullptr);
}

ScaledFont fuiScaledFont(double size, PangoWeight weight, FontDesign design, const std::optional<std::string> &fontName,
                         bool italic, ColorScheme scheme)
{
    const double scaled = size * textScale();
    ScaledFont out;
    const std::optional<std::string> name = effectiveFontName(fontName, design, FerroUITheme::shared().resolve(scheme));
    if (name) {
        out.font = FerroUIFontResolver::font(*name, scaled, false);
        if (out.font && italic && FerroUIFontResolver::needsSyntheticOblique(*name)) {
            out.shear = FerroUIFontResolver::obliqueTransform(*name, scaled);
        }
    }
    // Reached without a name or when the resolver gave no font; shear is unset in both cases.
    if (!out.font) {
        out.font = FerroUIFontResolver::systemFont(scaled, design);
    }
    pango_font_description_set_weight(out.font.get(), weight);
    return out;
}

GtkWidget *fuiMinTapTarget(GtkWidget *content)
{
    constexpr int kMin = 44;
    GtkWidget *box = gtk_box_new(GTK_ORIENTATION_VERTICAL, 0);
    gtk_widget_set_size_request(box, kMin, kMin);
    gtk_widget_set_halign(content, GTK_ALIGN_CENTER);
    gtk_widget_set_valign(content, GTK_ALIGN_CENTER);
    // Without expansion a vertical box gives the child only its natural height, which leaves
    // valign nothing to centre in.
    gtk_widget_set_vexpand(content, TRUE);
    gtk_box_append(GTK_BOX(box), content);
    // A box is a target everywhere in its allocation, not only where its
    // child draws.
    gtk_widget_set_can_target(box, TRUE);
    return box;
}

} // namespace ferro
