/*
 * Draws a list node as a recycling GtkListView or, when "horizontal" is set, as a scrolled strip
 * of its children. An update flattens the children into keyed lines, refreshes the row widgets
 * already made and hands the keys to the list model; the view then binds cells to keys, and fill()
 * puts the matching row or label into the cell. Row widgets live in a cache by node id, so
 * scrolling moves them between cells without rebuilding them. Bound cells come back here for
 * measuring, placing and drawing. After painted frames, rows newly in view decide whether the
 * end-reached event is sent.
 */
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

#include "display_css.h"
#include "label_style.h"
#include "content_key.h"
#include "child_host.h"
#include "content_box.h"
#include "element_bridge.h"
#include "list_cell.h"
#include "key_list_model.h"
#include "list_rows.h"
#include "node_widget.h"
#include "pull_to_refresh.h"
#include "scaled_font.h"
#include "shape_renderers.h"
#include "swipe_row.h"

namespace ferro {

namespace {

// The constructor stores the ListContent pointer on the outer widget under this key, and the free
// functions at the end find it again by the same key. The destructor clears it.
constexpr const char *kContentKey = "ferro-list-content";
// Measuring, allocating and drawing a grouped row all use this inset, so the card and the row
// inside it keep the same edges.
constexpr double kCardInset = 16;
constexpr double kCardRadius = 10;

// Both colours start with 0x99, which in ARGB order is an alpha of 153/255, or 60 percent, so
// header and footer text lets some of the background through.
Argb secondaryText(ColorScheme s) { return s == ColorScheme::dark ? 0x99EBEBF5 : 0x993C3C43; }

// The rules take away the list view's own row padding, margin and minimum height. The insets added
// in cellMeasure are then the space around a line, and a cell's width can be taken as the row's
// full width.
void addListStyle()
{
    // One flag for all lists in the process, since the constructor calls this for each list it
    // builds.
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

} // namespace

// Cells, signal handlers and swipe callbacks hold plain pointers to this object, so it must stay
// at one address, and the destructor has to cut those ties before the widgets go.
class ListContent final : public NodeContent, public ListCellOwner {
public:
    explicit ListContent(const FerroUINode &node);
    ~ListContent() override;

    GtkWidget *widget() override { return outer_; }
    // The first real build happens here and not in the constructor, because creating row widgets
    // needs the owner's render context.
    void attached(NodeView &owner) override
    {
        owner_ = &owner;
        apply(*owner.node());
    }
    void update(const FerroUINode &node) override
    {
        // An update that comes before attached() is dropped without loss: attached() applies the
        // owner's current node anyway.
        if (owner_) {
            apply(node);
        }
    }
    void colorSchemeChanged(ColorScheme scheme) override;
    // A list takes the space it is offered; asked freely, its rows' height
    // up to ten rows of 56.
    std::optional<Size> sizeThatFits(const Proposal &proposal) const override
    {
        // With 3 lines and no proposed height the answer is 3 * 56 = 168; with 25 lines the cap
        // gives 10 * 56 = 560; an empty list asks for 0. Headers and footers count as lines too.
        const double lines = double(std::min<std::size_t>(keyListSize(lines_), 10));
        return Size{proposal.width.value_or(0), proposal.height.value_or(lines * 56)};
    }

    // Cells.
    void bind(GtkWidget *cell, uint64_t key);
    void unbind(GtkWidget *cell);
    void cellMeasure(GtkWidget *cell, GtkOrientation o, int forSize, int *minimum, int *natural) override;
    void cellAllocate(GtkWidget *cell, int width, int height) override;
    void cellSnapshot(GtkWidget *cell, GtkSnapshot *snapshot) override;

    // The line count comes from the model, so duplicates that applyVertical left out are not in
    // it.
    ListProbe probe() const
    {
        return ListProbe{scrolled_,    list_,        strip_,         pull_->spinner(), int64_t(keyListSize(lines_)),
                         rowsCreated_, rowsUpdated_, endReachedSent_};
    }
    // Finds a row only while a cell is bound to it; a row that is cached but scrolled away gives
    // null.
    GtkWidget *swipeRowOnShow(uint32_t rowId) const
    {
        // A key holds the line's kind in the upper 32 bits and the node id in the lower 32. A
        // section's header and footer can so share one id and still have different keys.
        auto it = bound_.find((uint64_t(ListEntryKind::row) << 32) | rowId);
        if (it == bound_.end()) {
            return nullptr;
        }
        GtkWidget *child = gtk_widget_get_first_child(it->second);
        return child && FERRO_IS_SWIPE_ROW(child) ? child : nullptr;
    }
    // Reads the label in the bound cell, not the entry, so a header or footer without a cell at
    // the moment gives an empty string.
    std::string lineText(uint32_t sectionId, bool header) const
    {
        const ListEntryKind kind = header ? ListEntryKind::header : ListEntryKind::footer;
        auto it = bound_.find((uint64_t(kind) << 32) | sectionId);
        GtkWidget *child = it != bound_.end() ? gtk_widget_get_first_child(it->second) : nullptr;
        return child && GTK_IS_LABEL(child) ? gtk_label_get_text(GTK_LABEL(child)) : "";
    }

private:
    // Both pointers are counted references, released by dropRow. Rows of the strip use the same
    // struct but leave swipe null, as they have no swipe actions.
    struct Row {
        GtkWidget *node = nullptr;  // the row's node widget, our reference
        GtkWidget *swipe = nullptr; // its swipe wrapper, our reference
    };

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

    // Null until attached(); nodeWidgetFor uses it unchecked, so its callers must make sure it is
    // set.
    NodeView *owner_ = nullptr;
    uint32_t nodeId_ = 0;
    bool horizontal_ = false;
    bool separator_ = false;
    bool grouped_ = false;
    // Raw callback values from the props. They go through eventCallbackId before use, and a result
    // of 0 means there is no handler.
    int64_t onRefresh_ = 0;
    int64_t onEndReached_ = 0;
    ColorScheme scheme_ = ColorScheme::light;

    GtkWidget *outer_ = nullptr;    // our reference
    GtkWidget *scrolled_ = nullptr; // the vertical list's
    GtkWidget *list_ = nullptr;
    GtkWidget *strip_ = nullptr; // the horizontal strip's scrolled window
    GtkWidget *stripHost_ = nullptr;
    FerroKeyListModel *lines_ = nullptr;
    GtkListItemFactory *factory_ = nullptr;
    std::unique_ptr<PullToRefresh> pull_;
    // Objects whose handlers carry this object as data. A new long-lived connection made with
    // "this" belongs here too, or it would still fire after the destructor.
    std::vector<GObject *> connected_;

    // The lines by key, as of the last applyVertical. Cells look up their kind, text and place in
    // the section here each time they are measured or drawn.
    std::unordered_map<uint64_t, ListEntry> entries_;
    std::unordered_map<uint32_t, Row> rows_;      // vertical rows by node id
    std::unordered_map<uint32_t, Row> stripRows_; // the strip's children by node id
    // Borrowed pointers, left to right. This order places the children in the strip; their order
    // as widgets does not matter for it.
    std::vector<GtkWidget *> stripOrder_;
    // The cells bound now, by key. The list view owns them, so an entry must go as soon as its
    // cell is unbound.
    std::unordered_map<uint64_t, GtkWidget *> bound_;
    LeafRowIndex leafIndex_;
    // Node ids of the rows seen in view at the last painted frame; measureVisible compares the
    // next frame with it.
    std::set<uint32_t> visibleRows_;
    // Borrowed, and at most one row at a time. dropRow must clear it before the swipe widget is
    // released.
    GtkWidget *openRow_ = nullptr;
    // A counted reference held between map and unmap; null means no frames are being watched.
    GdkFrameClock *clock_ = nullptr;
    gulong paintHandler_ = 0;

    // Counters reported by probe(); nothing in this class decides by them.
    int64_t rowsCreated_ = 0;
    int64_t rowsUpdated_ = 0;
    int64_t endReachedSent_ = 0;
};

ListContent::ListContent(const FerroUINode &node) : nodeId_(node.id)
{
    addListStyle();
    // Sinking the floating reference makes it ours, so the widget lasts until the destructor even
    // if it is taken out of its parent earlier.
    outer_ = g_object_ref_sink(gtk_box_new(GTK_ORIENTATION_VERTICAL, 0));
    gtk_widget_add_css_class(outer_, "ferro-list");
    g_object_set_data(G_OBJECT(outer_), kContentKey, this);

    lines_ = keyListModelNew();
    factory_ = gtk_signal_list_item_factory_new();
    g_signal_connect(factory_, "setup", G_CALLBACK(onSetup), this);
    g_signal_connect(factory_, "bind", G_CALLBACK(onBind), this);
    g_signal_connect(factory_, "unbind", G_CALLBACK(onUnbind), this);
    // The selection model and the list view take over the references passed to them. The extra
    // g_object_ref keeps lines_ and factory_ ours as well, to be released in the destructor.
    auto *selection = gtk_no_selection_new(G_LIST_MODEL(g_object_ref(lines_)));
    list_ = gtk_list_view_new(GTK_SELECTION_MODEL(selection), GTK_LIST_ITEM_FACTORY(g_object_ref(factory_)));
    gtk_list_view_set_show_separators(GTK_LIST_VIEW(list_), FALSE);
    gtk_widget_add_css_class(list_, "ferro-list");
    scrolled_ = gtk_scrolled_window_new();
    // With horizontal scrolling off, rows get the width of the window and long header or footer
    // texts wrap.
    gtk_scrolled_window_set_policy(GTK_SCROLLED_WINDOW(scrolled_), GTK_POLICY_NEVER, GTK_POLICY_AUTOMATIC);
    gtk_scrolled_window_set_child(GTK_SCROLLED_WINDOW(scrolled_), list_);
    gtk_widget_set_vexpand(scrolled_, TRUE);

    // The refresh is always offered; without a handler nothing shows.
    pull_ = std::make_unique<PullToRefresh>(outer_, scrolled_, list_, kListRefreshShowMs, [this] {
        // The callback is read when the pull happens, so a handler set by a later update is used
        // without making the PullToRefresh again.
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
    // Children are measured with an empty proposal, so each has its free size: widths add up, and
    // the tallest sets the height. The full width is also the minimum, so the scrolled window
    // scrolls and does not squeeze them, while the minimum height is 0.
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
    // Children stand side by side from x = 0, each centred in the height. One 61 high in a strip
    // of 100 starts at y = round(39 / 2.0) = 20; one taller than the strip gets a negative y and
    // sticks out evenly above and below.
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
    // Matches horizontal_ starting as false; apply() swaps the two forms only when that value
    // changes.
    gtk_widget_set_visible(strip_, FALSE);
    gtk_box_append(GTK_BOX(outer_), strip_);

    GtkGesture *press = gtk_gesture_click_new();
    // Button 0 listens to all mouse buttons. In the capture phase the press arrives here before
    // the row's own widgets see it, which lets it close an open row first.
    gtk_gesture_single_set_button(GTK_GESTURE_SINGLE(press), 0);
    gtk_event_controller_set_propagation_phase(GTK_EVENT_CONTROLLER(press), GTK_PHASE_CAPTURE);
    g_signal_connect(press, "pressed", G_CALLBACK(onPressAnywhere), this);
    // On the scrolled window, so the press coordinates are in the same space that onPressAnywhere
    // picks in.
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
    // The frame clock and the signal handlers go first. Releasing the widgets below can unmap the
    // view and unbind cells, and those handlers must not run on an object half taken down.
    stopWatching();
    for (GObject *o : connected_) {
        g_signal_handlers_disconnect_by_data(o, this);
    }
    // A cell may outlive this object if someone else still holds the widget tree, so it must
    // forget its owner.
    for (auto &[key, cell] : bound_) {
        listCellSetOwner(cell, nullptr);
    }
    bound_.clear();
    // The strip's measure and allocate functions capture this object, so the host is detached
    // before the list of children they walk is cleared.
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

// Leaves the Row empty but does not erase it from its map; that is up to the caller. Since the
// pointers are nulled, a second call does nothing.
void ListContent::dropRow(Row &row)
{
    if (row.swipe) {
        SwipeState &s = swipeOf(row.swipe);
        // The callback is cut before the animation stops and the row is taken out, so nothing
        // calls rowOpenChanged for a row on its way out. That is also why openRow_ is cleared by
        // hand below.
        s.openChanged = nullptr;
        swipeStopAnimation(s);
        if (openRow_ == row.swipe) {
            openRow_ = nullptr;
        }
        // The node is taken out of its swipe wrapper before the wrapper is released; it is
        // released on its own further down.
        swipeSetRow(row.swipe, nullptr);
        if (gtk_widget_get_parent(row.swipe)) {
            gtk_widget_unparent(row.swipe);
        }
        g_object_unref(row.swipe);
        row.swipe = nullptr;
    }
    if (row.node) {
        // A strip child still has the strip host as its parent here, and must leave it before our
        // reference goes.
        if (gtk_widget_get_parent(row.node)) {
            gtk_widget_unparent(row.node);
        }
        g_object_unref(row.node);
        row.node = nullptr;
    }
}

// Gives the cached widget when the node id and type still match, updated if needed, and otherwise
// makes one. The cache keeps the reference; the caller only borrows the pointer.
GtkWidget *ListContent::nodeWidgetFor(const NodePtr &node, MountStats &stats, std::unordered_map<uint32_t, Row> &cache)
{
    auto it = cache.find(node->id);
    if (it != cache.end()) {
        NodeView *view = nodeViewOf(it->second.node);
        if (view && view->node()->type == node->type) {
            // The same node pointer means nothing changed, so repeated calls, as from fill() on a
            // redraw, cost no update and are not counted.
            if (view->node() != node) {
                view->update(node, stats);
                ++rowsUpdated_;
            }
            return it->second.node;
        }
        // Same id but another type: the widget cannot be updated into it. The whole row goes, with
        // its swipe wrapper, and a new one is made below.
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
    // Cards need at least one section among the children; "plain" turns them off even then.
    const bool grouped = hasSections(node.children()) && !p.getBool("plain");
    const bool styleChanged = grouped != grouped_;
    // Set before the rows are applied, because ensureRow copies it into each row's swipe state.
    grouped_ = grouped;
    leafIndex_ = leafRowIndex(node.children());
    MountStats stats;
    if (horizontal != horizontal_) {
        // The other form's rows go: a list rarely turns.
        horizontal_ = horizontal;
        // Applying an empty list empties a form completely: rows dropped, keys gone, bound cells
        // cleared. Both are emptied, so the new form starts from nothing.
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
    // Runs after the rows are applied, so that new rows and cells are restyled too. An update that
    // leaves grouping as it was skips this.
    if (styleChanged) {
        setStyle();
    }
}

void ListContent::applyVertical(const NodeList &children, MountStats &stats)
{
    std::vector<ListEntry> lines = flattenList(children);
    // The vector keeps the order for the model, the map serves lookups by key; both hold the same
    // keys.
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
        // Only rows made before are touched, so a list of 1000 rows with 12 made so far updates at
        // most 12 widgets here.
        if (rows_.count(entry.node->id)) {
            ensureRow(entry, stats);
        }
    }
    for (auto it = rows_.begin(); it != rows_.end();) {
        // A dropped row may still sit in a bound cell; dropRow takes it out, and the fill() below
        // settles what that cell shows.
        if (!wanted.count(it->first)) {
            dropRow(it->second);
            it = rows_.erase(it);
        } else {
            ++it;
        }
    }
    // Must come before the keys change: the view may bind cells in answer to the new keys, and
    // fill() looks their lines up in entries_.
    entries_ = std::move(entries);

    // The view keeps its place and its cells.
    keyListSetKeys(lines_, std::move(keys));
    // Cells on show draw their lines as they are now.
    std::vector<GtkWidget *> cells;
    // The cells are copied first, so the loop does not depend on bound_ staying unchanged while
    // fill() swaps widgets.
    for (auto &[key, cell] : bound_) {
        cells.push_back(cell);
    }
    for (GtkWidget *cell : cells) {
        fill(cell);
    }
}

// The reference points into rows_ and holds until that row is erased; adding other rows does not
// move it. Calling this again for an unchanged entry is cheap, and fill() does so often.
ListContent::Row &ListContent::ensureRow(const ListEntry &entry, MountStats &stats)
{
    // Comes before the Row is looked up, since it may erase the entry and make a new one when the
    // node's type changed.
    nodeWidgetFor(entry.node, stats, rows_);
    Row &row = rows_[entry.node->id];
    if (!row.swipe) {
        row.swipe = g_object_ref_sink(swipeRowNew());
        swipeOf(row.swipe).openChanged = [this](GtkWidget *swipe, bool open) { rowOpenChanged(swipe, open); };
    }
    // Set on each call, because the wrapper may be new and still without a row.
    swipeSetRow(row.swipe, row.node);
    SwipeState &s = swipeOf(row.swipe);
    s.rowId = entry.node->id;
    s.scheme = scheme_;
    s.grouped = grouped_;
    // Whether the line shows depends on the row's place in the list as well as the prop, so it can
    // change for a row whose own node did not.
    const bool separator = rowShowsSeparator(separator_, entry);
    if (separator != s.separator) {
        s.separator = separator;
        gtk_widget_queue_draw(row.swipe);
    }
    const GenericProps &rp = entry.node->props;
    // The delete callback joins the row's other trailing actions here, so the swipe row gets one
    // list for each side.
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
        // The first child with an id wins; later ones with the same id are skipped, as a widget
        // can have only one place in the strip.
        if (!wanted.insert(child->id).second) {
            continue;
        }
        GtkWidget *w = nodeWidgetFor(child, stats, stripRows_);
        // A widget already in the strip keeps its parent, so an update does not unmap and map it
        // again.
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
    // Replaced even when no child came or went: a mere change of order also has to reach the
    // allocate function, and the resize makes it run.
    stripOrder_ = std::move(order);
    gtk_widget_queue_resize(stripHost_);
}

// Carries grouped_ and scheme_ to the three places that draw from them: the CSS classes of the
// box, the swipe state of the cached rows, and the bound cells.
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
    // Goes through the whole cache, not just the rows on show, so a row that scrolls in later
    // already has the right look.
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
        // For rows fill() queues only a redraw, but grouping changes the insets, so the cell must
        // be measured again too.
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

// Makes the cell's single child match its line. It can be run again at any time on a bound cell,
// and is used for binding, updates and restyling alike.
void ListContent::fill(GtkWidget *cell)
{
    auto it = entries_.find(listCellKey(cell));
    GtkWidget *current = gtk_widget_get_first_child(cell);
    // A bound key whose line is gone leaves the cell empty, and cellMeasure then gives it no size.
    if (it == entries_.end()) {
        if (current) {
            gtk_widget_unparent(current);
        }
        return;
    }
    const ListEntry &entry = it->second;
    if (entry.kind == ListEntryKind::row) {
        GtkWidget *want = nullptr;
        // Without an owner no row can be made, so the cell is asked to show nothing.
        if (owner_) {
            MountStats stats;
            want = ensureRow(entry, stats).swipe;
        }
        listCellShow(cell, want);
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
    // Setting the same text again is skipped to save the label a new layout.
    if (entry.text != gtk_label_get_text(GTK_LABEL(current))) {
        gtk_label_set_text(GTK_LABEL(current), entry.text.c_str());
    }
    setLabelStyle(current, 13, PANGO_WEIGHT_NORMAL, secondaryText(scheme_), scheme_);
    gtk_widget_queue_resize(cell);
}

void ListContent::bind(GtkWidget *cell, uint64_t key)
{
    // The key has to be on the cell before fill(), which reads it from there.
    listCellBind(cell, this, key);
    bound_[key] = cell;
    fill(cell);
}

void ListContent::unbind(GtkWidget *cell)
{
    auto it = bound_.find(listCellKey(cell));
    // If another cell was bound to the same key in the meantime, the map already names that one,
    // and removing it would leave the cell on show without updates.
    if (it != bound_.end() && it->second == cell) {
        bound_.erase(it);
    }
    if (GtkWidget *child = gtk_widget_get_first_child(cell)) {
        if (FERRO_IS_SWIPE_ROW(child)) {
            swipeClose(swipeOf(child), false); // a row scrolled away closes
        }
        // For a header or footer label the cell held the only reference, so the label ends here; a
        // row lives on through the reference in rows_.
        gtk_widget_unparent(child); // a row stays in the cache
    }
    listCellSetOwner(cell, nullptr);
}

// Margins around a line: grouped rows sit in inset cards, headers and
// footers line up with the cards' content.
struct CellInsets {
    double left = 0, right = 0, top = 0, bottom = 0;
};

// Adds the line's insets around the child's own size. It must use the same insets as cellAllocate,
// or a wrapped text would be measured for one width and laid out in another.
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
    // "Across" is taken off the size given, "along" is added to the size measured. For a grouped
    // header in a width of 400, the label is measured for 400 - 64 = 336, and a label height of 17
    // becomes 17 + 16 + 6 = 39.
    const int across = o == GTK_ORIENTATION_VERTICAL ? int(in.left + in.right) : int(in.top + in.bottom);
    const int along = o == GTK_ORIENTATION_VERTICAL ? int(in.top + in.bottom) : int(in.left + in.right);
    // -1 means no limit in GTK and must be passed on as it is. A real size smaller than the insets
    // stops at 0, so it does not turn negative and read as no limit.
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
    // A grouped row in a cell 400 wide starts at x = 16 and gets 400 - 32 = 368. In a cell
    // narrower than its insets the child gets 0, not a negative size.
    gtk_widget_allocate(child, std::max(0, width - int(in.left + in.right)),
                        std::max(0, height - int(in.top + in.bottom)), -1, gsk_transform_translate(nullptr, &at));
}

// For rows of a grouped list the card is painted here, behind the row. The clip around it also
// cuts the row's own drawing to the card's corners, and each push needs its pop before returning.
void ListContent::cellSnapshot(GtkWidget *cell, GtkSnapshot *snapshot)
{
    auto it = entries_.find(listCellKey(cell));
    GtkWidget *child = gtk_widget_get_first_child(cell);
    if (it == entries_.end() || !child) {
        return;
    }
    const ListEntry &e = it->second;
    // The rows of a section form one card, each painting its own slice. Its height is the cell's
    // full height, so neighbouring slices touch without a gap.
    if (grouped_ && e.kind == ListEntryKind::row && e.inSection) {
        const float w = float(gtk_widget_get_width(cell)) - float(2 * kCardInset);
        const float h = float(gtk_widget_get_height(cell));
        const graphene_rect_t r = GRAPHENE_RECT_INIT(float(kCardInset), 0, std::max(0.f, w), h);
        const graphene_size_t round = GRAPHENE_SIZE_INIT(float(kCardRadius), float(kCardRadius));
        const graphene_size_t square = GRAPHENE_SIZE_INIT(0, 0);
        GskRoundedRect card;
        // Corners go clockwise from the top left: the first two follow firstInSection, the last
        // two lastInSection. A section of one row is both and gets four round corners; a middle
        // row gets none.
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
    // Rows of an ungrouped list, and headers and footers in either style, are drawn without a
    // card.
    gtk_widget_snapshot_child(cell, child, snapshot);
}

// Keeps at most one row open: opening a second closes the first. A close report from a row that is
// not the remembered one changes nothing.
void ListContent::rowOpenChanged(GtkWidget *swipe, bool open)
{
    if (open) {
        if (openRow_ && openRow_ != swipe) {
            swipeClose(swipeOf(openRow_), true);
        }
        // Set after the other row is told to close, so if that close is reported back here and
        // clears openRow_, the new row is still the one remembered.
        openRow_ = swipe;
    } else if (openRow_ == swipe) {
        openRow_ = nullptr;
    }
}

// Does not clear openRow_ itself; that happens in rowOpenChanged once the row reports that it is
// closed.
void ListContent::closeOpenRow(bool animated)
{
    if (openRow_) {
        swipeClose(swipeOf(openRow_), animated);
    }
}

// A press anywhere but on the open row's actions closes it, and is taken.
void ListContent::onPressAnywhere(GtkGestureClick *gesture, int, double x, double y, gpointer data)
{
    auto *self = static_cast<ListContent *>(data);
    // With no row open the gesture steps aside at once, and the press goes on to the row under it
    // as usual.
    if (!self->openRow_) {
        gtk_gesture_set_state(GTK_GESTURE(gesture), GTK_EVENT_SEQUENCE_DENIED);
        return;
    }
    GtkWidget *picked = gtk_widget_pick(self->scrolled_, x, y, GTK_PICK_DEFAULT);
    SwipeState &s = swipeOf(self->openRow_);
    for (const auto *buttons : {&s.leadingButtons, &s.trailingButtons}) {
        for (GtkWidget *b : *buttons) {
            // The pick may return a widget inside the button, such as its label, so ancestors
            // count as well. Such a press is let through for the button to handle.
            if (picked && (picked == b || gtk_widget_is_ancestor(picked, b))) {
                gtk_gesture_set_state(GTK_GESTURE(gesture), GTK_EVENT_SEQUENCE_DENIED);
                return;
            }
        }
    }
    self->closeOpenRow(true);
    // Claiming the press cancels the other gestures following it, so the tap that closes a row
    // does not also activate what lies under it.
    gtk_gesture_set_state(GTK_GESTURE(gesture), GTK_EVENT_SEQUENCE_CLAIMED);
}

// Returning FALSE lets the key travel on, so Escape with no row open can still reach, say, a
// surrounding dialog.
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
    // Walks up from the focused widget, which may be deep inside a row or be the list's own item
    // around the cell. It stops at the outer box, so a focus outside the list runs to the top
    // without a match unless it passes a row.
    for (GtkWidget *w = focus; w && w != self->outer_; w = gtk_widget_get_parent(w)) {
        GtkWidget *cellChild = nullptr;
        if (isListCell(w)) {
            cellChild = gtk_widget_get_first_child(w);
        } else if (FERRO_IS_SWIPE_ROW(w)) {
            cellChild = w;
        } else if (GtkWidget *first = gtk_widget_get_first_child(w); first && isListCell(first)) {
            cellChild = gtk_widget_get_first_child(first); // the list's own row item around our cell
        }
        // In a header or footer cell the child is a label, so the search goes on upwards and ends
        // with the key unhandled.
        if (cellChild && FERRO_IS_SWIPE_ROW(cellChild)) {
            const int h = gtk_widget_get_height(cellChild);
            // The menu opens near the row's left edge at half its height; for a row 56 high that
            // is the point (24, 28).
            swipeOpenMenu(swipeOf(cellChild), 24, h / 2.0, true);
            return TRUE;
        }
    }
    return FALSE;
}

// The view makes a cell once and binds it to many lines over time, so nothing about a line is set
// here.
void ListContent::onSetup(GtkSignalListItemFactory *, GtkListItem *item, gpointer)
{
    gtk_list_item_set_child(item, listCellNew());
    gtk_list_item_set_activatable(item, FALSE);
}

// The model's items carry only a key; what the line holds is looked up from it in entries_.
void ListContent::onBind(GtkSignalListItemFactory *, GtkListItem *item, gpointer data)
{
    static_cast<ListContent *>(data)->bind(gtk_list_item_get_child(item), keyLineKey(gtk_list_item_get_item(item)));
}

void ListContent::onUnbind(GtkSignalListItemFactory *, GtkListItem *item, gpointer data)
{
    static_cast<ListContent *>(data)->unbind(gtk_list_item_get_child(item));
}

// Rows come into view by their bounds, after each painted frame.
void ListContent::onMap(GtkWidget *, gpointer data)
{
    auto *self = static_cast<ListContent *>(data);
    // Ends an earlier watch first, so a second map without an unmap between cannot leave two
    // handlers running.
    self->stopWatching();
    // A mapped widget is realized and so has a frame clock. The reference keeps the clock alive
    // until stopWatching has disconnected from it.
    self->clock_ = GDK_FRAME_CLOCK(g_object_ref(gtk_widget_get_frame_clock(self->scrolled_)));
    self->paintHandler_ = g_signal_connect(self->clock_, "after-paint", G_CALLBACK(onAfterPaint), self);
    // Asks for a frame, because rows are checked only after painting; without it a still window
    // might not report its first rows.
    gtk_widget_queue_draw(self->scrolled_);
}

void ListContent::onUnmap(GtkWidget *, gpointer data)
{
    auto *self = static_cast<ListContent *>(data);
    self->stopWatching();
    self->visibleRows_.clear(); // shown again, rows appear again
}

// By this point in the frame the layout is done, so the bounds read are those just painted.
void ListContent::onAfterPaint(GdkFrameClock *, gpointer data) { static_cast<ListContent *>(data)->measureVisible(); }

// Does nothing when no clock is held, so map, unmap and the destructor can each call it without
// asking first.
void ListContent::stopWatching()
{
    if (clock_) {
        g_signal_handler_disconnect(clock_, paintHandler_);
        g_object_unref(clock_);
        clock_ = nullptr;
        paintHandler_ = 0;
    }
}

// Finds the rows in view now, compares them with those of the last frame, and checks each newcomer
// for the end-reached event. A row that scrolls out and back in counts as a newcomer again.
void ListContent::measureVisible()
{
    if (horizontal_) {
        return;
    }
    const int height = gtk_widget_get_height(scrolled_);
    std::set<uint32_t> visible;
    for (const auto &[key, cell] : bound_) {
        // Headers and footers are left out; only rows can trigger the event.
        if ((key >> 32) != uint64_t(ListEntryKind::row)) {
            continue;
        }
        GtkWidget *parent = gtk_widget_get_parent(cell);
        // The view keeps some cells bound outside the visible part. Hidden ones, or those whose
        // list item is hidden, must not count as seen.
        if (!gtk_widget_get_mapped(cell) || (parent && !gtk_widget_get_child_visible(parent))) {
            continue;
        }
        graphene_rect_t r;
        if (!gtk_widget_compute_bounds(cell, scrolled_, &r)) {
            continue;
        }
        // One visible pixel is enough. In a window 600 high, a row of 56 at y = -40 ends at 16 and
        // counts; a row at y = 600 does not.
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
    // Stored before events go out, so the next comparison starts from this frame whatever a
    // handler does.
    visibleRows_ = std::move(visible);
    for (uint32_t id : appeared) {
        // endReachedDue decides from the row's place in leafIndex_, which apply() rebuilds with
        // each update, so rows added at the end move the trigger along.
        if (endReachedDue(id, leafIndex_, cb) && eventCallbackId(cb) != 0) {
            ++endReachedSent_;
            FerroElementBridge::sendPressEvent(eventCallbackId(cb), nodeId_);
        }
    }
}

std::unique_ptr<NodeContent> makeListContent(const FerroUINode &node) { return std::make_unique<ListContent>(node); }

ListProbe listProbe(GtkWidget *contentWidget)
{
    return contentPart<ListContent>(contentWidget, kContentKey, &ListContent::probe);
}

// Null when the widget holds no list, and also when the row has no bound cell.
GtkWidget *listSwipeRow(GtkWidget *contentWidget, uint32_t rowId)
{
    ListContent *c = contentUnder<ListContent>(contentWidget, kContentKey);
    return c ? c->swipeRowOnShow(rowId) : nullptr;
}

// An empty string can mean no list, no bound cell for that line, or a line whose text is empty.
std::string listLineText(GtkWidget *contentWidget, uint32_t sectionId, bool header)
{
    ListContent *c = contentUnder<ListContent>(contentWidget, kContentKey);
    return c ? c->lineText(sectionId, header) : std::string();
}

} // namespace ferro
