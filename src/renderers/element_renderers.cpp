/*
 * Maps an element type's name to the routine that builds its content. elementRendererRoutine()
 * looks the name up in a table made on first use; the scrolling and shape entries share one maker
 * each and differ by the kind bound into them. Layouts go the other way:
 * registerElementContainerLayouts() pushes the "stack" layout into a registry, and that type has
 * no entry in the table.
 */
#include "element_renderers.h"

#include <map>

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

// The kind is captured by value because the closure is stored in the table and outlives this call.
NodeRendererRoutine scrolling(ScrollingKind kind)
{
    return [kind](const FerroUINode &node) { return makeScrollingContent(kind, node); };
}

NodeRendererRoutine shape(ShapeKind kind)
{
    return [kind](const FerroUINode &node) { return makeShapeContent(kind, node); };
}

const std::map<std::string_view, NodeRendererRoutine> &routines()
{
    // Built once and never deleted, so lookups still work during static destruction at exit. The
    // keys are views into string literals, which live as long as the program. The map sorts by
    // key, so the order written here has no effect, and a repeated name would silently keep only
    // one of its routines.
    static const auto *table = new std::map<std::string_view, NodeRendererRoutine>{
        {"text", makeTextContent},
        {"scroll_view", scrolling(ScrollingKind::scrollView)},
        {"lazy_grid", scrolling(ScrollingKind::grid)},
        {"carousel", scrolling(ScrollingKind::carousel)},
        {"refreshable", scrolling(ScrollingKind::refreshable)},
        {"pressable", makePressableContent},
        {"spacer", shape(ShapeKind::spacer)},
        {"divider", shape(ShapeKind::divider)},
        {"horizontal_divider", shape(ShapeKind::divider)},
        {"rect", shape(ShapeKind::rect)},
        {"circle", shape(ShapeKind::circle)},
        {"line", shape(ShapeKind::line)},
        {"badge", makeBadgeContent},
        {"activity_indicator", makeActivityIndicatorContent},
        {"virtual_list", makeVirtualListContent},
        {"bottom_sheet", makeBottomSheetContent},
        {"image", makeImageContent},
        {"webview", makeWebviewContent},
        {"list", makeListContent},
        {"list_item", makeListItemContent},
        {"progress_bar", makeProgressBarContent},
        {"icon", makeIconContent},
        {"slider", makeSliderContent},
        {"select", makeSelectContent},
        {"button_group", makeButtonGroupContent},
        {"radio_group", makeRadioGroupContent},
        {"tab_row", makeTabRowContent},
        {"chip", makeChipContent},
        {"date_picker", makeDatePickerContent},
        {"button", makeButtonContent},
        {"toggle", makeToggleContent},
        {"checkbox", makeCheckboxContent},
        {"bare_text_input", makeBareTextInputContent},
        {"filled_text_input", makeFilledTextInputContent},
        {"outlined_text_input", makeOutlinedTextInputContent},
    };
    return *table;
}

} // namespace

// The match is exact and case-sensitive: "divider" and "horizontal_divider" give the same shape,
// while "Divider" or "stack" gives none. The caller gets a copy of the routine, not a reference
// into the table.
std::optional<NodeRendererRoutine> elementRendererRoutine(std::string_view type)
{
    const auto &table = routines();
    auto it = table.find(type);
    if (it == table.end()) {
        return std::nullopt;
    }
    return it->second;
}

void registerElementContainerLayouts()
{
    // A "stack" lays its children over each other rather than in a line.
    registerContainerLayout("stack", ContainerLayout{stackSizeThatFits, stackPlace});
}

} // namespace ferro
