/*
 * Builds one Pango attribute list from a scaled font, a foreground colour and its alpha, and hands
 * it to the label in place of the attributes set before.
 */
#include "label_style.h"

#include "scaled_font.h"
#include "text_runs.h"

namespace ferro {

void setLabelStyle(GtkWidget *label, double size, PangoWeight weight, Argb colour, ColorScheme scheme)
{
    const ScaledFont font = fuiScaledFont(size, weight, FontDesign::standard, {}, false, scheme);
    const AttrList attrs(pango_attr_list_new());
    pango_attr_list_insert(attrs.get(), pango_attr_font_desc_new(font.font.get()));
    // Pango's channels are 16 bits wide: times 257 takes 0xFF to 65535 and 0x80 to 0x8080.
    pango_attr_list_insert(attrs.get(), pango_attr_foreground_new(guint16(((colour >> 16) & 0xFF) * 257),
                                                                  guint16(((colour >> 8) & 0xFF) * 257),
                                                                  guint16((colour & 0xFF) * 257)));
    pango_attr_list_insert(attrs.get(), pango_attr_foreground_alpha_new(guint16(((colour >> 24) & 0xFF) * 257)));
    gtk_label_set_attributes(GTK_LABEL(label), attrs.get());
}

} // namespace ferro
