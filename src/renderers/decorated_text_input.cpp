/*
 * Builds a labelled text field out of GTK widgets in two looks, a filled box with a bottom line or
 * an outlined box. The constructor assembles the widget tree and one WidgetCss per styled widget,
 * then apply() derives the styling from the node's props, the theme tokens and the colour scheme.
 * A new node, a changed scheme and the theme watch all end in that same apply(). The widgets stay
 * the same for the object's life; their content, visibility and CSS change.
 */
#include "decorated_text_input.h"

#include "css_text.h"
#include "widget_css.h"
#include <cmath>
#include <string>
#include <vector>

#include "accessibility.h"
#include "control_look.h"
#include "control_style.h"
#include "icon_image.h"
#include "text_field.h"

namespace ferro {

namespace {

struct DecoratedMetrics {
    double textSize;
    int iconSize;
    int hPadding;
    int vPadding;
};

// Any size other than "sm" or "lg" gets the medium row. Values follow the field order of
// DecoratedMetrics, so a filled "lg" has a 22 px icon and 16 px of padding on both axes, an
// outlined one 14 px.
DecoratedMetrics decoratedMetrics(bool filled, const std::string &size, const FerroUITokens &t)
{
    if (size == "sm") {
        return filled ? DecoratedMetrics{t.fontSm, 16, 12, 10} : DecoratedMetrics{t.fontSm, 16, 10, 8};
    }
    if (size == "lg") {
        return filled ? DecoratedMetrics{t.fontLg, 22, 16, 16} : DecoratedMetrics{t.fontLg, 22, 14, 14};
    }
    return filled ? DecoratedMetrics{t.fontMd, 18, 14, 13} : DecoratedMetrics{t.fontMd, 18, 12, 11};
}

class DecoratedTextInput final : public NodeContent {
public:
    DecoratedTextInput(const FerroUINode &node, bool filled)
        : node_(&node), filled_(filled), field_(node), watch_([this] { apply(); })
    {
        column_ = gtk_box_new(GTK_ORIENTATION_VERTICAL, 4);
        // Takes over the floating reference, so the tree survives being removed from a parent; the
        // destructor gives this reference back.
        g_object_ref_sink(column_);
        gtk_widget_add_css_class(column_, filled ? "ferro-filled-text-input" : "ferro-outlined-text-input");
        label_ = gtk_label_new(nullptr);
        gtk_label_set_xalign(GTK_LABEL(label_), 0);
        fieldBox_ = gtk_box_new(GTK_ORIENTATION_HORIZONTAL, 8);
        gtk_widget_add_css_class(fieldBox_, "ferro-field-box");
        supporting_ = gtk_label_new(nullptr);
        gtk_label_set_xalign(GTK_LABEL(supporting_), 0);
        gtk_label_set_wrap(GTK_LABEL(supporting_), TRUE);
        leading_ = gtk_image_new();
        prefix_ = gtk_label_new(nullptr);
        suffix_ = gtk_label_new(nullptr);
        spinner_ = gtk_spinner_new();
        trailing_ = gtk_image_new();
        for (GtkWidget *w : {leading_, prefix_, field_.widget(), suffix_, spinner_, trailing_}) {
            gtk_box_append(GTK_BOX(fieldBox_), w);
        }
        for (GtkWidget *w : {label_, fieldBox_, supporting_}) {
            gtk_box_append(GTK_BOX(column_), w);
        }
        // The order must match the Css enum, which indexes this vector; it is not the on-screen
        // order, where the spinner precedes the trailing icon. A swap would put a "spinner { }"
        // rule on an image, where its selector matches nothing.
        for (GtkWidget *w : {label_, fieldBox_, supporting_, leading_, prefix_, suffix_, trailing_, spinner_}) {
            css_.push_back(std::make_unique<WidgetCss>(w));
        }
        apply();
    }
    ~DecoratedTextInput() override
    {
        // The CSS objects were built on these widgets, so they go before the reference that keeps
        // the widgets alive.
        css_.clear();
        g_object_unref(column_);
    }

    GtkWidget *widget() override { return column_; }
    bool fillsProposedWidth() const override { return true; }
    void update(const FerroUINode &node) override
    {
        // Kept as a bare pointer and read again on later theme or scheme changes, so the node must
        // live until the next update() or the end of this object.
        node_ = &node;
        apply();
    }
    void colorSchemeChanged(ColorScheme scheme) override
    {
        if (scheme != scheme_) {
            scheme_ = scheme;
            apply();
        }
    }

private:
    enum Css { labelCss, boxCss, supportingCss, leadingCss, prefixCss, suffixCss, trailingCss, spinnerCss };

    // Sets both outcomes of each flag on every pass, so nothing of an earlier error, loading or
    // disabled state lingers. It indexes css_, which must be filled before the first call.
    void apply()
    {
        const GenericProps &p = node_->props;
        const FerroUITokens &t = FerroUITheme::shared().resolve(scheme_);
        const DecoratedMetrics m = decoratedMetrics(filled_, p.getString("size", "md"), t);
        const bool error = p.getBool("is_error");
        const bool disabled = p.getBool("disabled");
        const bool readOnly = p.getBool("read_only");

        const Argb line = error ? t.destructive : t.outline;
        // Error outranks disabled: a field that is both keeps the destructive line at full
        // strength and 2 px wide.
        const double lineOpacity = !error && disabled ? 0.5 : 1.0;
        const int width = error ? 2 : 1;
        const Argb labelColour = error ? t.destructive : t.onSurfaceVariant;
        // Only the alpha byte is scaled, the colour bits stay: an opaque 0xFF gives 255 * 0.6 =
        // 153, so 0x99 in the top byte.
        const Argb typed = disabled ? Argb((t.onSurface & 0x00FFFFFFu) |
                                           (Argb(std::lround(((t.onSurface >> 24) & 0xFF) * 0.6)) << 24))
                                    : t.onSurface;
        const Argb tint = error ? t.destructive : t.primary;

        const auto small = [&](PangoWeight weight) {
            return cssFont(fuiScaledFont(t.fontSm, weight, FontDesign::standard, std::nullopt, false, scheme_));
        };
        setText(label_, p.getString("label"));
        css_[labelCss]->set("label { color: " + cssColor(labelColour) + "; " + small(PANGO_WEIGHT_MEDIUM) + " }");
        setText(supporting_, p.getString("supporting"));
        css_[supportingCss]->set("label { color: " + cssColor(labelColour) + "; " + small(PANGO_WEIGHT_NORMAL) + " }");

        const std::string side = "color: " + cssColor(t.onSurfaceVariant) + "; ";
        const std::string textFont = cssFont(
            fuiScaledFont(m.textSize, PANGO_WEIGHT_NORMAL, FontDesign::standard, std::nullopt, false, scheme_));
        setText(prefix_, p.getString("prefix"));
        css_[prefixCss]->set("label { " + side + textFont + " }");
        setText(suffix_, p.getString("suffix"));
        css_[suffixCss]->set("label { " + side + textFont + " }");
        setIcon(leading_, p.getString("leading_icon"), m.iconSize);
        css_[leadingCss]->set("image { " + side + " }");
        const bool loading = p.getBool("loading");
        gtk_widget_set_visible(spinner_, loading);
        gtk_spinner_set_spinning(GTK_SPINNER(spinner_), loading);
        css_[spinnerCss]->set("spinner { " + side + " }");
        // While loading, the empty name hides this image, which leaves the end of the box to the
        // spinner.
        setIcon(trailing_, loading ? std::string() : p.getString("trailing_icon"), m.iconSize);
        css_[trailingCss]->set("image { " + side + " }");

        const std::string pad = "padding: " + std::to_string(m.vPadding) + "px " + std::to_string(m.hPadding) + "px; ";
        if (filled_) {
            const std::string r = cssNumber(t.radiusMd) + "px";
            css_[boxCss]->set("box { background-color: " + cssColor(t.surfaceVariant) + "; border-radius: " + r + " " +
                              r + " 0 0; border-bottom: " + std::to_string(width) + "px solid " +
                              cssColor(line, lineOpacity) + "; " + pad + "}");
        } else {
            // A positive radius in the node's style wins; zero or no style falls back to the
            // theme's. The filled look does not read it.
            const double radius = node_->style && node_->style->borderRadius > 0 ? double(node_->style->borderRadius)
                                                                                 : t.radiusMd;
            css_[boxCss]->set("box { border: " + std::to_string(width) + "px solid " + cssColor(line, lineOpacity) +
                              "; border-radius: " + cssNumber(radius) + "px; " + pad + "}");
        }
        gtk_widget_set_opacity(fieldBox_, disabled ? 0.6 : 1.0);
        // Read-only blocks the pointer as disabled does, but keeps full opacity. Can-target
        // governs pointer events, not keyboard focus.
        gtk_widget_set_can_target(fieldBox_, !disabled && !readOnly);

        field_.update(*node_, m.textSize, typed, tint, scheme_);

        // The error message is always announced: as the hint, or as the
        // value when PHP gives a hint of its own.
        const std::string supporting = p.getString("supporting");
        // Supporting text counts as an error message only while is_error is set. With "Required"
        // and no a11y_hint, the hint is "Required" and the value empty; with an a11y_hint,
        // "Required" moves to the value.
        const std::string errorText = error && !supporting.empty() ? supporting : "";
        const std::string a11yLabel = p.getString("a11y_label");
        const std::string a11yHint = p.getString("a11y_hint");
        GtkWidget *target = field_.editable();
        applyA11yLabel(target, a11yLabel.empty() ? p.getString("label") : a11yLabel);
        applyA11yHint(target, a11yHint.empty() ? errorText : a11yHint);
        applyA11yValue(target, a11yHint.empty() ? "" : errorText);
        // Written in both cases so that the invalid state is withdrawn once the error is gone; -1
        // ends the argument list.
        gtk_accessible_update_state(GTK_ACCESSIBLE(target), GTK_ACCESSIBLE_STATE_INVALID,
                                    error ? GTK_ACCESSIBLE_INVALID_TRUE : GTK_ACCESSIBLE_INVALID_FALSE, -1);
    }

    // A hidden child takes no spacing in a GtkBox, so an empty text leaves no gap.
    static void setText(GtkWidget *label, const std::string &text)
    {
        gtk_label_set_text(GTK_LABEL(label), text.c_str());
        gtk_widget_set_visible(label, !text.empty());
    }

    static void setIcon(GtkWidget *image, const std::string &name, int size)
    {
        if (name.empty()) {
            gtk_widget_set_visible(image, FALSE);
            return;
        }
        setIconImage(GTK_IMAGE(image), name);
        gtk_image_set_pixel_size(GTK_IMAGE(image), size);
        gtk_widget_set_visible(image, TRUE);
    }

    const FerroUINode *node_;
    bool filled_;
    ColorScheme scheme_ = ColorScheme::light;
    TextField field_;
    GtkWidget *column_ = nullptr;
    GtkWidget *label_ = nullptr;
    GtkWidget *fieldBox_ = nullptr;
    GtkWidget *supporting_ = nullptr;
    GtkWidget *leading_ = nullptr;
    GtkWidget *prefix_ = nullptr;
    GtkWidget *suffix_ = nullptr;
    GtkWidget *spinner_ = nullptr;
    GtkWidget *trailing_ = nullptr;
    std::vector<std::unique_ptr<WidgetCss>> css_;
    // Declared last, so it is built after the other members and destroyed before them; its
    // callback runs apply(), which uses them.
    ThemeWatch watch_;
};

} // namespace

std::unique_ptr<NodeContent> makeFilledTextInputContent(const FerroUINode &node)
{
    return std::make_unique<DecoratedTextInput>(node, true);
}

std::unique_ptr<NodeContent> makeOutlinedTextInputContent(const FerroUINode &node)
{
    return std::make_unique<DecoratedTextInput>(node, false);
}

} // namespace ferro
