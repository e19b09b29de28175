#include "list_renderer.h"

#include <gtk/gtk.h>

#include <algorithm>
#include <cmath>
#include <functional>
#include <set>
#include <string>
#include <unordered_map>
#include <unordered_set>
#include <vector>

#include "action_menu.h"
#include "child_host.h"
#include "content_box.h"
#include "display_css.h"
#include "easing.h"
#include "element_bridge.h"
#include "label_style.h"
#include "list_cell.h"
#include "list_rows.h"
#include "node_widget.h"
#include "pull_to_refresh.h"
#include "scaled_font.h"
#include "shape_renderers.h"
#include "symbol_icons.h"
#include "icon_image.h"

namespace ferro {
class ListContent;
struct SwipeState;
} // namespace ferro

// ---- the model: one item per line, named by its key ------------------------

G_DECLARE_FINAL_TYPE(FerroListLine, ferro_list_line, FERRO, LIST_LINE, GObject)
struct _FerroListLine {
    GObject parent_instance;
    guint64 key;
};
G_DEFINE_TYPE(FerroListLine, ferro_list_line, G_TYPE_OBJECT)
static void ferro_list_line_class_init(FerroListLineClass *) {}
static void ferro_list_line_init(FerroListLine *) {}

G_DECLARE_FINAL_TYPE(FerroListLines, ferro_list_lines, FERRO, LIST_LINES, GObject)
struct _FerroListLines {
    GObject parent_instance;
    std::vector<uint64_t> *keys;
};
static GType listLinesItemType(GListModel *) { return ferro_list_line_get_type(); }
static guint listLinesCount(GListModel *model) { return guint(FERRO_LIST_LINES(model)->keys->size()); }
static gpointer listLinesItem(GListModel *model, guint position)
{
    const std::vector<uint64_t> &keys = *FERRO_LIST_LINES(model)->keys;
    if (position >= keys.size()) {
        return nullptr;
    }
    auto *line = FERRO_LIST_LINE(g_object_new(ferro_list_line_get_type(), nullptr));
    line->key = keys[position];
    return line;
}
static void ferro_list_lines_model_init(GListModelInterface *iface)
{
    iface->get_item_type = listLinesItemType;
    iface->get_n_items = listLinesCount;
    iface->get_item = listLinesItem;
}
G_DEFINE_TYPE_WITH_CODE(FerroListLines, ferro_list_lines, G_TYPE_OBJECT,
                        G_IMPLEMENT_INTERFACE(G_TYPE_LIST_MODEL, ferro_list_lines_model_init))
static void ferro_list_lines_finalize(GObject *object)
{
    delete FERRO_LIST_LINES(object)->keys;
    G_OBJECT_CLASS(ferro_list_lines_parent_class)->finalize(object);
}
static void ferro_list_lines_class_init(FerroListLinesClass *klass)
{
    G_OBJECT_CLASS(klass)->finalize = ferro_list_lines_finalize;
}
static void ferro_list_lines_init(FerroListLines *self) { self->keys = new std::vector<uint64_t>(); }

// ---- the swipe wrapper of a row --------------------------------------------

G_DECLARE_FINAL_TYPE(FerroSwipeRow, ferro_swipe_row, FERRO, SWIPE_ROW, GtkWidget)
struct _FerroSwipeRow {
    GtkWidget parent_instance;
    ferro::SwipeState *state;
};
G_DEFINE_TYPE(FerroSwipeRow, ferro_swipe_row, GTK_TYPE_WIDGET)

namespace ferro {

namespace {

constexpr const char *kContentKey = "ferro-list-content";
constexpr double kSwipeAnimSeconds = 0.2;
constexpr unsigned kFullSwipeHoldMs = 400;
constexpr double kActionMinWidth = 74;
constexpr double kCardInset = 16;
constexpr double kCardRadius = 10;

constexpr Argb kDefaultActionColour = 0xFF8E8E93; // the platform's grey
Argb cardColour(ColorScheme s) { return s == ColorScheme::dark ? 0xFF1C1C1E : 0xFFFFFFFF; }
Argb plainRowColour(ColorScheme s) { return s == ColorScheme::dark ? 0xFF000000 : 0xFFFFFFFF; }
Argb secondaryText(ColorScheme s) { return s == ColorScheme::dark ? 0x99EBEBF5 : 0x993C3C43; }

void addListStyle()
{
    static bool added = false;
    addDisplayCss(added,
                  "listview.ferro-list { background: none; }"
                  "listview.ferro-list > row { padding: 0; margin: 0; min-height: 0;"
                  " border: none; background: none; box-shadow: none; outline: none; }"
                  "button.ferro-swipe-action { color: #ffffff; background: none; border: none;"
                  " box-shadow: none; border-radius: 0; padding: 0 12px; min-height: 0; }"
                  "box.ferro-list.grouped { background-color: #f2f2f7; }"
                  "box.ferro-list.grouped.dark { background-color: #000000; }",
                  GTK_STYLE_PROVIDER_PRIORITY_APPLICATION);
}

// A platform symbol, used as given (no icon-name table), at 'size'; null
// when we have no icon for it.
GtkWidget *symbolImage(const std::string &symbol, int size)
{
    const std::optional<std::string_view> icon = themeIconForSymbol(symbol);
    if (!icon) {
        return nullptr;
    }
    const std::string name(*icon);
    if (!gtk_icon_theme_has_icon(ferroIconTheme(), name.c_str())) {
        return nullptr;
    }
    GtkWidget *image = gtk_image_new_from_icon_name(name.c_str());
    gtk_image_set_pixel_size(GTK_IMAGE(image), size);
    return image;
}

void appendColour(GtkSnapshot *snapshot, Argb argb, const graphene_rect_t &r)
{
    const GdkRGBA c = rgbaOf(argb);
    gtk_snapshot_append_color(snapshot, &c, &r);
}

} // namespace

// ---- swipe row state and behaviour -----------------------------------------

struct SwipeState {
    GtkWidget *self = nullptr;
    GtkWidget *row = nullptr; // the row's node widget (the list's cache holds it)
    uint32_t rowId = 0;
    std::vector<SwipeActionSpec> leading;
    TrailingSide trailing;
    std::vector<GtkWidget *> leadingButtons, trailingButtons;
    bool separator = false;
    ColorScheme scheme = ColorScheme::light;
    bool grouped = false;

    double offset = 0;
    double dragFrom = 0;
    DragAxis axis = DragAxis::undecided;
    bool dragging = false;
    bool scrolling = false;

    guint tick = 0;
    double animFrom = 0, animTo = 0;
    gint64 animStart = -1;
    bool fullSwipeHold = false;
    guint holdTimer = 0;

    GtkWidget *popover = nullptr;
    GtkGesture *drag = nullptr;
    // The list's hooks: a row opened (others close) or closed again.
    std::function<void(GtkWidget *, bool open)> openChanged;
};

namespace {

SwipeState &swipeOf(GtkWidget *w) { return *FERRO_SWIPE_ROW(w)->state; }

double naturalWidth(GtkWidget *button)
{
    int natural = 0;
    gtk_widget_measure(button, GTK_ORIENTATION_HORIZONTAL, -1, nullptr, &natural, nullptr, nullptr);
    return std::max(kActionMinWidth, double(natural));
}

double stripWidth(const std::vector<GtkWidget *> &buttons)
{
    double total = 0;
    for (GtkWidget *b : buttons) {
        total += naturalWidth(b);
    }
    return total;
}

SwipeLimits limitsOf(SwipeState &s)
{
    return SwipeLimits{stripWidth(s.leadingButtons), stripWidth(s.trailingButtons),
                       double(gtk_widget_get_width(s.self)), s.trailing.fullSwipe};
}

void setOffset(SwipeState &s, double offset)
{
    if (offset == s.offset) {
        return;
    }
    const bool wasOpen = s.offset != 0;
    s.offset = offset;
    gtk_widget_queue_allocate(s.self);
    gtk_widget_queue_draw(s.self);
    if (s.openChanged && wasOpen != (offset != 0)) {
        s.openChanged(s.self, offset != 0);
    }
}

void stopAnimation(SwipeState &s)
{
    if (s.tick) {
        gtk_widget_remove_tick_callback(s.self, s.tick);
        s.tick = 0;
    }
    if (s.holdTimer) {
        g_source_remove(s.holdTimer);
        s.holdTimer = 0;
    }
    s.fullSwipeHold = false;
}

gboolean swipeTick(GtkWidget *, GdkFrameClock *clock, gpointer data);

void animateTo(SwipeState &s, double target, bool holdAfter = false)
{
    stopAnimation(s);
    s.animFrom = s.offset;
    s.animTo = target;
    s.animStart = -1;
    s.fullSwipeHold = holdAfter;
    if (!gtk_widget_get_mapped(s.self)) {
        setOffset(s, target);
        return;
    }
    s.tick = gtk_widget_add_tick_callback(s.self, swipeTick, &s, nullptr);
}

gboolean holdEnded(gpointer data)
{
    auto &s = *static_cast<SwipeState *>(data);
    s.holdTimer = 0;
    animateTo(s, 0);
    return G_SOURCE_REMOVE;
}

gboolean swipeTick(GtkWidget *, GdkFrameClock *clock, gpointer data)
{
    auto &s = *static_cast<SwipeState *>(data);
    const gint64 now = gdk_frame_clock_get_frame_time(clock);
    if (s.animStart < 0) {
        s.animStart = now;
    }
    const double t = std::clamp(double(now - s.animStart) / (kSwipeAnimSeconds * 1e6), 0.0, 1.0);
    setOffset(s, tween(s.animFrom, s.animTo, t, Curve::CubicOut));
    if (t < 1) {
        return G_SOURCE_CONTINUE;
    }
    s.tick = 0;
    if (s.fullSwipeHold) {
        // Out of sight while PHP removes the row; back if it stays.
        s.fullSwipeHold = false;
        s.holdTimer = g_timeout_add(kFullSwipeHoldMs, holdEnded, &s);
    }
    return G_SOURCE_REMOVE;
}

void closeRow(SwipeState &s, bool animated)
{
    if (animated) {
        animateTo(s, 0);
    } else {
        stopAnimation(s);
        setOffset(s, 0);
    }
}

void runAction(const SwipeActionSpec &spec, uint32_t rowId)
{
    if (std::optional<uint32_t> cb = spec.callback()) {
        FerroElementBridge::sendPressEvent(*cb, rowId);
    }
}

// The settled place after a drag or a touchpad swipe.
void settle(SwipeState &s)
{
    const SwipeLimits limits = limitsOf(s);
    const SwipeOutcome outcome = settleSwipe(s.offset, limits);
    if (outcome == SwipeOutcome::fullSwipe && !s.trailing.actions.empty()) {
        animateTo(s, restingOffset(outcome, limits), true);
        runAction(s.trailing.actions.front(), s.rowId);
        return;
    }
    animateTo(s, restingOffset(outcome, limits));
}

void onActionClicked(GtkButton *button, gpointer data)
{
    auto &s = *static_cast<SwipeState *>(data);
    const auto side = GPOINTER_TO_INT(g_object_get_data(G_OBJECT(button), "ferro-side"));
    const auto index = GPOINTER_TO_UINT(g_object_get_data(G_OBJECT(button), "ferro-index"));
    const std::vector<SwipeActionSpec> &actions = side == 0 ? s.leading : s.trailing.actions;
    if (index < actions.size()) {
        const SwipeActionSpec spec = actions[index];
        closeRow(s, true);
        runAction(spec, s.rowId);
    }
}

GtkWidget *actionButton(SwipeState &s, const SwipeActionSpec &spec, int side, std::size_t index)
{
    GtkWidget *button = gtk_button_new();
    gtk_widget_add_css_class(button, "ferro-swipe-action");
    gtk_widget_set_focusable(button, FALSE);
    GtkWidget *box = gtk_box_new(GTK_ORIENTATION_VERTICAL, 2);
    gtk_widget_set_valign(box, GTK_ALIGN_CENTER);
    if (!spec.icon.empty()) {
        if (GtkWidget *image = symbolImage(spec.icon, 18)) {
            gtk_box_append(GTK_BOX(box), image);
        }
    }
    GtkWidget *label = gtk_label_new(spec.title().c_str());
    gtk_box_append(GTK_BOX(box), label);
    gtk_button_set_child(GTK_BUTTON(button), box);
    g_object_set_data(G_OBJECT(button), "ferro-side", GINT_TO_POINTER(side));
    g_object_set_data(G_OBJECT(button), "ferro-index", GUINT_TO_POINTER(guint(index)));
    g_signal_connect(button, "clicked", G_CALLBACK(onActionClicked), &s);
    gtk_accessible_update_property(GTK_ACCESSIBLE(button), GTK_ACCESSIBLE_PROPERTY_LABEL, spec.title().c_str(), -1);
    gtk_widget_set_parent(button, s.self);
    gtk_widget_set_child_visible(button, FALSE);
    return button;
}

Argb actionColour(const SwipeActionSpec &spec, ColorScheme scheme)
{
    if (spec.destructive()) {
        return destructiveRed(scheme);
    }
    return colorFromHex(spec.tint).value_or(kDefaultActionColour);
}

void dropButtons(std::vector<GtkWidget *> &buttons)
{
    for (GtkWidget *b : buttons) {
        gtk_widget_unparent(b);
    }
    buttons.clear();
}

void openPopover(SwipeState &s, double x, double y, bool atPointer)
{
    if (s.leading.empty() && s.trailing.actions.empty()) {
        return;
    }
    installActionMenuStyle();
    if (!s.popover) {
        s.popover = gtk_popover_new();
        gtk_widget_add_css_class(s.popover, "menu");
        gtk_popover_set_has_arrow(GTK_POPOVER(s.popover), FALSE);
        gtk_widget_set_parent(s.popover, s.self);
    }
    GtkWidget *list = gtk_box_new(GTK_ORIENTATION_VERTICAL, 0);
    const uint32_t rowId = s.rowId;
    auto add = [&](const SwipeActionSpec &spec) {
        GtkWidget *icon = spec.icon.empty() ? nullptr : symbolImage(spec.icon, 16);
        gtk_box_append(GTK_BOX(list), actionMenuButton(spec.title(), icon, spec.destructive(),
                                                       [spec, rowId] { runAction(spec, rowId); }));
    };
    for (const SwipeActionSpec &spec : s.leading) {
        add(spec);
    }
    for (const SwipeActionSpec &spec : s.trailing.actions) {
        add(spec);
    }
    gtk_popover_set_child(GTK_POPOVER(s.popover), list);
    if (atPointer) {
        const GdkRectangle at{int(x), int(y), 1, 1};
        gtk_popover_set_pointing_to(GTK_POPOVER(s.popover), &at);
    } else {
        gtk_popover_set_pointing_to(GTK_POPOVER(s.popover), nullptr);
    }
    gtk_popover_popup(GTK_POPOVER(s.popover));
}

void onDragBegin(GtkGestureDrag *, double, double, gpointer data)
{
    auto &s = *static_cast<SwipeState *>(data);
    s.axis = DragAxis::undecided;
    s.dragFrom = s.offset;
    s.dragging = false;
}

void onDragUpdate(GtkGestureDrag *gesture, double dx, double dy, gpointer data)
{
    auto &s = *static_cast<SwipeState *>(data);
    if (s.axis == DragAxis::undecided) {
        s.axis = dragAxis(dx, dy);
        if (s.axis == DragAxis::vertical) {
            // The list scrolls; this drag is not ours.
            gtk_gesture_set_state(GTK_GESTURE(gesture), GTK_EVENT_SEQUENCE_DENIED);
            return;
        }
        if (s.axis == DragAxis::undecided) {
            return;
        }
        // Sideways: ours, so the row's own press does not fire.
        gtk_gesture_set_state(GTK_GESTURE(gesture), GTK_EVENT_SEQUENCE_CLAIMED);
        stopAnimation(s);
        s.dragging = true;
    }
    if (s.dragging) {
        setOffset(s, clampSwipeOffset(s.dragFrom + dx, limitsOf(s)));
    }
}

void onDragEnd(GtkGestureDrag *, double, double, gpointer data)
{
    auto &s = *static_cast<SwipeState *>(data);
    if (s.dragging) {
        s.dragging = false;
        settle(s);
    }
    s.axis = DragAxis::undecided;
}

void onDragCancel(GtkGesture *, GdkEventSequence *, gpointer data)
{
    auto &s = *static_cast<SwipeState *>(data);
    if (s.dragging) {
        s.dragging = false;
        settle(s);
    }
}

// Two-finger sideways scrolling on a touchpad moves the row as a drag does;
// a mouse wheel's sideways clicks do not.
gboolean onSwipeScroll(GtkEventControllerScroll *controller, double dx, double dy, gpointer data)
{
    auto &s = *static_cast<SwipeState *>(data);
    if (gtk_event_controller_scroll_get_unit(controller) != GDK_SCROLL_UNIT_SURFACE) {
        return FALSE;
    }
    if (!s.scrolling) {
        if (std::abs(dx) <= std::abs(dy)) {
            return FALSE;
        }
        s.scrolling = true;
        stopAnimation(s);
    }
    setOffset(s, clampSwipeOffset(s.offset - dx, limitsOf(s)));
    return TRUE;
}

void onSwipeScrollEnd(GtkEventControllerScroll *, gpointer data)
{
    auto &s = *static_cast<SwipeState *>(data);
    if (s.scrolling) {
        s.scrolling = false;
        settle(s);
    }
}

void onSecondaryPress(GtkGestureClick *gesture, int, double x, double y, gpointer data)
{
    gtk_gesture_set_state(GTK_GESTURE(gesture), GTK_EVENT_SEQUENCE_CLAIMED);
    openPopover(*static_cast<SwipeState *>(data), x, y, true);
}

} // namespace

} // namespace ferro

// ---- swipe row vfuncs ------------------------------------------------------

static void swipeMeasure(GtkWidget *widget, GtkOrientation orientation, int forSize, int *minimum, int *natural,
                         int *minBaseline, int *natBaseline)
{
    ferro::SwipeState &s = ferro::swipeOf(widget);
    *minBaseline = *natBaseline = -1;
    *minimum = *natural = 0;
    if (orientation == GTK_ORIENTATION_HORIZONTAL || !s.row) {
        return;
    }
    if (ferro::NodeView *view = ferro::nodeViewOf(s.row)) {
        ferro::Proposal proposal;
        proposal.width = forSize > 0 ? std::optional<double>(forSize) : std::nullopt;
        *minimum = *natural = std::max(1, int(std::ceil(view->sizeThatFits(proposal).height)));
    }
}

static void swipeAllocate(GtkWidget *widget, int width, int height, int)
{
    ferro::SwipeState &s = ferro::swipeOf(widget);
    if (s.row) {
        const graphene_point_t at = GRAPHENE_POINT_INIT(float(std::round(s.offset)), 0);
        gtk_widget_allocate(s.row, width, height, -1, gsk_transform_translate(nullptr, &at));
    }
    // Revealed actions share the uncovered strip by their natural widths;
    // the first of a side sits at the outer edge.
    auto place = [&](std::vector<GtkWidget *> &buttons, double revealed, bool trailing) {
        const double total = ferro::stripWidth(buttons);
        double edge = trailing ? width : 0;
        for (GtkWidget *b : buttons) {
            const bool shown = revealed > 0 && total > 0;
            gtk_widget_set_child_visible(b, shown);
            if (!shown) {
                continue;
            }
            const double natural = ferro::naturalWidth(b);
            const double share = natural * revealed / total;
            const int w = int(std::ceil(std::max(share, natural)));
            const double x = trailing ? edge - share : edge;
            // Wider than its share, a button reaches under the row content.
            const double left = trailing ? x : x + share - w;
            const graphene_point_t at = GRAPHENE_POINT_INIT(float(std::round(left)), 0);
            gtk_widget_allocate(b, w, height, -1, gsk_transform_translate(nullptr, &at));
            edge = trailing ? x : x + share;
        }
    };
    place(s.leadingButtons, std::max(0.0, s.offset), false);
    place(s.trailingButtons, std::max(0.0, -s.offset), true);
    if (s.popover) {
        gtk_popover_present(GTK_POPOVER(s.popover));
    }
}

static void swipeSnapshot(GtkWidget *widget, GtkSnapshot *snapshot)
{
    ferro::SwipeState &s = ferro::swipeOf(widget);
    const float w = float(gtk_widget_get_width(widget)), h = float(gtk_widget_get_height(widget));
    if (s.offset != 0) {
        auto draw = [&](const std::vector<GtkWidget *> &buttons, const std::vector<ferro::SwipeActionSpec> &specs) {
            for (std::size_t i = 0; i < buttons.size() && i < specs.size(); ++i) {
                graphene_rect_t r;
                if (!gtk_widget_get_child_visible(buttons[i]) || !gtk_widget_compute_bounds(buttons[i], widget, &r)) {
                    continue;
                }
                ferro::appendColour(snapshot, ferro::actionColour(specs[i], s.scheme), r);
                gtk_widget_snapshot_child(widget, buttons[i], snapshot);
            }
        };
        draw(s.leadingButtons, s.leading);
        draw(s.trailingButtons, s.trailing.actions);
        // The row covers what it has not uncovered.
        const ferro::Argb bg = s.grouped ? ferro::cardColour(s.scheme) : ferro::plainRowColour(s.scheme);
        ferro::appendColour(snapshot, bg, GRAPHENE_RECT_INIT(float(std::round(s.offset)), 0, w, h));
    }
    if (s.row) {
        gtk_widget_snapshot_child(widget, s.row, snapshot);
    }
    if (s.separator && h > 1) {
        const float inset = 16;
        ferro::appendColour(
            snapshot, ferro::separatorColor(s.scheme),
            GRAPHENE_RECT_INIT(inset + float(std::round(s.offset)), h - 1, std::max(0.f, w - inset), 1));
    }
}

static void swipeDispose(GObject *object)
{
    ferro::SwipeState &s = *FERRO_SWIPE_ROW(object)->state;
    // Nothing the row started outlives it.
    ferro::stopAnimation(s);
    s.openChanged = nullptr;
    if (s.drag) {
        g_signal_handlers_disconnect_by_data(s.drag, &s);
        s.drag = nullptr;
    }
    if (s.popover) {
        gtk_widget_unparent(s.popover);
        s.popover = nullptr;
    }
    ferro::dropButtons(s.leadingButtons);
    ferro::dropButtons(s.trailingButtons);
    if (s.row) {
        gtk_widget_unparent(s.row);
        s.row = nullptr;
    }
    G_OBJECT_CLASS(ferro_swipe_row_parent_class)->dispose(object);
}

static void swipeFinalize(GObject *object)
{
    delete FERRO_SWIPE_ROW(object)->state;
    G_OBJECT_CLASS(ferro_swipe_row_parent_class)->finalize(object);
}

static void ferro_swipe_row_class_init(FerroSwipeRowClass *klass)
{
    G_OBJECT_CLASS(klass)->dispose = swipeDispose;
    G_OBJECT_CLASS(klass)->finalize = swipeFinalize;
    GtkWidgetClass *w = GTK_WIDGET_CLASS(klass);
    w->measure = swipeMeasure;
    w->size_allocate = swipeAllocate;
    w->snapshot = swipeSnapshot;
}

static void ferro_swipe_row_init(FerroSwipeRow *self)
{
    self->state = new ferro::SwipeState();
    ferro::SwipeState &s = *self->state;
    s.self = GTK_WIDGET(self);
    gtk_widget_set_overflow(GTK_WIDGET(self), GTK_OVERFLOW_HIDDEN);

    GtkGesture *drag = gtk_gesture_drag_new();
    gtk_gesture_single_set_button(GTK_GESTURE_SINGLE(drag), GDK_BUTTON_PRIMARY);
    gtk_event_controller_set_propagation_phase(GTK_EVENT_CONTROLLER(drag), GTK_PHASE_CAPTURE);
    g_signal_connect(drag, "drag-begin", G_CALLBACK(ferro::onDragBegin), &s);
    g_signal_connect(drag, "drag-update", G_CALLBACK(ferro::onDragUpdate), &s);
    g_signal_connect(drag, "drag-end", G_CALLBACK(ferro::onDragEnd), &s);
    g_signal_connect(drag, "cancel", G_CALLBACK(ferro::onDragCancel), &s);
    gtk_widget_add_controller(GTK_WIDGET(self), GTK_EVENT_CONTROLLER(drag));
    s.drag = drag;

    GtkEventController *scroll = gtk_event_controller_scroll_new(
        GtkEventControllerScrollFlags(GTK_EVENT_CONTROLLER_SCROLL_HORIZONTAL | GTK_EVENT_CONTROLLER_SCROLL_VERTICAL));
    g_signal_connect(scroll, "scroll", G_CALLBACK(ferro::onSwipeScroll), &s);
    g_signal_connect(scroll, "scroll-end", G_CALLBACK(ferro::onSwipeScrollEnd), &s);
    gtk_widget_add_controller(GTK_WIDGET(self), scroll);

    GtkGesture *secondary = gtk_gesture_click_new();
    gtk_gesture_single_set_button(GTK_GESTURE_SINGLE(secondary), GDK_BUTTON_SECONDARY);
    g_signal_connect(secondary, "pressed", G_CALLBACK(ferro::onSecondaryPress), &s);
    gtk_widget_add_controller(GTK_WIDGET(self), GTK_EVENT_CONTROLLER(secondary));
}

namespace ferro {

namespace {

GtkWidget *swipeRowNew() { return GTK_WIDGET(g_object_new(ferro_swipe_row_get_type(), nullptr)); }

void swipeSetRow(GtkWidget *swipe, GtkWidget *row)
{
    SwipeState &s = swipeOf(swipe);
    if (s.row == row) {
        return;
    }
    if (s.row) {
        gtk_widget_unparent(s.row);
    }
    s.row = row;
    if (row) {
        if (gtk_widget_get_parent(row)) {
            gtk_widget_unparent(row);
        }
        // Below the action buttons in GTK's order, drawn above them by us.
        gtk_widget_insert_after(row, swipe, nullptr);
    }
    gtk_widget_queue_resize(swipe);
}

// New actions for the row; buttons are made again only when they changed.
void swipeSetActions(GtkWidget *swipe, std::vector<SwipeActionSpec> leading, TrailingSide trailing)
{
    SwipeState &s = swipeOf(swipe);
    const bool same = leading == s.leading && trailing.actions == s.trailing.actions &&
                      trailing.fullSwipe == s.trailing.fullSwipe;
    if (same) {
        return;
    }
    const bool buttonsSame = leading == s.leading && trailing.actions == s.trailing.actions;
    s.leading = std::move(leading);
    s.trailing = std::move(trailing);
    if (buttonsSame) {
        return;
    }
    dropButtons(s.leadingButtons);
    dropButtons(s.trailingButtons);
    for (std::size_t i = 0; i < s.leading.size(); ++i) {
        s.leadingButtons.push_back(actionButton(s, s.leading[i], 0, i));
    }
    for (std::size_t i = 0; i < s.trailing.actions.size(); ++i) {
        s.trailingButtons.push_back(actionButton(s, s.trailing.actions[i], 1, i));
    }
    // A side that went away cannot stay open.
    setOffset(s, clampSwipeOffset(s.offset, limitsOf(s)));
    gtk_widget_queue_allocate(swipe);
}

} // namespace

// ---- the list ---------------------------------------------------------------

class ListContent final : public NodeContent, public ListCellOwner {
public:
    explicit ListContent(const FerroUINode &node);
    ~ListContent() override;

    GtkWidget *widget() override { return outer_; }
    void attached(NodeView &owner) override
    {
        owner_ = &owner;
        apply(*owner.node());
    }
    void update(const FerroUINode &node) override
    {
        if (owner_) {
            apply(node);
        }
    }
    void colorSchemeChanged(ColorScheme scheme) override;
    // A list takes the space it is offered; asked freely, its rows' height
    // up to ten rows of 56.
    std::optional<Size> sizeThatFits(const Proposal &proposal) const override
    {
        const double lines = double(std::min<std::size_t>(keys().size(), 10));
        return Size{proposal.width.value_or(0), proposal.height.value_or(lines * 56)};
    }

    // Cells.
    void bind(GtkWidget *cell, uint64_t key);
    void unbind(GtkWidget *cell);
    void cellMeasure(GtkWidget *cell, GtkOrientation o, int forSize, int *minimum, int *natural) override;
    void cellAllocate(GtkWidget *cell, int width, int height) override;
    void cellSnapshot(GtkWidget *cell, GtkSnapshot *snapshot) override;

    ListProbe probe() const
    {
        return ListProbe{scrolled_,    list_,        strip_,         pull_->spinner(), int64_t(keys().size()),
                         rowsCreated_, rowsUpdated_, endReachedSent_};
    }
    GtkWidget *swipeRowOnShow(uint32_t rowId) const
    {
        auto it = bound_.find((uint64_t(ListEntryKind::row) << 32) | rowId);
        if (it == bound_.end()) {
            return nullptr;
        }
        GtkWidget *child = gtk_widget_get_first_child(it->second);
        return child && FERRO_IS_SWIPE_ROW(child) ? child : nullptr;
    }
    std::string lineText(uint32_t sectionId, bool header) const
    {
        const ListEntryKind kind = header ? ListEntryKind::header : ListEntryKind::footer;
        auto it = bound_.find((uint64_t(kind) << 32) | sectionId);
        GtkWidget *child = it != bound_.end() ? gtk_widget_get_first_child(it->second) : nullptr;
        return child && GTK_IS_LABEL(child) ? gtk_label_get_text(GTK_LABEL(child)) : "";
    }

private:
    struct Row {
        GtkWidget *node = nullptr;  // the row's node widget, our reference
        GtkWidget *swipe = nullptr; // its swipe wrapper, our reference
    };

    const std::vector<uint64_t> &keys() const { return *lines_->keys; }
    void apply(const FerroUINode &node);
    void applyVertical(const NodeList &children, MountStats &stats);
    void applyStrip(const NodeList &children, MountStats &stats);
    void dropRow(Row &row);
    // The row's widgets, made when missing, with the entry's node and actions.
    Row &ensureRow(const ListEntry &entry, MountStats &stats);
    void fill(GtkWidget *cell);
    void setStyle();
    void rowOpenChanged(GtkWidget *swipe, bool open);
    void closeOpenRow(bool animated);
    GtkWidget *nodeWidgetFor(const NodePtr &node, MountStats &stats, std::unordered_map<uint32_t, Row> &cache);
    void measureVisible();
    void stopWatching();

    static void onSetup(GtkSignalListItemFactory *, GtkListItem *item, gpointer);
    static void onBind(GtkSignalListItemFactory *, GtkListItem *item, gpointer self);
    static void onUnbind(GtkSignalListItemFactory *, GtkListItem *item, gpointer self);
    static void onMap(GtkWidget *, gpointer self);
    static void onUnmap(GtkWidget *, gpointer self);
    static void onAfterPaint(GdkFrameClock *, gpointer self);
    static void onPressAnywhere(GtkGestureClick *gesture, int, double x, double y, gpointer self);
    static gboolean onKey(GtkEventControllerKey *, guint keyval, guint, GdkModifierType state, gpointer self);

    NodeView *owner_ = nullptr;
    uint32_t nodeId_ = 0;
    bool horizontal_ = false;
    bool separator_ = false;
    bool grouped_ = false;
    int64_t onRefresh_ = 0;
    int64_t onEndReached_ = 0;
    ColorScheme scheme_ = ColorScheme::light;

    GtkWidget *outer_ = nullptr;    // our reference
    GtkWidget *scrolled_ = nullptr; // the vertical list's
    GtkWidget *list_ = nullptr;
    GtkWidget *strip_ = nullptr; // the horizontal strip's scrolled window
    GtkWidget *stripHost_ = nullptr;
    FerroListLines *lines_ = nullptr;
    GtkListItemFactory *factory_ = nullptr;
    std::unique_ptr<PullToRefresh> pull_;
    std::vector<GObject *> connected_;

    std::unordered_map<uint64_t, ListEntry> entries_;
    std::unordered_map<uint32_t, Row> rows_;      // vertical rows by node id
    std::unordered_map<uint32_t, Row> stripRows_; // the strip's children by node id
    std::vector<GtkWidget *> stripOrder_;
    std::unordered_map<uint64_t, GtkWidget *> bound_;
    LeafRowIndex leafIndex_;
    std::set<uint32_t> visibleRows_;
    GtkWidget *openRow_ = nullptr;
    GdkFrameClock *clock_ = nullptr;
    gulong paintHandler_ = 0;

    int64_t rowsCreated_ = 0;
    int64_t rowsUpdated_ = 0;
    int64_t endReachedSent_ = 0;
};

ListContent::ListContent(const FerroUINode &node) : nodeId_(node.id)
{
    addListStyle();
    outer_ = g_object_ref_sink(gtk_box_new(GTK_ORIENTATION_VERTICAL, 0));
    gtk_widget_add_css_class(outer_, "ferro-list");
    g_object_set_data(G_OBJECT(outer_), kContentKey, this);

    lines_ = FERRO_LIST_LINES(g_object_new(ferro_list_lines_get_type(), nullptr));
    factory_ = gtk_signal_list_item_factory_new();
    g_signal_connect(factory_, "setup", G_CALLBACK(onSetup), this);
    g_signal_connect(factory_, "bind", G_CALLBACK(onBind), this);
    g_signal_connect(factory_, "unbind", G_CALLBACK(onUnbind), this);
    auto *selection = gtk_no_selection_new(G_LIST_MODEL(g_object_ref(lines_)));
    list_ = gtk_list_view_new(GTK_SELECTION_MODEL(selection), GTK_LIST_ITEM_FACTORY(g_object_ref(factory_)));
    gtk_list_view_set_show_separators(GTK_LIST_VIEW(list_), FALSE);
    gtk_widget_add_css_class(list_, "ferro-list");
    scrolled_ = gtk_scrolled_window_new();
    gtk_scrolled_window_set_policy(GTK_SCROLLED_WINDOW(scrolled_), GTK_POLICY_NEVER, GTK_POLICY_AUTOMATIC);
    gtk_scrolled_window_set_child(GTK_SCROLLED_WINDOW(scrolled_), list_);
    gtk_widget_set_vexpand(scrolled_, TRUE);

    // The refresh is always offered; without a handler nothing shows.
    pull_ = std::make_unique<PullToRefresh>(outer_, scrolled_, list_, kListRefreshShowMs, [this] {
        const uint32_t callback = eventCallbackId(onRefresh_);
        if (callback == 0 || horizontal_) {
            return false;
        }
        FerroElementBridge::sendPressEvent(callback, nodeId_);
        return true;
    });
    gtk_box_append(GTK_BOX(outer_), pull_->spinner());
    gtk_box_append(GTK_BOX(outer_), scrolled_);

    strip_ = gtk_scrolled_window_new();
    gtk_scrolled_window_set_policy(GTK_SCROLLED_WINDOW(strip_), GTK_POLICY_AUTOMATIC, GTK_POLICY_NEVER);
    stripHost_ = childHostNew("ferro-list-strip");
    ChildHostFunctions f;
    f.measure = [this](GtkOrientation o, int, int *minimum, int *natural) {
        double total = 0;
        for (GtkWidget *w : stripOrder_) {
            if (NodeView *v = nodeViewOf(w)) {
                const Size size = v->sizeThatFits(Proposal{});
                total = o == GTK_ORIENTATION_HORIZONTAL ? total + size.width : std::max(total, size.height);
            }
        }
        *minimum = o == GTK_ORIENTATION_HORIZONTAL ? int(std::ceil(total)) : 0;
        *natural = int(std::ceil(total));
    };
    f.allocate = [this](int, int height) {
        double x = 0;
        for (GtkWidget *w : stripOrder_) {
            NodeView *v = nodeViewOf(w);
            const Size size = v ? v->sizeThatFits(Proposal{}) : Size{};
            const int cw = int(std::ceil(size.width)), ch = int(std::ceil(size.height));
            const graphene_point_t at = GRAPHENE_POINT_INIT(float(x), float(std::round((height - ch) / 2.0)));
            gtk_widget_allocate(w, cw, ch, -1, gsk_transform_translate(nullptr, &at));
            x += cw;
        }
    };
    childHostSetFunctions(stripHost_, std::move(f));
    gtk_scrolled_window_set_child(GTK_SCROLLED_WINDOW(strip_), stripHost_);
    gtk_widget_set_vexpand(strip_, TRUE);
    gtk_widget_set_visible(strip_, FALSE);
    gtk_box_append(GTK_BOX(outer_), strip_);

    GtkGesture *press = gtk_gesture_click_new();
    gtk_gesture_single_set_button(GTK_GESTURE_SINGLE(press), 0);
    gtk_event_controller_set_propagation_phase(GTK_EVENT_CONTROLLER(press), GTK_PHASE_CAPTURE);
    g_signal_connect(press, "pressed", G_CALLBACK(onPressAnywhere), this);
    gtk_widget_add_controller(scrolled_, GTK_EVENT_CONTROLLER(press));
    GtkEventController *key = gtk_event_controller_key_new();
    g_signal_connect(key, "key-pressed", G_CALLBACK(onKey), this);
    gtk_widget_add_controller(outer_, key);
    g_signal_connect(scrolled_, "map", G_CALLBACK(onMap), this);
    g_signal_connect(scrolled_, "unmap", G_CALLBACK(onUnmap), this);
    connected_ = {G_OBJECT(factory_), G_OBJECT(press), G_OBJECT(key), G_OBJECT(scrolled_)};
    (void)node;
}

ListContent::~ListContent()
{
    stopWatching();
    for (GObject *o : connected_) {
        g_signal_handlers_disconnect_by_data(o, this);
    }
    for (auto &[key, cell] : bound_) {
        listCellSetOwner(cell, nullptr);
    }
    bound_.clear();
    childHostDetach(stripHost_);
    stripOrder_.clear();
    for (auto &[id, row] : rows_) {
        dropRow(row);
    }
    for (auto &[id, row] : stripRows_) {
        dropRow(row);
    }
    pull_.reset();
    g_object_set_data(G_OBJECT(outer_), kContentKey, nullptr);
    g_object_unref(factory_);
    g_object_unref(lines_);
    g_object_unref(outer_);
}

void ListContent::dropRow(Row &row)
{
    if (row.swipe) {
        SwipeState &s = swipeOf(row.swipe);
        s.openChanged = nullptr;
        stopAnimation(s);
        if (openRow_ == row.swipe) {
            openRow_ = nullptr;
        }
        swipeSetRow(row.swipe, nullptr);
        if (gtk_widget_get_parent(row.swipe)) {
            gtk_widget_unparent(row.swipe);
        }
        g_object_unref(row.swipe);
        row.swipe = nullptr;
    }
    if (row.node) {
        if (gtk_widget_get_parent(row.node)) {
            gtk_widget_unparent(row.node);
        }
        g_object_unref(row.node);
        row.node = nullptr;
    }
}

GtkWidget *ListContent::nodeWidgetFor(const NodePtr &node, MountStats &stats, std::unordered_map<uint32_t, Row> &cache)
{
    auto it = cache.find(node->id);
    if (it != cache.end()) {
        NodeView *view = nodeViewOf(it->second.node);
        if (view && view->node()->type == node->type) {
            if (view->node() != node) {
                view->update(node, stats);
                ++rowsUpdated_;
            }
            return it->second.node;
        }
        dropRow(it->second);
        cache.erase(it);
    }
    GtkWidget *made = g_object_ref_sink(NodeView::create(node, owner_->renderContext(), stats, 2));
    ++rowsCreated_;
    cache[node->id].node = made;
    return made;
}

void ListContent::apply(const FerroUINode &node)
{
    const GenericProps &p = node.props;
    nodeId_ = node.id;
    const bool horizontal = p.getBool("horizontal");
    separator_ = p.getBool("separator");
    onRefresh_ = p.getCallbackId("on_refresh");
    onEndReached_ = p.getCallbackId("on_end_reached");
    const bool grouped = hasSections(node.children()) && !p.getBool("plain");
    const bool styleChanged = grouped != grouped_;
    grouped_ = grouped;
    leafIndex_ = leafRowIndex(node.children());
    MountStats stats;
    if (horizontal != horizontal_) {
        // The other form's rows go: a list rarely turns.
        horizontal_ = horizontal;
        applyVertical({}, stats);
        applyStrip({}, stats);
        gtk_widget_set_visible(scrolled_, !horizontal_);
        gtk_widget_set_visible(strip_, horizontal_);
    }
    if (horizontal_) {
        applyStrip(node.children(), stats);
    } else {
        applyVertical(node.children(), stats);
    }
    if (styleChanged) {
        setStyle();
    }
}

void ListContent::applyVertical(const NodeList &children, MountStats &stats)
{
    std::vector<ListEntry> lines = flattenList(children);
    std::vector<uint64_t> keys;
    keys.reserve(lines.size());
    std::unordered_map<uint64_t, ListEntry> entries;
    entries.reserve(lines.size());
    for (ListEntry &line : lines) {
        const uint64_t key = line.key();
        // A later line with the key of an earlier one (a duplicate node id)
        // is not drawn: one widget cannot show twice.
        if (entries.count(key)) {
            continue;
        }
        keys.push_back(key);
        entries.emplace(key, std::move(line));
    }
    // Rows made already update in place (the others are made when their
    // cell is first bound); gone ones drop.
    std::unordered_set<uint32_t> wanted;
    for (const auto &[key, entry] : entries) {
        if (entry.kind != ListEntryKind::row) {
            continue;
        }
        wanted.insert(entry.node->id);
        if (rows_.count(entry.node->id)) {
            ensureRow(entry, stats);
        }
    }
    for (auto it = rows_.begin(); it != rows_.end();) {
        if (!wanted.count(it->first)) {
            dropRow(it->second);
            it = rows_.erase(it);
        } else {
            ++it;
        }
    }
    entries_ = std::move(entries);

    // The model changes only between the common head and tail, so the view
    // keeps its place and its cells.
    std::vector<uint64_t> &old = *lines_->keys;
    std::size_t head = 0;
    while (head < old.size() && head < keys.size() && old[head] == keys[head]) {
        ++head;
    }
    std::size_t tail = 0;
    while (tail < old.size() - head && tail < keys.size() - head &&
           old[old.size() - 1 - tail] == keys[keys.size() - 1 - tail]) {
        ++tail;
    }
    const guint removed = guint(old.size() - head - tail), added = guint(keys.size() - head - tail);
    old = std::move(keys);
    if (removed || added) {
        g_list_model_items_changed(G_LIST_MODEL(lines_), guint(head), removed, added);
    }
    // Cells on show draw their lines as they are now.
    std::vector<GtkWidget *> cells;
    for (auto &[key, cell] : bound_) {
        cells.push_back(cell);
    }
    for (GtkWidget *cell : cells) {
        fill(cell);
    }
}

ListContent::Row &ListContent::ensureRow(const ListEntry &entry, MountStats &stats)
{
    nodeWidgetFor(entry.node, stats, rows_);
    Row &row = rows_[entry.node->id];
    if (!row.swipe) {
        row.swipe = g_object_ref_sink(swipeRowNew());
        swipeOf(row.swipe).openChanged = [this](GtkWidget *swipe, bool open) { rowOpenChanged(swipe, open); };
    }
    swipeSetRow(row.swipe, row.node);
    SwipeState &s = swipeOf(row.swipe);
    s.rowId = entry.node->id;
    s.scheme = scheme_;
    s.grouped = grouped_;
    const bool separator = rowShowsSeparator(separator_, entry);
    if (separator != s.separator) {
        s.separator = separator;
        gtk_widget_queue_draw(row.swipe);
    }
    const GenericProps &rp = entry.node->props;
    swipeSetActions(
        row.swipe, decodeActions(rp.getString("leading_actions_json")),
        trailingSide(decodeActions(rp.getString("trailing_actions_json")), rp.getCallbackId("on_swipe_delete")));
    return row;
}

void ListContent::applyStrip(const NodeList &children, MountStats &stats)
{
    std::vector<GtkWidget *> order;
    std::unordered_set<uint32_t> wanted;
    for (const NodePtr &child : children) {
        if (!wanted.insert(child->id).second) {
            continue;
        }
        GtkWidget *w = nodeWidgetFor(child, stats, stripRows_);
        if (gtk_widget_get_parent(w) != stripHost_) {
            if (gtk_widget_get_parent(w)) {
                gtk_widget_unparent(w);
            }
            gtk_widget_set_parent(w, stripHost_);
        }
        order.push_back(w);
    }
    for (auto it = stripRows_.begin(); it != stripRows_.end();) {
        if (!wanted.count(it->first)) {
            dropRow(it->second);
            it = stripRows_.erase(it);
        } else {
            ++it;
        }
    }
    stripOrder_ = std::move(order);
    gtk_widget_queue_resize(stripHost_);
}

void ListContent::setStyle()
{
    if (grouped_) {
        gtk_widget_add_css_class(outer_, "grouped");
    } else {
        gtk_widget_remove_css_class(outer_, "grouped");
    }
    if (scheme_ == ColorScheme::dark) {
        gtk_widget_add_css_class(outer_, "dark");
    } else {
        gtk_widget_remove_css_class(outer_, "dark");
    }
    for (auto &[id, row] : rows_) {
        if (row.swipe) {
            swipeOf(row.swipe).grouped = grouped_;
            swipeOf(row.swipe).scheme = scheme_;
            gtk_widget_queue_draw(row.swipe);
        }
    }
    std::vector<GtkWidget *> cells;
    for (auto &[key, cell] : bound_) {
        cells.push_back(cell);
    }
    for (GtkWidget *cell : cells) {
        fill(cell);
        gtk_widget_queue_resize(cell);
    }
}

void ListContent::colorSchemeChanged(ColorScheme scheme)
{
    if (scheme != scheme_) {
        scheme_ = scheme;
        setStyle();
    }
}

void ListContent::fill(GtkWidget *cell)
{
    auto it = entries_.find(listCellKey(cell));
    GtkWidget *current = gtk_widget_get_first_child(cell);
    if (it == entries_.end()) {
        if (current) {
            gtk_widget_unparent(current);
        }
        return;
    }
    const ListEntry &entry = it->second;
    if (entry.kind == ListEntryKind::row) {
        GtkWidget *want = nullptr;
        if (owner_) {
            MountStats stats;
            want = ensureRow(entry, stats).swipe;
        }
        if (current != want) {
            if (current) {
                gtk_widget_unparent(current);
            }
            if (want) {
                if (gtk_widget_get_parent(want)) {
                    gtk_widget_unparent(want);
                }
                gtk_widget_set_parent(want, cell);
            }
            gtk_widget_queue_resize(cell);
        }
        gtk_widget_queue_draw(cell);
        return;
    }
    // A header or footer: a label of 13 px in the secondary colour.
    if (!current || !GTK_IS_LABEL(current)) {
        if (current) {
            gtk_widget_unparent(current);
        }
        current = gtk_label_new(nullptr);
        gtk_label_set_xalign(GTK_LABEL(current), 0);
        gtk_label_set_wrap(GTK_LABEL(current), TRUE);
        gtk_label_set_wrap_mode(GTK_LABEL(current), PANGO_WRAP_WORD_CHAR);
        gtk_widget_set_parent(current, cell);
    }
    if (entry.text != gtk_label_get_text(GTK_LABEL(current))) {
        gtk_label_set_text(GTK_LABEL(current), entry.text.c_str());
    }
    setLabelStyle(current, 13, PANGO_WEIGHT_NORMAL, secondaryText(scheme_), scheme_);
    gtk_widget_queue_resize(cell);
}

void ListContent::bind(GtkWidget *cell, uint64_t key)
{
    listCellBind(cell, this, key);
    bound_[key] = cell;
    fill(cell);
}

void ListContent::unbind(GtkWidget *cell)
{
    auto it = bound_.find(listCellKey(cell));
    if (it != bound_.end() && it->second == cell) {
        bound_.erase(it);
    }
    if (GtkWidget *child = gtk_widget_get_first_child(cell)) {
        if (FERRO_IS_SWIPE_ROW(child)) {
            closeRow(swipeOf(child), false); // a row scrolled away closes
        }
        gtk_widget_unparent(child); // a row stays in the cache
    }
    listCellSetOwner(cell, nullptr);
}

// Margins around a line: grouped rows sit in inset cards, headers and
// footers line up with the cards' content.
struct CellInsets {
    double left = 0, right = 0, top = 0, bottom = 0;
};

void ListContent::cellMeasure(GtkWidget *cell, GtkOrientation o, int forSize, int *minimum, int *natural)
{
    *minimum = *natural = 0;
    auto it = entries_.find(listCellKey(cell));
    GtkWidget *child = gtk_widget_get_first_child(cell);
    if (it == entries_.end() || !child) {
        return;
    }
    CellInsets in;
    switch (it->second.kind) {
    case ListEntryKind::row:
        in.left = in.right = grouped_ ? kCardInset : 0;
        break;
    case ListEntryKind::header:
        in = grouped_ ? CellInsets{32, 32, 16, 6} : CellInsets{16, 16, 8, 4};
        break;
    case ListEntryKind::footer:
        in = grouped_ ? CellInsets{32, 32, 6, 8} : CellInsets{16, 16, 4, 8};
        break;
    }
    const int across = o == GTK_ORIENTATION_VERTICAL ? int(in.left + in.right) : int(in.top + in.bottom);
    const int along = o == GTK_ORIENTATION_VERTICAL ? int(in.top + in.bottom) : int(in.left + in.right);
    gtk_widget_measure(child, o, forSize < 0 ? -1 : std::max(0, forSize - across), minimum, natural, nullptr, nullptr);
    if (o == GTK_ORIENTATION_HORIZONTAL) {
        *minimum = 0; // the list's width, whatever the line's text
    }
    *minimum += along;
    *natural += along;
}

void ListContent::cellAllocate(GtkWidget *cell, int width, int height)
{
    auto it = entries_.find(listCellKey(cell));
    GtkWidget *child = gtk_widget_get_first_child(cell);
    if (it == entries_.end() || !child) {
        return;
    }
    CellInsets in;
    if (it->second.kind == ListEntryKind::row) {
        in.left = in.right = grouped_ ? kCardInset : 0;
    } else if (it->second.kind == ListEntryKind::header) {
        in = grouped_ ? CellInsets{32, 32, 16, 6} : CellInsets{16, 16, 8, 4};
    } else {
        in = grouped_ ? CellInsets{32, 32, 6, 8} : CellInsets{16, 16, 4, 8};
    }
    const graphene_point_t at = GRAPHENE_POINT_INIT(float(in.left), float(in.top));
    gtk_widget_allocate(child, std::max(0, width - int(in.left + in.right)),
                        std::max(0, height - int(in.top + in.bottom)), -1, gsk_transform_translate(nullptr, &at));
}

void ListContent::cellSnapshot(GtkWidget *cell, GtkSnapshot *snapshot)
{
    auto it = entries_.find(listCellKey(cell));
    GtkWidget *child = gtk_widget_get_first_child(cell);
    if (it == entries_.end() || !child) {
        return;
    }
    const ListEntry &e = it->second;
    if (grouped_ && e.kind == ListEntryKind::row && e.inSection) {
        const float w = float(gtk_widget_get_width(cell)) - float(2 * kCardInset);
        const float h = float(gtk_widget_get_height(cell));
        const graphene_rect_t r = GRAPHENE_RECT_INIT(float(kCardInset), 0, std::max(0.f, w), h);
        const graphene_size_t round = GRAPHENE_SIZE_INIT(float(kCardRadius), float(kCardRadius));
        const graphene_size_t square = GRAPHENE_SIZE_INIT(0, 0);
        GskRoundedRect card;
        gsk_rounded_rect_init(&card, &r, e.firstInSection ? &round : &square, e.firstInSection ? &round : &square,
                              e.lastInSection ? &round : &square, e.lastInSection ? &round : &square);
        gtk_snapshot_push_rounded_clip(snapshot, &card);
        appendColour(snapshot, cardColour(scheme_), r);
        gtk_widget_snapshot_child(cell, child, snapshot);
        gtk_snapshot_pop(snapshot);
        return;
    }
    if (grouped_ && e.kind == ListEntryKind::row) {
        // A top-level row of a grouped list: a card of its own.
        const float w = float(gtk_widget_get_width(cell)) - float(2 * kCardInset);
        const graphene_rect_t r = GRAPHENE_RECT_INIT(float(kCardInset), 0, std::max(0.f, w),
                                                     float(gtk_widget_get_height(cell)));
        GskRoundedRect card;
        gsk_rounded_rect_init_from_rect(&card, &r, float(kCardRadius));
        gtk_snapshot_push_rounded_clip(snapshot, &card);
        appendColour(snapshot, cardColour(scheme_), r);
        gtk_widget_snapshot_child(cell, child, snapshot);
        gtk_snapshot_pop(snapshot);
        return;
    }
    gtk_widget_snapshot_child(cell, child, snapshot);
}

void ListContent::rowOpenChanged(GtkWidget *swipe, bool open)
{
    if (open) {
        if (openRow_ && openRow_ != swipe) {
            closeRow(swipeOf(openRow_), true);
        }
        openRow_ = swipe;
    } else if (openRow_ == swipe) {
        openRow_ = nullptr;
    }
}

void ListContent::closeOpenRow(bool animated)
{
    if (openRow_) {
        closeRow(swipeOf(openRow_), animated);
    }
}

// A press anywhere but on the open row's actions closes it, and is taken.
void ListContent::onPressAnywhere(GtkGestureClick *gesture, int, double x, double y, gpointer data)
{
    auto *self = static_cast<ListContent *>(data);
    if (!self->openRow_) {
        gtk_gesture_set_state(GTK_GESTURE(gesture), GTK_EVENT_SEQUENCE_DENIED);
        return;
    }
    GtkWidget *picked = gtk_widget_pick(self->scrolled_, x, y, GTK_PICK_DEFAULT);
    SwipeState &s = swipeOf(self->openRow_);
    for (const auto *buttons : {&s.leadingButtons, &s.trailingButtons}) {
        for (GtkWidget *b : *buttons) {
            if (picked && (picked == b || gtk_widget_is_ancestor(picked, b))) {
                gtk_gesture_set_state(GTK_GESTURE(gesture), GTK_EVENT_SEQUENCE_DENIED);
                return;
            }
        }
    }
    self->closeOpenRow(true);
    gtk_gesture_set_state(GTK_GESTURE(gesture), GTK_EVENT_SEQUENCE_CLAIMED);
}

gboolean ListContent::onKey(GtkEventControllerKey *, guint keyval, guint, GdkModifierType state, gpointer data)
{
    auto *self = static_cast<ListContent *>(data);
    if (keyval == GDK_KEY_Escape && self->openRow_) {
        self->closeOpenRow(true);
        return TRUE;
    }
    const bool menuKey = keyval == GDK_KEY_Menu || (keyval == GDK_KEY_F10 && (state & GDK_SHIFT_MASK));
    if (!menuKey) {
        return FALSE;
    }
    // The actions of the row that holds the focus.
    GtkRoot *root = gtk_widget_get_root(self->outer_);
    GtkWidget *focus = root ? gtk_root_get_focus(root) : nullptr;
    for (GtkWidget *w = focus; w && w != self->outer_; w = gtk_widget_get_parent(w)) {
        GtkWidget *cellChild = nullptr;
        if (isListCell(w)) {
            cellChild = gtk_widget_get_first_child(w);
        } else if (FERRO_IS_SWIPE_ROW(w)) {
            cellChild = w;
        } else if (GtkWidget *first = gtk_widget_get_first_child(w); first && isListCell(first)) {
            cellChild = gtk_widget_get_first_child(first); // the list's own row item around our cell
        }
        if (cellChild && FERRO_IS_SWIPE_ROW(cellChild)) {
            const int h = gtk_widget_get_height(cellChild);
            openPopover(swipeOf(cellChild), 24, h / 2.0, true);
            return TRUE;
        }
    }
    return FALSE;
}

void ListContent::onSetup(GtkSignalListItemFactory *, GtkListItem *item, gpointer)
{
    gtk_list_item_set_child(item, listCellNew());
    gtk_list_item_set_activatable(item, FALSE);
}

void ListContent::onBind(GtkSignalListItemFactory *, GtkListItem *item, gpointer data)
{
    auto *line = FERRO_LIST_LINE(gtk_list_item_get_item(item));
    static_cast<ListContent *>(data)->bind(gtk_list_item_get_child(item), line->key);
}

void ListContent::onUnbind(GtkSignalListItemFactory *, GtkListItem *item, gpointer data)
{
    static_cast<ListContent *>(data)->unbind(gtk_list_item_get_child(item));
}

// Rows come into view by their bounds, after each painted frame.
void ListContent::onMap(GtkWidget *, gpointer data)
{
    auto *self = static_cast<ListContent *>(data);
    self->stopWatching();
    self->clock_ = GDK_FRAME_CLOCK(g_object_ref(gtk_widget_get_frame_clock(self->scrolled_)));
    self->paintHandler_ = g_signal_connect(self->clock_, "after-paint", G_CALLBACK(onAfterPaint), self);
    gtk_widget_queue_draw(self->scrolled_);
}

void ListContent::onUnmap(GtkWidget *, gpointer data)
{
    auto *self = static_cast<ListContent *>(data);
    self->stopWatching();
    self->visibleRows_.clear(); // shown again, rows appear again
}

void ListContent::onAfterPaint(GdkFrameClock *, gpointer data) { static_cast<ListContent *>(data)->measureVisible(); }

void ListContent::stopWatching()
{
    if (clock_) {
        g_signal_handler_disconnect(clock_, paintHandler_);
        g_object_unref(clock_);
        clock_ = nullptr;
        paintHandler_ = 0;
    }
}

void ListContent::measureVisible()
{
    if (horizontal_) {
        return;
    }
    const int height = gtk_widget_get_height(scrolled_);
    std::set<uint32_t> visible;
    for (const auto &[key, cell] : bound_) {
        if ((key >> 32) != uint64_t(ListEntryKind::row)) {
            continue;
        }
        GtkWidget *parent = gtk_widget_get_parent(cell);
        if (!gtk_widget_get_mapped(cell) || (parent && !gtk_widget_get_child_visible(parent))) {
            continue;
        }
        graphene_rect_t r;
        if (!gtk_widget_compute_bounds(cell, scrolled_, &r)) {
            continue;
        }
        if (r.size.height > 0 && r.origin.y < height && r.origin.y + r.size.height > 0) {
            visible.insert(uint32_t(key & 0xFFFFFFFFu));
        }
    }
    const int64_t cb = onEndReached_;
    std::vector<uint32_t> appeared;
    for (uint32_t id : visible) {
        if (!visibleRows_.count(id)) {
            appeared.push_back(id);
        }
    }
    visibleRows_ = std::move(visible);
    for (uint32_t id : appeared) {
        if (endReachedDue(id, leafIndex_, cb) && eventCallbackId(cb) != 0) {
            ++endReachedSent_;
            FerroElementBridge::sendPressEvent(eventCallbackId(cb), nodeId_);
        }
    }
}

std::unique_ptr<NodeContent> makeListContent(const FerroUINode &node) { return std::make_unique<ListContent>(node); }

namespace {
ListContent *contentOf(GtkWidget *w)
{
    return w ? static_cast<ListContent *>(g_object_get_data(G_OBJECT(w), kContentKey)) : nullptr;
}
} // namespace

ListProbe listProbe(GtkWidget *contentWidget)
{
    ListContent *c = contentOf(contentWidget);
    return c ? c->probe() : ListProbe{};
}

GtkWidget *listSwipeRow(GtkWidget *contentWidget, uint32_t rowId)
{
    ListContent *c = contentOf(contentWidget);
    return c ? c->swipeRowOnShow(rowId) : nullptr;
}

std::string listLineText(GtkWidget *contentWidget, uint32_t sectionId, bool header)
{
    ListContent *c = contentOf(contentWidget);
    return c ? c->lineText(sectionId, header) : std::string();
}

SwipeRowProbe swipeRowProbe(GtkWidget *swipeRow)
{
    if (!swipeRow || !FERRO_IS_SWIPE_ROW(swipeRow)) {
        return {};
    }
    SwipeState &s = swipeOf(swipeRow);
    return SwipeRowProbe{s.offset, s.leadingButtons, s.trailingButtons, s.popover, s.separator};
}

} // namespace ferro
