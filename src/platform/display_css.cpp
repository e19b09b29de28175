/*
 * Builds a provider from the text and lends it to the display, which takes its own reference, so
 * the local one may go when the function returns.
 */
#include "display_css.h"

#include <gtk/gtk.h>

#include "gobject_ref.h"

namespace ferro {

void addDisplayCss(bool &added, std::string_view css, unsigned priority)
{
    GdkDisplay *display = gdk_display_get_default();
    if (added || !display) {
        return;
    }
    added = true;
    const GRef<GtkCssProvider> provider = adoptRef(gtk_css_provider_new());
    gtk_css_provider_load_from_data(provider.get(), css.data(), gssize(css.size()));
    gtk_style_context_add_provider_for_display(display, GTK_STYLE_PROVIDER(provider.get()), priority);
}

} // namespace ferro
