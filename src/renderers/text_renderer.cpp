#include "text_renderer.h"

#include <utility>

#include "node_widget.h"
#include "scaled_font.h"
#include "text_leaf.h"
#include "text_runs.h"
#include "text_selection.h"

namespace ferro {

namespace {

// The node's content widget is the leaf itself (no box around it: a screen
// has many texts), or the label that takes its place while selectable.
class TextContent final : public NodeContent {
public:
    explicit TextContent(const FerroUINode &node)
    {
        leaf_ = GTK_WIDGET(g_object_ref_sink(textLeafNew()));
        shown_ = leaf_;
        // Selection needs a label: it takes the leaf's place while on.
        setTextSelectionHandler(leaf_, [this](bool on) { setSelectable(on); });
        // A theme applied from PHP restyles every run (the family token).
        lightToken_ = FerroUITheme::shared().light.observe([this](const FerroUITokens &, const Animation &) {
            if (built_ == ColorScheme::light) {
                rebuild(built_);
            }
        });
        darkToken_ = FerroUITheme::shared().dark.observe([this](const FerroUITokens &, const Animation &) {
            if (built_ == ColorScheme::dark) {
                rebuild(built_);
            }
        });
        node_ = &node;
        rebuild(ColorScheme::light);
    }

    ~TextContent() override
    {
        setTextSelectionHandler(leaf_, nullptr);
        FerroUITheme::shared().light.unobserve(lightToken_);
        FerroUITheme::shared().dark.unobserve(darkToken_);
        if (label_) {
            setTextSelectionHandler(label_, nullptr);
            g_object_unref(label_);
        }
        g_object_unref(leaf_);
    }

    GtkWidget *widget() override { return shown_; }
    void attached(NodeView &view) override { view_ = &view; }
    bool fillsProposedWidth() const override { return true; }
    bool measuresAsText() const override { return true; }

    void update(const FerroUINode &node) override
    {
        node_ = &node;
        rebuild(built_);
    }

    // The colours are the runs', so they are built again.
    void colorSchemeChanged(ColorScheme scheme) override
    {
        if (scheme != built_) {
            rebuild(scheme);
        }
    }

private:
    void rebuild(ColorScheme scheme)
    {
        built_ = scheme;
        const FerroUITokens &tokens = FerroUITheme::shared().resolve(scheme);
        const ComposedText text = isRichText(*node_) ? buildComposed(*node_, scheme, tokens)
                                                     : buildLeaf(*node_, scheme, tokens, textScale());
        // Rich text draws its label also when empty; a leaf without text
        // draws nothing and takes no space.
        visible_ = isRichText(*node_) || !text.text.empty();
        text_ = text.text;
        attrs_ = attributesFor(text);
        align_ = text.align;
        maxLines_ = text.maxLines;
        if (label_ && shown_ == label_) {
            applyToLabel();
        } else {
            gtk_widget_set_visible(leaf_, visible_);
            textLeafSet(leaf_, text_, attrs_.get(), align_, maxLines_);
        }
    }

    void applyToLabel()
    {
        GtkLabel *label = GTK_LABEL(label_);
        gtk_widget_set_visible(label_, visible_);
        if (text_ != gtk_label_get_text(label)) {
            gtk_label_set_text(label, text_.c_str());
        }
        gtk_label_set_attributes(label, attrs_.get());
        const float xalign = align_ == 1 ? 0.5f : align_ == 2 ? 1.0f : 0.0f;
        gtk_label_set_xalign(label, xalign);
        gtk_label_set_justify(label, align_ == 1   ? GTK_JUSTIFY_CENTER
                                     : align_ == 2 ? GTK_JUSTIFY_RIGHT
                                                   : GTK_JUSTIFY_LEFT);
        if (maxLines_ >= 1) {
            gtk_label_set_lines(label, maxLines_);
            gtk_label_set_ellipsize(label, PANGO_ELLIPSIZE_END);
        } else {
            gtk_label_set_lines(label, -1);
            gtk_label_set_ellipsize(label, PANGO_ELLIPSIZE_NONE);
        }
    }

    void setSelectable(bool on)
    {
        if (on && !label_) {
            label_ = GTK_WIDGET(g_object_ref_sink(gtk_label_new(nullptr)));
            gtk_label_set_use_markup(GTK_LABEL(label_), FALSE);
            gtk_label_set_use_underline(GTK_LABEL(label_), FALSE);
            gtk_label_set_wrap(GTK_LABEL(label_), TRUE);
            gtk_label_set_wrap_mode(GTK_LABEL(label_), PANGO_WRAP_WORD_CHAR);
            setTextSelectionHandler(label_, [this](bool select) { setSelectable(select); });
        }
        if (!label_) {
            return;
        }
        if (on) {
            applyToLabel();
            gtk_label_set_selectable(GTK_LABEL(label_), TRUE);
            show(label_);
        } else if (shown_ == label_) {
            gtk_label_set_selectable(GTK_LABEL(label_), FALSE);
            gtk_widget_set_visible(leaf_, visible_);
            textLeafSet(leaf_, text_, attrs_.get(), align_, maxLines_);
            show(leaf_);
        }
    }

    void show(GtkWidget *widget)
    {
        GtkWidget *previous = std::exchange(shown_, widget);
        if (view_ && previous != widget) {
            view_->swapContentWidget(widget);
        }
    }

    // The node view holds the node for as long as this content lives.
    const FerroUINode *node_ = nullptr;
    GtkWidget *leaf_ = nullptr;  // our reference
    GtkWidget *label_ = nullptr; // made once selectable (our reference)
    GtkWidget *shown_ = nullptr; // the one of them in the node
    NodeView *view_ = nullptr;   // the node, once attached
    std::string text_;
    AttrList attrs_;
    int align_ = 0;
    int maxLines_ = 0;
    bool visible_ = false;
    ColorScheme built_ = ColorScheme::light;
    Observable<FerroUITokens>::Token lightToken_ = 0, darkToken_ = 0;
};

} // namespace

std::unique_ptr<NodeContent> makeTextContent(const FerroUINode &node) { return std::make_unique<TextContent>(node); }

GtkWidget *textLabelOf(GtkWidget *contentWidget)
{
    return isTextLeaf(contentWidget) || GTK_IS_LABEL(contentWidget) ? contentWidget : nullptr;
}

} // namespace ferro
