// The vocabulary of element types: every type name a published tree may use,
// with the renderer that draws it, in registration order. The widget layer
// registers a factory per entry; a type without a registered renderer is
// drawn as a flex container of its children.
#pragma once

#include <array>
#include <string_view>

namespace ferro {

struct ElementType {
    std::string_view name;
    std::string_view renderer;
    // Draws nothing and takes no space; a parent or a root host reads the
    // node instead (a tab of a tab row, a radio of a radio group).
    bool drawsNothing = false;
};

// Registered first, by the bridge's start-up. A root of the first two types
// is drawn by the tree renderer's own root renderers; "bottom_bar" is placed
// by them.
inline constexpr std::array<ElementType, 3> kRootElementTypes{{
    {"ferro_root_stack", "FerroRootStackRenderer", false},
    {"ferro_root_tabs", "FerroRootTabsRenderer", false},
    {"bottom_bar", "EmptyView", true},
}};

// Then the element renderers, in this order. "divider" and
// "horizontal_divider" share one renderer.
inline constexpr std::array<ElementType, 54> kPluginElementTypes{{
    {"text", "FerroUITextRenderer", false},
    {"image", "FerroUIImageRenderer", false},
    {"column", "FerroUIColumnRenderer", false},
    {"row", "FerroUIRowRenderer", false},
    {"stack", "FerroUIStackRenderer", false},
    {"scroll_view", "FerroUIScrollViewRenderer", false},
    {"lazy_grid", "FerroUILazyGridRenderer", false},
    {"gesture_area", "FerroUIGestureAreaRenderer", false},
    {"refreshable", "FerroUIRefreshableRenderer", false},
    {"pressable", "FerroUIPressableRenderer", false},
    {"canvas", "FerroUICanvasRenderer", false},
    {"spacer", "FerroUISpacerRenderer", false},
    {"divider", "FerroUIDividerRenderer", false},
    {"rect", "FerroUIRectRenderer", false},
    {"circle", "FerroUICircleRenderer", false},
    {"line", "FerroUILineRenderer", false},
    {"top_bar", "FerroUITopBarRenderer", false},
    {"top_bar_action", "FerroUIEmptyRenderer", true},
    {"bottom_nav", "FerroUIBottomNavRenderer", false},
    {"bottom_nav_item", "FerroUIEmptyRenderer", true},
    {"side_nav", "FerroUISideNavRenderer", false},
    {"side_nav_item", "FerroUIEmptyRenderer", true},
    {"side_nav_group", "FerroUIEmptyRenderer", true},
    {"side_nav_header", "FerroUIEmptyRenderer", true},
    {"horizontal_divider", "FerroUIDividerRenderer", false},
    {"list", "FerroUIListRenderer", false},
    {"virtual_list", "FerroUIVirtualListRenderer", false},
    {"modal", "FerroUIModalRenderer", false},
    {"button", "FerroUIButtonRenderer", false},
    {"progress_bar", "FerroUIProgressBarRenderer", false},
    {"activity_indicator", "FerroUIActivityIndicatorRenderer", false},
    {"icon", "FerroUIIconRenderer", false},
    {"outlined_text_input", "FerroUIOutlinedTextInputRenderer", false},
    {"bare_text_input", "FerroUIBareTextInputRenderer", false},
    {"filled_text_input", "FerroUIFilledTextInputRenderer", false},
    {"toggle", "FerroUIToggleRenderer", false},
    {"checkbox", "FerroUICheckboxRenderer", false},
    {"slider", "FerroUISliderRenderer", false},
    {"select", "FerroUISelectRenderer", false},
    {"date_picker", "FerroUIDatePickerRenderer", false},
    {"radio_group", "FerroUIRadioGroupRenderer", false},
    {"radio", "FerroUIEmptyRenderer", true},
    {"badge", "FerroUIBadgeRenderer", false},
    {"chip", "FerroUIChipRenderer", false},
    {"list_item", "FerroUIListItemRenderer", false},
    {"list_section", "FerroUIEmptyRenderer", true},
    {"tab_row", "FerroUITabRowRenderer", false},
    {"tab", "FerroUIEmptyRenderer", true},
    {"bottom_sheet", "FerroUIBottomSheetRenderer", false},
    {"button_group", "FerroUIButtonGroupRenderer", false},
    {"carousel", "FerroUICarouselRenderer", false},
    {"ferro_drawer", "FerroUIEmptyRenderer", true},
    {"floating_overlay", "FerroUIEmptyRenderer", true},
    {"webview", "FerroUIWebviewRenderer", false},
}};

// The entry for a type name (exact, case-sensitive), or null.
const ElementType *findElementType(std::string_view name);

} // namespace ferro
