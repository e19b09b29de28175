/*
 * Holds one shared, observable set of title fonts and puts them on labels as text attributes.
 * Setting publishes a new set; applying reads whichever is current.
 */
#include "nav_title_fonts.h"

namespace ferro {

Observable<NavigationTitleFonts> &navigationTitleFonts()
{
    // Never freed, so it stays valid for use during process exit.
    static auto *fonts = new Observable<NavigationTitleFonts>();
    return *fonts;
}

void setNavigationTitleFonts(const std::optional<ChromeTitleFonts> &fonts)
{
    if (!fonts) {
        navigationTitleFonts().set(nullptr);
        return;
    }
    // Copies deeply, so the published set shares no description with the caller; a null one stays
    // null.
    auto dup = [](const FontDescription &d) {
        return d ? FontDescription(pango_font_description_copy(d.get())) : FontDescription();
    };
    auto copy = std::make_shared<ChromeTitleFonts>();
    copy->title = dup(fonts->title);
    copy->largeTitle = dup(fonts->largeTitle);
    navigationTitleFonts().set(std::move(copy));
}

void applyNavigationTitleFont(GtkWidget *label, bool large)
{
    const NavigationTitleFonts &fonts = navigationTitleFonts().get();
    // A set lacking just one font falls back for that title size alone.
    const PangoFontDescription *d = fonts ? (large ? fonts->largeTitle : fonts->title).get() : nullptr;
    if (!d) {
        gtk_label_set_attributes(GTK_LABEL(label), nullptr);
        return;
    }
    PangoAttrList *attrs = pango_attr_list_new();
    // The list takes over the attribute, so only the list is released below.
    pango_attr_list_insert(attrs, pango_attr_font_desc_new(d));
    gtk_label_set_attributes(GTK_LABEL(label), attrs);
    pango_attr_list_unref(attrs);
}

} // namespace ferro
