/*
 * Shows a long list in a GtkListView although only a window of its rows exists as nodes. The model
 * has one line per drawable row, and a cell whose row has no node draws a placeholder. After each
 * painted frame while the list is mapped, measure() hands the rows on screen to tracker_, which
 * sends window requests to PHP; an update() with other children then makes apply() renew the
 * window and refill the bound cells. Row widgets are cached by node id, apart from the cells that
 * GTK recycles. Rows can be built only after attached(), because fill() needs the owner's render
 * context.
 */
#include "virtual_list_renderer.h"

#include <gtk/gtk.h>

#include <cmath>
#include <map>
#include <set>
#include <string>
#include <unordered_map>

#include "display_css.h"
#include "main_loop_clock.h"
#include "console_log.h"
#include "element_bridge.h"
#include "key_list_model.h"
#include "list_cell.h"
#include "node_widget.h"
#include "visible_window_tracker.h"

namespace ferro {
class VirtualListContent;
}

namespace ferro {

namespace {

constexpr Argb kPlaceholderLight = 0xFFF2F2F7; // the platform's sixth grey
constexpr Argb kPlaceholderDark = 0xFF1C1C1E;

// The list's properties, read once per update so that the old and new values can be compared.
struct ListProps {
    int64_t count = 0;
    int64_t windowFrom = 0;
    int64_t windowTo = 0;
    double rowHeight = 56;
    int64_t overscan = 30;
    uint32_t cbId = 0;
    uint32_t nodeId = 0;

    static ListProps of(const FerroUINode &node)
    {
        ListProps p;
        // A negative count is taken as an empty list.
        p.count = std::max<int64_t>(0, node.props.getInt("count", 0));
        p.windowFrom = node.props.getInt("window_from", 0);
        p.windowTo = node.props.getInt("window_to", 0);
        p.rowHeight = sanitizedRowHeight(node.props.getFloat("estimated_row_height", 56));
        p.overscan = node.props.getInt("overscan", 30);
        p.cbId = static_cast<uint32_t>(node.props.getCallbackId("on_window_change"));
        p.nodeId = node.id;
        return p;
    }
    // Compares just the values handed to the tracker. The row height is left out, so a new
    // estimate alone does not disturb it.
    bool sameWindow(const ListProps &o) const
    {
        return count == o.count && windowFrom == o.windowFrom && windowTo == o.windowTo && overscan == o.overscan &&
               cbId == o.cbId && nodeId == o.nodeId;
    }
};

// Rows sit edge to edge: the theme's row padding would shift every row
// off the estimated positions.
void addRowStyle()
{
    static bool added = false;
    addDisplayCss(added, "listview.ferro-virtual-list > row { padding: 0; margin: 0; min-height: 0; border: none; }",
                  GTK_STYLE_PROVIDER_PRIORITY_APPLICATION);
}

// The cell's row over the whole cell.
void allocateRow(GtkWidget *cell, int width, int height)
{
    if (GtkWidget *child = gtk_widget_get_first_child(cell)) {
        gtk_widget_allocate(child, width, height, -1, nullptr);
    }
}

// The cell's row, or while it has none the placeholder in 'argb'.
void snapshotRowOrPlaceholder(GtkWidget *cell, GtkSnapshot *snapshot, Argb argb)
{
    if (GtkWidget *child = gtk_widget_get_first_child(cell)) {
        gtk_widget_snapshot_child(cell, child, snapshot);
        return;
    }
    // Splits the packed colour into fractions: in 0xFFF2F2F7 the red byte 0xF2 is 242, which gives
    // about 0.95.
    const GdkRGBA colour{((argb >> 16) & 0xFF) / 255.0f, ((argb >> 8) & 0xFF) / 255.0f, (argb & 0xFF) / 255.0f,
                         ((argb >> 24) & 0xFF) / 255.0f};
    const graphene_rect_t area = GRAPHENE_RECT_INIT(0, 0, static_cast<float>(gtk_widget_get_width(cell)),
                                                    static_cast<float>(gtk_widget_get_height(cell)));
    gtk_snapshot_append_color(snapshot, &colour, &area);
}

// A cell no list holds: before its first bind, after an unbind, or once its
// list has gone. The default row height and the light placeholder.
class UnboundCell final : public ListCellOwner {
public:
    // Only the vertical size is set; for the width the caller's values stay as they are.
    void cellMeasure(GtkWidget *, GtkOrientation o, int, int *minimum, int *natural) override
    {
        if (o == GTK_ORIENTATION_VERTICAL) {
            *minimum = *natural = 56;
        }
    }
    void cellAllocate(GtkWidget *cell, int width, int height) override { allocateRow(cell, width, height); }
    void cellSnapshot(GtkWidget *cell, GtkSnapshot *snapshot) override
    {
        snapshotRowOrPlaceholder(cell, snapshot, kPlaceholderLight);
    }
};

ListCellOwner *unboundCell()
{
    // One instance without state serves the cells of all lists and outlives each list, so a cell
    // left over from a destroyed list still has an owner to call.
    static UnboundCell unbound;
    return &unbound;
}

} // namespace

// Both the node's content and the owner that bound cells ask for measuring, allocation and
// drawing. Cells keep a plain pointer to it, so they must be handed to unboundCell() before it is
// destroyed.
class VirtualListContent final : public NodeContent, public ListCellOwner {
public:
    explicit VirtualListContent(const FerroUINode &node)
    {
        props_ = ListProps::of(node);
        // A window request travels as a text-change event whose text describes the window. The
        // count of requests is reported by probe().
        tracker_ = std::make_unique<VisibleWindowTracker>(delaysOn(mainLoopClock()), [this](const WindowRequest &r) {
            ++requestsSent_;
            FerroElementBridge::sendTextChangeEvent(r.callbackId, r.nodeId, r.text);
        });
        rows_ = keyListModelNew();
        factory_ = gtk_signal_list_item_factory_new();
        g_signal_connect(factory_, "setup", G_CALLBACK(onSetup), this);
        g_signal_connect(factory_, "bind", G_CALLBACK(onBind), this);
        g_signal_connect(factory_, "unbind", G_CALLBACK(onUnbind), this);
        // The selection model takes over the reference it is given, so an extra one is made here
        // and rows_ keeps its own until the destructor.
        auto *selection = gtk_no_selection_new(G_LIST_MODEL(g_object_ref(rows_)));
        list_ = gtk_list_view_new(GTK_SELECTION_MODEL(selection), factory_); // takes both
        gtk_list_view_set_show_separators(GTK_LIST_VIEW(list_), FALSE);
        gtk_widget_add_css_class(list_, "ferro-virtual-list");
        addRowStyle();
        scrolled_ = g_object_ref_sink(gtk_scrolled_window_new());
        // Rows never scroll sideways.
        gtk_scrolled_window_set_policy(GTK_SCROLLED_WINDOW(scrolled_), GTK_POLICY_NEVER, GTK_POLICY_AUTOMATIC);
        gtk_scrolled_window_set_child(GTK_SCROLLED_WINDOW(scrolled_), list_);
        // Lets virtualListProbe and virtualListRow find this object from the bare widget. The
        // destructor clears it, so a widget that outlives its content answers with null.
        g_object_set_data(G_OBJECT(scrolled_), "ferro-virtual-list", this);
        g_signal_connect(scrolled_, "map", G_CALLBACK(onMap), this);
        g_signal_connect(scrolled_, "unmap", G_CALLBACK(onUnmap), this);
        apply(node);
        tracker_->update(props_.count, props_.windowFrom, props_.windowTo, props_.overscan, props_.cbId, props_.nodeId);
    }

    ~VirtualListContent() override
    {
        tracker_.reset(); // its pending check goes with it
        stopWatching();
        // The cells may live on if something else still holds the scrolled window, so they get an
        // owner that does not die with this list.
        for (auto &[index, cell] : bound_) {
            listCellSetOwner(cell, unboundCell());
        }
        bound_.clear();
        // The handlers carry a plain pointer to this object. They are cut before the widgets are
        // released, since tearing the list down can still emit unbind or unmap.
        g_signal_handlers_disconnect_by_data(factory_, this);
        g_signal_handlers_disconnect_by_data(scrolled_, this);
        g_object_set_data(G_OBJECT(scrolled_), "ferro-virtual-list", nullptr);
        for (auto &[id, row] : rowWidgets_) {
            // A row still sitting in a cell is taken out first, which drops the cell's reference;
            // ours goes after that.
            if (gtk_widget_get_parent(row.widget)) {
                gtk_widget_unparent(row.widget);
            }
            g_object_unref(row.widget);
        }
        g_object_unref(rows_);
        g_object_unref(scrolled_);
    }

    GtkWidget *widget() override { return scrolled_; }
    void attached(NodeView &owner) override { owner_ = &owner; }
    // A list takes the space it is offered; asked freely, ten rows.
    std::optional<Size> sizeThatFits(const Proposal &proposal) const override
    {
        // With rows of 56, a list of 3 asks for 168 and a list of 500 asks for 560. A height that
        // is offered replaces this.
        const double rows = static_cast<double>(std::min<int64_t>(props_.count, 10));
        return Size{proposal.width.value_or(0), proposal.height.value_or(rows * props_.rowHeight)};
    }

    void update(const FerroUINode &node) override
    {
        const ListProps before = props_;
        props_ = ListProps::of(node);
        apply(node);
        // The content is applied on each update, but the tracker hears of it only when one of its
        // own inputs has changed.
        if (!before.sameWindow(props_)) {
            tracker_->update(props_.count, props_.windowFrom, props_.windowTo, props_.overscan, props_.cbId,
                             props_.nodeId);
        }
    }

    // The cell's height at a width: the row's node view, or the estimate.
    int cellHeight(int64_t index, GtkWidget *child, int width)
    {
        if (child) {
            if (NodeView *view = nodeViewOf(child)) {
                Proposal proposal;
                // GTK passes -1 when it asks without a width, and the row is then measured with
                // its width left open.
                proposal.width = width > 0 ? std::optional<double>(width) : std::nullopt;
                // Rounded up so that a fractional row is not cut off: 56.2 becomes 57.
                return static_cast<int>(std::ceil(view->sizeThatFits(proposal).height));
            }
        }
        (void)index;
        return static_cast<int>(std::ceil(props_.rowHeight));
    }

    void cellMeasure(GtkWidget *cell, GtkOrientation o, int forSize, int *minimum, int *natural) override
    {
        if (o == GTK_ORIENTATION_VERTICAL) {
            *minimum = *natural = cellHeight(static_cast<int64_t>(listCellKey(cell)), gtk_widget_get_first_child(cell),
                                             forSize);
        }
    }
    void cellAllocate(GtkWidget *cell, int width, int height) override { allocateRow(cell, width, height); }
    void cellSnapshot(GtkWidget *cell, GtkSnapshot *snapshot) override
    {
        snapshotRowOrPlaceholder(cell, snapshot, placeholderColour());
    }

    Argb placeholderColour() const
    {
        // Until an owner is attached the scheme is unknown, and the light placeholder is used.
        if (NodeView *owner = ownerView()) {
            return owner->renderContext()->scheme == ColorScheme::dark ? kPlaceholderDark : kPlaceholderLight;
        }
        return kPlaceholderLight;
    }

    // The view drawn for a row, or null when no cell is bound to that row or its cell shows the
    // placeholder.
    NodeView *boundRow(int64_t index) const
    {
        auto it = bound_.find(index);
        GtkWidget *child = it != bound_.end() ? gtk_widget_get_first_child(it->second) : nullptr;
        return child ? nodeViewOf(child) : nullptr;
    }

    VirtualListProbe probe() const
    {
        return VirtualListProbe{scrolled_, list_, static_cast<int64_t>(keyListSize(rows_)), rowWidgetsMade_,
                                requestsSent_};
    }

private:
    struct RowWidget {
        GtkWidget *widget; // a node widget, our reference
        int64_t index;
    };

    NodeView *ownerView() const { return owner_; }

    // Brings the window, the cached row widgets, the model and the bound cells in line with the
    // node, in that order, as each step reads what the one before has set.
    void apply(const FerroUINode &node)
    {
        bool capped = false;
        const auto drawn = static_cast<guint>(drawableRowCount(props_.count, props_.rowHeight, &capped));
        // Reported once for the life of the list; otherwise each update would log it again.
        if (capped && !cappedLogged_) {
            cappedLogged_ = true;
            consoleLog("[Ferrovane] virtual_list: count " + std::to_string(props_.count) + " capped to " +
                       std::to_string(drawn) + " rows");
        }
        // The published window: row index -> node.
        window_.clear();
        int64_t index = props_.windowFrom;
        for (const NodePtr &child : node.children()) {
            // Children outside the drawable range are dropped but still counted, so the others
            // keep their places: with window_from at -2 and five children, the first two are
            // skipped and the rest become rows 0, 1 and 2.
            if (index >= 0 && index < static_cast<int64_t>(drawn)) {
                window_[index] = child;
            }
            ++index;
        }
        // Row widgets of nodes that left the window go; kept ones update.
        std::unordered_map<uint32_t, int64_t> wanted;
        for (const auto &[i, child] : window_) {
            // If an id occurs twice, the lowest row keeps it: window_ is walked in row order and
            // emplace does not overwrite.
            wanted.emplace(child->id, i);
        }
        MountStats stats;
        for (auto it = rowWidgets_.begin(); it != rowWidgets_.end();) {
            auto want = wanted.find(it->first);
            NodeView *view = nodeViewOf(it->second.widget);
            // The same id is not enough to keep a widget: the node's type must match too,
            // otherwise the widget is dropped and fill() makes a new one when a cell needs it.
            const bool keep = want != wanted.end() && view && view->node()->type == window_[want->second]->type;
            if (!keep) {
                if (gtk_widget_get_parent(it->second.widget)) {
                    gtk_widget_unparent(it->second.widget);
                }
                g_object_unref(it->second.widget);
                it = rowWidgets_.erase(it);
                continue;
            }
            it->second.index = want->second;
            view->update(window_[want->second], stats);
            ++it;
        }
        // Growing the model can make GTK bind cells at once, and onBind reads window_ and
        // rowWidgets_ through fill(). Both must therefore be up to date before the count changes.
        keyListSetCount(rows_, drawn);
        // Cells on show now draw their new content.
        for (auto &[i, cell] : bound_) {
            fill(cell, i);
        }
    }

    // Puts the row's node widget into the cell, or leaves it empty for the
    // placeholder.
    void fill(GtkWidget *cell, int64_t index)
    {
        GtkWidget *want = nullptr;
        auto node = window_.find(index);
        if (node != window_.end()) {
            auto it = rowWidgets_.find(node->second->id);
            // A row's widget is made the first time a cell needs it, not when its node arrives, so
            // nodes in the window that are never bound cost no widget.
            if (it == rowWidgets_.end()) {
                if (NodeView *owner = ownerView()) {
                    MountStats stats;
                    // Our own reference keeps the widget alive between cells. It is given back in
                    // apply() when the node leaves the window, or in the destructor.
                    GtkWidget *made = g_object_ref_sink(
                        NodeView::create(node->second, owner->renderContext(), stats, 2));
                    ++rowWidgetsMade_;
                    it = rowWidgets_.emplace(node->second->id, RowWidget{made, index}).first;
                }
            }
            if (it != rowWidgets_.end()) {
                want = it->second.widget;
            }
        }
        listCellShow(cell, want);
        // A cell showing just a placeholder is hidden from assistive technology, as it has nothing
        // to announce.
        gtk_accessible_update_state(GTK_ACCESSIBLE(cell), GTK_ACCESSIBLE_STATE_HIDDEN, want == nullptr, -1);
        // The placeholder is painted by the cell's snapshot and has no widget of its own, so the
        // cell is asked to redraw when its content changes.
        gtk_widget_queue_draw(cell);
    }

    static void onSetup(GtkSignalListItemFactory *, GtkListItem *item, gpointer)
    {
        GtkWidget *cell = listCellNew();
        // A new cell gets an owner straight away, because GTK may measure it before its first
        // bind.
        listCellSetOwner(cell, unboundCell());
        gtk_list_item_set_child(item, cell);
    }

    static void onBind(GtkSignalListItemFactory *, GtkListItem *item, gpointer data)
    {
        auto *self = static_cast<VirtualListContent *>(data);
        // The key of a model line is its row index, so it can be looked up directly in window_ and
        // bound_.
        const auto index = guint(keyLineKey(gtk_list_item_get_item(item)));
        GtkWidget *cell = gtk_list_item_get_child(item);
        // The cell gets its owner and key before it is filled, since measuring a filled cell goes
        // through both.
        listCellBind(cell, self, static_cast<uint64_t>(index));
        self->bound_[index] = cell;
        self->fill(cell, index);
    }

    static void onUnbind(GtkSignalListItemFactory *, GtkListItem *item, gpointer data)
    {
        auto *self = static_cast<VirtualListContent *>(data);
        GtkWidget *cell = gtk_list_item_get_child(item);
        auto it = self->bound_.find(static_cast<int64_t>(listCellKey(cell)));
        // The entry is removed only if it still names this cell. If another cell has been bound to
        // the same row in the meantime, its entry stays.
        if (it != self->bound_.end() && it->second == cell) {
            self->bound_.erase(it);
        }
        if (GtkWidget *child = gtk_widget_get_first_child(cell)) {
            gtk_widget_unparent(child); // the row widget stays in the cache
        }
        // From here on the recycled cell no longer calls this list, until its next bind.
        listCellSetOwner(cell, unboundCell());
    }

    // Visibility from geometry, after every painted frame while shown.
    static void onMap(GtkWidget *, gpointer data)
    {
        auto *self = static_cast<VirtualListContent *>(data);
        // Drops an earlier connection first, so that mapping again cannot leave two handlers
        // measuring each frame.
        self->stopWatching();
        // A mapped widget is realized and so has a frame clock. The reference keeps that clock
        // valid for the later disconnect, even if the widget has moved to another window by then.
        self->clock_ = GDK_FRAME_CLOCK(g_object_ref(gtk_widget_get_frame_clock(self->scrolled_)));
        self->paintHandler_ = g_signal_connect(self->clock_, "after-paint", G_CALLBACK(onAfterPaint), self);
        // Asks for a frame, so that "after-paint" comes at least once even when nothing else
        // changes.
        gtk_widget_queue_draw(self->scrolled_);
    }
    static void onUnmap(GtkWidget *, gpointer data)
    {
        auto *self = static_cast<VirtualListContent *>(data);
        self->stopWatching();
        // An unmapped list shows no rows, and the tracker is told so with an empty set, since no
        // frame will report it any more.
        self->tracker_->setVisible({});
    }
    static void onAfterPaint(GdkFrameClock *, gpointer data) { static_cast<VirtualListContent *>(data)->measure(); }

    void stopWatching()
    {
        // The null check lets this run when nothing is being watched, as in a destructor call
        // after an unmap.
        if (clock_) {
            g_signal_handler_disconnect(clock_, paintHandler_);
            g_object_unref(clock_);
            clock_ = nullptr;
            paintHandler_ = 0;
        }
    }

    void measure()
    {
        const int height = gtk_widget_get_height(scrolled_);
        std::set<int64_t> visible;
        for (const auto &[index, cell] : bound_) {
            // GTK can keep cells bound for rows that are scrolled out of view, so being bound does
            // not count as being visible. The parent asked here is the list's own row widget
            // around the cell.
            if (!gtk_widget_get_mapped(cell) || !gtk_widget_get_child_visible(gtk_widget_get_parent(cell))) {
                continue;
            }
            graphene_rect_t r;
            if (!gtk_widget_compute_bounds(cell, scrolled_, &r)) {
                continue;
            }
            // A row counts when some part of it overlaps the viewport. A row of height 56 at -56
            // ends exactly at the top edge and is left out, at -55 it is in, and one starting at
            // the viewport's height is out.
            if (r.size.height > 0 && r.origin.y < height && r.origin.y + r.size.height > 0) {
                visible.insert(index);
            }
        }
        tracker_->setVisible(visible);
    }

    NodeView *owner_ = nullptr; // owns this content, so outlives it
    ListProps props_;
    std::unique_ptr<VisibleWindowTracker> tracker_;
    FerroKeyListModel *rows_ = nullptr;
    // Borrowed: the list view took the only reference, so this stays valid as long as list_ does.
    GtkListItemFactory *factory_ = nullptr;
    GtkWidget *list_ = nullptr;
    GtkWidget *scrolled_ = nullptr;
    // The published nodes by row index, limited to rows the model can draw.
    std::map<int64_t, NodePtr> window_;
    // Row widgets by node id, so a row whose node moves to another index keeps its widget. Each
    // entry holds one reference.
    std::unordered_map<uint32_t, RowWidget> rowWidgets_;
    // The cell now bound to each row. The cells belong to GTK, so onUnbind must remove an entry
    // before its cell is reused.
    std::unordered_map<int64_t, GtkWidget *> bound_;
    GdkFrameClock *clock_ = nullptr;
    gulong paintHandler_ = 0;
    bool cappedLogged_ = false;
    int64_t rowWidgetsMade_ = 0;
    int64_t requestsSent_ = 0;
};

std::unique_ptr<NodeContent> makeVirtualListContent(const FerroUINode &node)
{
    return std::make_unique<VirtualListContent>(node);
}

// Gives an empty probe for a null widget or one that carries no virtual list.
VirtualListProbe virtualListProbe(GtkWidget *contentWidget)
{
    auto *self = contentWidget ? static_cast<VirtualListContent *>(
                                     g_object_get_data(G_OBJECT(contentWidget), "ferro-virtual-list"))
                               : nullptr;
    return self ? self->probe() : VirtualListProbe{};
}

NodeView *virtualListRow(GtkWidget *contentWidget, int64_t index)
{
    auto *self = contentWidget ? static_cast<VirtualListContent *>(
                                     g_object_get_data(G_OBJECT(contentWidget), "ferro-virtual-list"))
                               : nullptr;
    return self ? self->boundRow(index) : nullptr;
}

} // namespace ferro
