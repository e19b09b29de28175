// The selection controls built from plain buttons: "button_group" (a
// segmented row of "options", reported by index), "radio_group" (its direct
// "radio" children, reported by value with the group's id), "tab_row" (a
// scrolling row of its "tab" children, reported by index) and "chip" (a
// capsule flipped by each tap). Every tap on an enabled item is reported,
// the selected item's too; values PHP publishes move them silently.
#pragma once

#include <memory>
#include <vector>

#include "node_renderer.h"

namespace ferro {

std::unique_ptr<NodeContent> makeButtonGroupContent(const FerroUINode &node);
std::unique_ptr<NodeContent> makeRadioGroupContent(const FerroUINode &node);
std::unique_ptr<NodeContent> makeTabRowContent(const FerroUINode &node);
std::unique_ptr<NodeContent> makeChipContent(const FerroUINode &node);

// The item buttons of a control's content widget (segments, radios, tabs;
// the chip's one button), in order.
std::vector<GtkWidget *> choiceButtonsOf(GtkWidget *contentWidget);

// The accessible label a tab gets: its own "a11y_label"; none when it has
// a visible "label"; else its icon name with "_" and "-" read as spaces.
std::string tabA11yLabel(const FerroUINode &tab);

} // namespace ferro
