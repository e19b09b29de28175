/*
 * Builds sample widgets for looking at the design: the button in its variants, sizes and states,
 * then the splash view. designPreviews() returns entries of an optional name and a build function,
 * so no widget exists until build() is called; designPreviewGallery() builds them all and stacks
 * them under their titles. The buttons pass through the tree renderer as trees of one node, so
 * they show what it draws for the same properties.
 */
#include "design_previews.h"

#include "splash_view.h"
#include "tree_renderer.h"

namespace ferro {

namespace {

using Props = std::vector<GenericProps::Entry>;

// The platform's default padding around a preview's content.
constexpr int kPadding = 16;

// Puts the margins on the widget itself and returns it, so no wrapper is needed and calls can be
// nested.
GtkWidget *padded(GtkWidget *child)
{
    gtk_widget_set_margin_top(child, kPadding);
    gtk_widget_set_margin_bottom(child, kPadding);
    gtk_widget_set_margin_start(child, kPadding);
    gtk_widget_set_margin_end(child, kPadding);
    return child;
}

GtkWidget *button(Props props)
{
    // Each button has a renderer of its own, whose root widget is handed to the caller after a
    // single render.
    FerroTreeRenderer *renderer = FerroTreeRenderer::create();
    renderer->render(FerroUITree{1, 0, previewButtonNode(std::move(props))});
    GtkWidget *widget = renderer->widget();
    // A size request is a minimum: content that needs more room still gets it.
    gtk_widget_set_size_request(widget, 240, 56);
    return widget;
}

DesignPreview single(const char *name, Props props)
{
    // The properties are captured by value because the build function outlives this call. It can
    // run repeatedly, as each run gives button() a fresh copy.
    return {name, [props] { return padded(button(props)); }};
}

} // namespace

NodePtr previewButtonNode(std::vector<GenericProps::Entry> props)
{
    return FerroUINode::make(1, "button", std::nullopt, std::nullopt, GenericProps(std::move(props)), 0, 0, {});
}

std::vector<DesignPreview> designPreviews()
{
    using S = std::string;
    // S makes the text values std::string, beside the plain bools of "disabled" and "loading".
    std::vector<DesignPreview> entries = {
        single("Primary · md", {{"variant", S("primary")}, {"label", S("Save changes")}}),
        single("Primary · sm", {{"variant", S("primary")}, {"size", S("sm")}, {"label", S("Save")}}),
        single("Primary · lg", {{"variant", S("primary")}, {"size", S("lg")}, {"label", S("Get started")}}),
        // The fixture names an icon but passes none: it draws as "Primary · md".
        single("Primary · with leading icon", {{"variant", S("primary")}, {"label", S("Add item")}}),
        single("Secondary", {{"variant", S("secondary")}, {"label", S("Cancel")}}),
        single("Destructive", {{"variant", S("destructive")}, {"label", S("Delete")}}),
        single("Ghost", {{"variant", S("ghost")}, {"label", S("Learn more")}}),
        single("Disabled", {{"variant", S("primary")}, {"disabled", true}, {"label", S("Unavailable")}}),
        single("Loading", {{"variant", S("primary")}, {"loading", true}, {"label", S("Saving…")}}),
    };
    entries.push_back({"All variants", [] {
                           GtkWidget *column = gtk_box_new(GTK_ORIENTATION_VERTICAL, 12);
                           gtk_widget_set_halign(column, GTK_ALIGN_CENTER);
                           for (const auto &[variant, label] :
                                std::vector<std::pair<S, S>>{{"primary", "Primary"},
                                                             {"secondary", "Secondary"},
                                                             {"destructive", "Destructive"},
                                                             {"ghost", "Ghost"}}) {
                               // No padded() for the single button: the column carries the padding
                               // once, and its spacing of 12 separates the buttons.
                               gtk_box_append(GTK_BOX(column), button({{"variant", variant}, {"label", label}}));
                           }
                           return padded(column);
                       }});
    entries.push_back({std::nullopt, [] { return splashView(); }});
    return entries;
}

GtkWidget *designPreviewGallery()
{
    GtkWidget *column = gtk_box_new(GTK_ORIENTATION_VERTICAL, 8);
    // The vector is a temporary that the range-for keeps alive until the loop ends.
    for (const DesignPreview &entry : designPreviews()) {
        GtkWidget *title = gtk_label_new(entry.name.value_or("").c_str());
        gtk_widget_set_halign(title, GTK_ALIGN_START);
        gtk_widget_add_css_class(title, "heading");
        gtk_box_append(GTK_BOX(column), title);
        GtkWidget *content = entry.build();
        // The splash entry has no name, so its title is empty and its widget gets a fixed name. A
        // second entry without a name would share it.
        gtk_widget_set_name(content, entry.name ? entry.name->c_str() : "Splash");
        gtk_box_append(GTK_BOX(column), content);
    }
    GtkWidget *scroller = gtk_scrolled_window_new();
    gtk_scrolled_window_set_child(GTK_SCROLLED_WINDOW(scroller), column);
    return scroller;
}

} // namespace ferro
