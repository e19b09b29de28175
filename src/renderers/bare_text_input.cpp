/*
 * Shows a text field whose text size, colours and accessibility texts are all worked out in
 * apply(). Construction, node updates, scheme changes and the theme watch each run it in full, so
 * no part of the look is updated separately.
 */
#include "bare_text_input.h"

#include <cmath>

#include "accessibility.h"
#include "control_look.h"
#include "text_field.h"

namespace ferro {

namespace {

double textSizeFor(const std::string &size, const FerroUITokens &t)
{
    return size == "sm" ? t.fontSm : size == "lg" ? t.fontLg : t.fontMd;
}
class BareTextInput final : public NodeContent {
public:
    // Members are built in declaration order, so field_ exists before watch_ and is still there
    // while watch_ is destroyed.
    explicit BareTextInput(const FerroUINode &node) : node_(&node), field_(node), watch_([this] { apply(); })
    {
        apply();
    }

    GtkWidget *widget() override { return field_.widget(); }
    bool fillsProposedWidth() const override { return true; }
    void update(const FerroUINode &node) override
    {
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
    void apply()
    {
        const GenericProps &p = node_->props;
        const FerroUITokens &t = FerroUITheme::shared().resolve(scheme_);
        const bool disabled = p.getBool("disabled");
        // The dark colour counts only in the dark scheme; without it the plain colour is used,
        // then the theme's onSurface.
        const Argb dark = scheme_ == ColorScheme::dark ? Argb(p.getColor("dark_color", 0)) : 0;
        const Argb light = Argb(p.getColor("color", 0));
        const bool custom = dark != 0 || light != 0;
        const Argb content = dark != 0 ? dark : light != 0 ? light : t.onSurface;
        // An error overrides even a custom colour, but only for the tint; the text keeps its own.
        const Argb tint = p.getBool("is_error") ? t.destructive : custom ? content : t.primary;
        // Scales the alpha byte alone: 0xFF is 255, times 0.6 is 153 or 0x99, so 0xFF102030
        // becomes 0x99102030.
        const Argb shown = disabled ? Argb((content & 0x00FFFFFFu) |
                                           (Argb(std::lround(((content >> 24) & 0xFF) * 0.6)) << 24))
                                    : content;
        field_.update(*node_, textSizeFor(p.getString("size", "md"), t), shown, tint, scheme_);
        gtk_widget_set_opacity(field_.widget(), disabled ? 0.6 : 1.0);
        // Read-only input ignores the pointer as disabled input does, but keeps its full colour
        // and opacity.
        gtk_widget_set_can_target(field_.widget(), !disabled && !p.getBool("read_only"));
        applyA11yLabel(field_.editable(), p.getString("a11y_label"));
        applyA11yHint(field_.editable(), p.getString("a11y_hint"));
    }

    const FerroUINode *node_;
    ColorScheme scheme_ = ColorScheme::light;
    TextField field_;
    ThemeWatch watch_;
};

} // namespace

std::unique_ptr<NodeContent> makeBareTextInputContent(const FerroUINode &node)
{
    return std::make_unique<BareTextInput>(node);
}

} // namespace ferro
