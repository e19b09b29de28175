// Small pieces the chrome's widgets share: the chrome's font as CSS, icon
// images by element icon name, the button that sends a press, and the bar
// content drawn again whole on every change. (A
// widget's own CSS and colours as CSS are the render layer's: widget_css.h,
// css_text.h.)
// Main thread only.
#pragma once

#include <gtk/gtk.h>

#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <string_view>

#include "control_look.h"
#include "node_widget.h"
#include "theme_tokens.h"

namespace ferro {

// The chrome's font declaration (cssFont): 'size' in pixels times the
// desktop's text scale, to whole pixels, the CSS weight, and the family when
// not empty.
std::string chromeFont(double size, int weight, std::string_view family = {});

// The scaled font's declaration for the chrome's texts: 'size' in pixels
// before the desktop's text scale, the weight, and 'fontName' when not
// empty, else the theme's family of 'scheme' (the system font for none).
std::string chromeScaledFont(double size, int weight, std::string_view fontName, ColorScheme scheme);

// A flat button holding 'child' that calls 'pressed' on click.
GtkWidget *chromeButton(GtkWidget *child, std::function<void()> pressed);

// A label with markup off and the given text.
GtkWidget *plainLabel(std::string_view text);

// The content of a bar at one edge of the screen (the top bar, the bottom
// navigation): a box across the proposed width, emptied and filled again
// from the node whenever the node, the colour scheme, the safe area at its
// edge or the shared theme (an empty "font_name" follows its family)
// changes. A bar is a handful of widgets, so drawing it again whole is
// cheaper than diffing it.
class RebuiltBarContent : public NodeContent {
public:
    enum class Edge { top, bottom };

    GtkWidget *widget() override { return bar_; }
    bool fillsProposedWidth() const override { return true; }
    void update(const FerroUINode &node) override;
    void colorSchemeChanged(ColorScheme scheme) override;
    void attached(NodeView &owner) override;

protected:
    // Takes a floating reference to 'bar', a GtkBox. The derived constructor calls
    // rebuild() once it can fill.
    RebuiltBarContent(const FerroUINode &node, GtkWidget *bar, Edge edge);
    ~RebuiltBarContent() override;

    void rebuild();
    // Fills the emptied bar from node_.
    virtual void fill() = 0;

    NodePtr node_;
    GtkWidget *bar_ = nullptr;
    ColorScheme scheme_ = ColorScheme::light;
    double safeInset_ = 0; // the safe area at the bar's edge

private:
    Edge edge_;
    ThemeWatch theme_;
};

} // namespace ferro
