/*
 * Builds the widgets and CSS strings for a captioned control with a popover, keeping no state of
 * its own. The label that captionedColumnNew hands back is the one showCaption fills later, and
 * captionCss reaches it through the class put on the column, so both must be given the same class
 * name.
 */
#include "popover_field.h"

#include "choice_buttons.h"
#include "control_look.h"
#include "css_text.h"

namespace ferro {

GtkWidget *captionedColumnNew(const char *cssClass, const char *contentKey, void *content, GtkWidget **caption)
{
    GtkWidget *root = gtk_box_new(GTK_ORIENTATION_VERTICAL, 4);
    // Turns the floating reference into an owned one, which the caller has to release.
    g_object_ref_sink(root);
    gtk_widget_add_css_class(root, cssClass);
    g_object_set_data(G_OBJECT(root), contentKey, content);
    *caption = plainLabelNew("");
    gtk_widget_add_css_class(*caption, "caption");
    gtk_box_append(GTK_BOX(root), *caption);
    return root;
}

void showCaption(GtkWidget *caption, const std::string &text)
{
    gtk_label_set_text(GTK_LABEL(caption), text.c_str());
    // Hidden rather than left blank, so an empty caption takes neither a line nor the box's 4 px
    // spacing.
    gtk_widget_set_visible(caption, !text.empty());
}

GtkWidget *popoverButtonNew(GtkWidget *face, GtkWidget *content)
{
    GtkWidget *button = gtk_menu_button_new();
    gtk_menu_button_set_child(GTK_MENU_BUTTON(button), face);
    GtkWidget *popover = gtk_popover_new();
    gtk_popover_set_child(GTK_POPOVER(popover), content);
    gtk_menu_button_set_popover(GTK_MENU_BUTTON(button), popover);
    return button;
}

std::string captionCss(const char *cssClass, const FerroUITokens &t)
{
    return std::string(".") + cssClass + " > label.caption { font-size: " + cssNumber(t.fontSm) +
           "px; font-weight: 500; color: " + cssColor(t.onSurfaceVariant) + "; }\n";
}

std::string outlinedFieldCss(const std::string &selector, const FerroUITokens &t, Argb text)
{
    return selector + " { padding: 11px 12px; background: none; box-shadow: none; border: 1px solid " +
           cssColor(t.outline) + "; border-radius: " + cssNumber(t.radiusMd) + "px; color: " + cssColor(text) + "; }\n";
}

} // namespace ferro
