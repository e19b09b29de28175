#include "element_renderers.h"

#include "activity_indicator_renderer.h"
#include "badge_renderer.h"
#include "bare_text_input.h"
#include "button_group_renderer.h"
#include "bottom_sheet_renderer.h"
#include "date_picker_renderer.h"
#include "decorated_text_input.h"
#include "icon_renderer.h"
#include "button_renderer.h"
#include "chip_renderer.h"
#include "image_renderer.h"
#include "list_item_renderer.h"
#include "list_renderer.h"
#include "node_renderer.h"
#include "pressable_renderer.h"
#include "progress_bar_renderer.h"
#include "radio_group_renderer.h"
#include "scroll_renderers.h"
#include "select_renderer.h"
#include "shape_renderers.h"
#include "slider_renderer.h"
#include "stack_layout.h"
#include "tab_row_renderer.h"
#include "text_renderer.h"
#include "toggle_renderers.h"
#include "virtual_list_renderer.h"
#include "webview_renderer.h"

namespace ferro {

namespace {

void scrolling(NodeRendererRegistry &registry, const char *type, ScrollingKind kind)
{
    registry.registerRenderer(type, [kind](const FerroUINode &node) { return makeScrollingContent(kind, node); });
}

void shape(NodeRendererRegistry &registry, const char *type, ShapeKind kind)
{
    registry.registerRenderer(type, [kind](const FerroUINode &node) { return makeShapeContent(kind, node); });
}

} // namespace

// "column", "row" and "canvas" draw as the node widget's own flex container
// of their children (a row's direction is always row), so they need no
// routine here.
void registerElementRenderers()
{
    registerBuiltInRenderers();
    NodeRendererRegistry &registry = NodeRendererRegistry::shared();
    registry.registerRenderer("text", makeTextContent);
    registerContainerLayout("stack", ContainerLayout{stackSizeThatFits, stackPlace});
    scrolling(registry, "scroll_view", ScrollingKind::scrollView);
    scrolling(registry, "lazy_grid", ScrollingKind::grid);
    scrolling(registry, "carousel", ScrollingKind::carousel);
    scrolling(registry, "refreshable", ScrollingKind::refreshable);
    registry.registerRenderer("pressable", makePressableContent);
    shape(registry, "spacer", ShapeKind::spacer);
    shape(registry, "divider", ShapeKind::divider);
    shape(registry, "horizontal_divider", ShapeKind::divider);
    shape(registry, "rect", ShapeKind::rect);
    shape(registry, "circle", ShapeKind::circle);
    shape(registry, "line", ShapeKind::line);
    registry.registerRenderer("badge", makeBadgeContent);
    registry.registerRenderer("activity_indicator", makeActivityIndicatorContent);
    registry.registerRenderer("virtual_list", makeVirtualListContent);
    registry.registerRenderer("bottom_sheet", makeBottomSheetContent);
    registry.registerRenderer("image", makeImageContent);
    registry.registerRenderer("webview", makeWebviewContent);
    registry.registerRenderer("list", makeListContent);
    registry.registerRenderer("list_item", makeListItemContent);
    registry.registerRenderer("progress_bar", makeProgressBarContent);
    registry.registerRenderer("icon", makeIconContent);
    registry.registerRenderer("slider", makeSliderContent);
    registry.registerRenderer("select", makeSelectContent);
    registry.registerRenderer("button_group", makeButtonGroupContent);
    registry.registerRenderer("radio_group", makeRadioGroupContent);
    registry.registerRenderer("tab_row", makeTabRowContent);
    registry.registerRenderer("chip", makeChipContent);
    registry.registerRenderer("date_picker", makeDatePickerContent);
    registry.registerRenderer("button", makeButtonContent);
    registry.registerRenderer("toggle", makeToggleContent);
    registry.registerRenderer("checkbox", makeCheckboxContent);
    registry.registerRenderer("bare_text_input", makeBareTextInputContent);
    registry.registerRenderer("filled_text_input", makeFilledTextInputContent);
    registry.registerRenderer("outlined_text_input", makeOutlinedTextInputContent);
}

} // namespace ferro
