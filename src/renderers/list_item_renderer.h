// "list_item": one row of a leading element (icon, avatar, monogram, image,
// checkbox or radio mark), up to three texts (overline, headline,
// supporting), a flexible space, and a trailing element (icon, text, icon
// button with or without a menu of its "top_bar_action" children,
// checkbox) or, in its place, a row of small badges. The marks show only
// what PHP published and send a checkbox change when tapped; "disabled"
// only dims the row. Pictures come through the shared image loader.
#pragma once

#include <gtk/gtk.h>

#include <memory>
#include <string>
#include <vector>

#include "node_renderer.h"

namespace ferro {

std::unique_ptr<NodeContent> makeListItemContent(const FerroUINode &node);

// For tests: the parts of a list item's content widget.
struct ListItemProbe {
    std::string leadingKind;  // the effective leading type drawn ("" for none)
    std::string trailingKind; // the effective trailing type drawn, or "badges"
    GtkWidget *leading = nullptr;
    GtkWidget *trailing = nullptr;                                             // the trailing element or the badge row
    GtkWidget *overline = nullptr, *headline = nullptr, *supporting = nullptr; // labels (null when left out)
    GtkWidget *leadingButton = nullptr;                                        // a tappable leading mark
    GtkWidget *trailingButton = nullptr; // a tappable trailing mark or icon button
    GtkWidget *menu = nullptr;           // the trailing menu's popover, once opened
    std::string monogram;                // the monogram's text
    std::vector<std::string> badgeIcons; // the badges' theme icon names
    std::vector<Argb> badgeColours;
    Argb leadingFill = 0;  // the circle behind a leading icon or monogram
    std::string markGlyph; // the symbol of a mark (leading or trailing)
    Argb markColour = 0;
    double opacity = 1;
};
ListItemProbe listItemProbe(GtkWidget *contentWidget);

} // namespace ferro
