/*
 * Builds the small GTK pieces the bars are made of and the base class that redraws a bar whole. In
 * RebuiltBarContent, a new node, scheme, safe-area inset or theme stores its value where there is
 * one and then goes through rebuild(), which empties the box and calls the derived fill().
 */
#include "chrome_widgets.h"

#include <cmath>

#include "css_text.h"
#include "scaled_font.h"

namespace ferro {

namespace {
constexpr const char *kPressedKey = "ferro-chrome-pressed";
} // namespace

std::string chromeFont(double size, int weight, std::string_view family)
{
    // Rounded after scaling: size 15 at a text scale of 1.25 is 18.75 and becomes 19.
    return cssFont(family, std::round(size * textScale()), weight);
}

std::string chromeScaledFont(double size, int weight, std::string_view fontName, ColorScheme scheme)
{
    const std::optional<std::string> name = fontName.empty() ? std::nullopt : std::optional<std::string>(fontName);
    return cssFont(fuiScaledFont(size, static_cast<PangoWeight>(weight), FontDesign::standard, name, false, scheme));
}

GtkWidget *chromeButton(GtkWidget *child, std::function<void()> pressed)
{
    GtkWidget *button = gtk_button_new();
    gtk_widget_add_css_class(button, "flat");
    gtk_button_set_child(GTK_BUTTON(button), child);
    auto *fn = new std::function<void()>(std::move(pressed));
    // The button owns the heap copy of the function: the destroy callback frees it with the
    // button's data, so the click handler needs no captured state.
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

// Sinks the floating reference, which the destructor gives back. It doesn't call rebuild() itself,
// because fill() is still pure virtual while the base is being constructed.
RebuiltBarContent::RebuiltBarContent(const FerroUINode &node, GtkWidget *bar, Edge edge)
    : node_(node.copy()), bar_(GTK_WIDGET(g_object_ref_sink(bar))), edge_(edge), theme_([this] { rebuild(); })
{
}

RebuiltBarContent::~RebuiltBarContent() { g_object_unref(bar_); }

void RebuiltBarContent::update(const FerroUINode &node)
{
    node_ = node.copy();
    rebuild();
}

void RebuiltBarContent::colorSchemeChanged(ColorScheme scheme)
{
    if (scheme != scheme_) {
        scheme_ = scheme;
        rebuild();
    }
}

void RebuiltBarContent::attached(NodeView &owner)
{
    const auto &env = owner.renderContext()->env;
    const double inset = edge_ == Edge::top ? env.safeAreaTop : env.safeAreaBottom;
    if (inset != safeInset_) {
        // Stored before rebuild(), since fill() may read it; an unchanged inset skips the redraw.
        safeInset_ = inset;
        rebuild();
    }
}

void RebuiltBarContent::rebuild()
{
    // Removing a child makes the next one first, so the loop ends when the box is empty.
    while (GtkWidget *child = gtk_widget_get_first_child(bar_)) {
        gtk_box_remove(GTK_BOX(bar_), child);
    }
    fill();
}

} // namespace ferro
