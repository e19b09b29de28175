/*
 * Small GTK helpers that build flat buttons and plain labels, empty a box and emit a click from
 * code.
 */
#include "choice_buttons.h"

namespace ferro {

GtkWidget *choiceButtonNew(GtkAccessibleRole role, std::function<void()> clicked)
{
    GtkWidget *button = GTK_WIDGET(g_object_new(GTK_TYPE_BUTTON, "accessible-role", role, nullptr));
    gtk_widget_add_css_class(button, "flat");
    // The signal connection owns this heap copy: the destroy notify below deletes it when the
    // handler goes, at the latest with the button.
    auto *handler = new std::function<void()>(std::move(clicked));
    g_signal_connect_data(
        button, "clicked",
        G_CALLBACK(+[](GtkButton *, gpointer data) { (*static_cast<std::function<void()> *>(data))(); }), handler,
        [](gpointer data, GClosure *) { delete static_cast<std::function<void()> *>(data); }, GConnectFlags(0));
    return button;
}

GtkWidget *plainLabelNew(const std::string &text)
{
    GtkWidget *label = gtk_label_new(nullptr);
    gtk_label_set_use_markup(GTK_LABEL(label), FALSE);
    gtk_label_set_text(GTK_LABEL(label), text.c_str());
    gtk_label_set_xalign(GTK_LABEL(label), 0);
    return label;
}

void clearBox(GtkWidget *box)
{
    // Removal unlinks the child, so taking the first one again ends with an empty box.
    while (GtkWidget *child = gtk_widget_get_first_child(box)) {
        gtk_box_remove(GTK_BOX(box), child);
    }
}

void activateChoice(GtkWidget *button) { g_signal_emit_by_name(button, "clicked"); }

} // namespace ferro
