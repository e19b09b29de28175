#include "text_renderer.h"

#include "content_box.h"
#include "scaled_font.h"
#include "text_runs.h"

namespace ferro {

namespace {

class TextContent final : public NodeContent, public ContentBoxOwner {
public:
    explicit TextContent(const FerroUINode &node)
    {
        label_ = gtk_label_new(nullptr);
        gtk_label_set_use_markup(GTK_LABEL(label_), FALSE);
        gtk_label_set_use_underline(GTK_LABEL(label_), FALSE);
        gtk_label_set_wrap(GTK_LABEL(label_), TRUE);
        gtk_label_set_wrap_mode(GTK_LABEL(label_), PANGO_WRAP_WORD_CHAR);
        box_ = contentBoxNew(this, label_, "ferro-text");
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
        FerroUITheme::shared().light.unobserve(lightToken_);
        FerroUITheme::shared().dark.unobserve(darkToken_);
        contentBoxDetach(box_);
    }

    GtkWidget *widget() override { return box_; }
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
        GtkLabel *label = GTK_LABEL(label_);
        // Rich text draws its label also when empty; a leaf without text
        // draws nothing and takes no space.
        gtk_widget_set_visible(label_, isRichText(*node_) || !text.text.empty());
        if (text_ != text.text) {
            gtk_label_set_text(label, text.text.c_str());
            text_ = text.text;
        }
        AttrList attrs = attributesFor(text);
        gtk_label_set_attributes(label, attrs.get());
        const float xalign = text.align == 1 ? 0.5f : text.align == 2 ? 1.0f : 0.0f;
        gtk_label_set_xalign(label, xalign);
        gtk_label_set_justify(label, text.align == 1   ? GTK_JUSTIFY_CENTER
                                     : text.align == 2 ? GTK_JUSTIFY_RIGHT
                                                       : GTK_JUSTIFY_LEFT);
        if (text.maxLines >= 1) {
            gtk_label_set_lines(label, text.maxLines);
            gtk_label_set_ellipsize(label, PANGO_ELLIPSIZE_END);
        } else {
            gtk_label_set_lines(label, -1);
            gtk_label_set_ellipsize(label, PANGO_ELLIPSIZE_NONE);
        }
    }

    // The node view holds the node for as long as this content lives.
    const FerroUINode *node_ = nullptr;
    GtkWidget *label_ = nullptr;
    GtkWidget *box_ = nullptr;
    std::string text_;
    ColorScheme built_ = ColorScheme::light;
    Observable<FerroUITokens>::Token lightToken_ = 0, darkToken_ = 0;
};

} // namespace

std::unique_ptr<NodeContent> makeTextContent(const FerroUINode &node) { return std::make_unique<TextContent>(node); }

GtkWidget *textLabelOf(GtkWidget *contentWidget) { return contentBoxChild(contentWidget); }

} // namespace ferro
