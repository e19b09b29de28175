/*
 * Wraps a screen's content in a GTK widget that can carry a second child, the overlay column, on
 * top. wrapInOverlayHost finds or makes the wrapper and passes it the overlay node; update then
 * creates, refills or removes the column and stores its side and offset. The next allocation uses
 * these to place the column. GTK's virtual functions forward to the OverlayHost object, which the
 * widget instance owns and deletes on dispose.
 */
#include "overlay_host.h"

#include <algorithm>
#include <cmath>

#include "overlay_placement.h"
#include "node_strip.h"
#include "root_host_registry.h"

namespace ferro {
class OverlayHost;
}

// 'host' is null from instance init until wrapInOverlayHost sets it, and again after dispose, so
// each user checks it.
struct FerroOverlayHost {
    GtkWidget parent_instance;
    ferro::OverlayHost *host;
};

struct FerroOverlayHostClass {
    GtkWidgetClass parent_class;
};

G_DEFINE_TYPE(FerroOverlayHost, ferro_overlay_host, GTK_TYPE_WIDGET)

namespace ferro {

class OverlayHost {
public:
    OverlayHost(GtkWidget *self, GtkWidget *content) : self_(self), content_(content)
    {
        // Parenting sinks a floating reference, so the wrapper keeps the content alive until
        // dispose unparents it.
        gtk_widget_set_parent(content_, self_);
    }

    void dispose()
    {
        // Pointers are cleared as the children go, because a GTK widget must have no children left
        // when it is finalized and a second pass must find nothing to do.
        for (GtkWidget **w : {&column_, &content_}) {
            if (*w) {
                gtk_widget_unparent(*w);
                *w = nullptr;
            }
        }
    }

    GtkWidget *content() const { return content_; }
    GtkWidget *column() const { return column_; }

    void update(const NodePtr &overlay)
    {
        if (!overlay) {
            // Without an overlay node the column and its views go entirely; a later one starts
            // from a new strip.
            if (column_) {
                gtk_widget_unparent(column_);
                column_ = nullptr;
            }
            gtk_widget_queue_allocate(self_);
            return;
        }
        if (!column_) {
            // Beside and between its nodes the screen below keeps the pointer.
            column_ = NodeStrip::create(GTK_ORIENTATION_VERTICAL, 0, GTK_ALIGN_CENTER, true);
            gtk_widget_set_name(column_, "floating-overlay");
            gtk_widget_set_parent(column_, self_); // above the content
        }
        // Side and offset are only stored here and take effect in allocate, so an allocation is
        // queued even if the nodes stayed the same.
        isTop_ = OverlayPlacement::pinsToTop(overlay->props.getString("alignment", "bottom"));
        offset_ = double(overlay->props.getInt("offset", 0));
        NodeStrip::of(column_)->setNodes(overlay->children());
        gtk_widget_queue_allocate(self_);
    }

    // The column has no say in the size: an overlay taller than the content does not make the
    // window grow.
    void measure(GtkOrientation o, int forSize, int *minimum, int *natural)
    {
        *minimum = *natural = 0;
        if (content_) {
            gtk_widget_measure(content_, o, forSize, minimum, natural, nullptr, nullptr);
        }
    }

    void allocate(int width, int height)
    {
        if (content_) {
            gtk_widget_allocate(content_, width, height, -1, nullptr);
        }
        if (!column_) {
            return;
        }
        // The column across the whole width: each node is proposed all of
        // it and centred at the width it takes.
        const int w = width;
        int natH = 0;
        gtk_widget_measure(column_, GTK_ORIENTATION_VERTICAL, w, nullptr, &natH, nullptr, nullptr);
        // The desktop has no safe areas.
        const double edge = OverlayPlacement::edgeDistance(offset_, isTop_, 0);
        // Height 800, offset 0 and a column 50 high: at the bottom the edge is 60, so y is 800 -
        // 60 - 50 = 690; at the top y is 8.
        const double y = isTop_ ? edge : height - edge - natH;
        graphene_point_t p = GRAPHENE_POINT_INIT(0.f, float(std::round(y)));
        gtk_widget_allocate(column_, w, natH, -1, gsk_transform_translate(nullptr, &p));
    }

private:
    GtkWidget *self_;
    GtkWidget *content_;
    GtkWidget *column_ = nullptr;
    bool isTop_ = false;
    double offset_ = 0;
};

} // namespace ferro

static void ferro_overlay_host_dispose(GObject *object)
{
    auto *self = reinterpret_cast<FerroOverlayHost *>(object);
    // GObject may run dispose more than once. Clearing 'host' makes later runs skip to the parent
    // class.
    if (self->host) {
        self->host->dispose();
        delete self->host;
        self->host = nullptr;
    }
    G_OBJECT_CLASS(ferro_overlay_host_parent_class)->dispose(object);
}

static void ferro_overlay_host_measure(GtkWidget *w, GtkOrientation o, int forSize, int *minimum, int *natural,
                                       int *minBaseline, int *natBaseline)
{
    *minimum = *natural = 0;
    *minBaseline = *natBaseline = -1;
    // A widget without its host object keeps the zero size set above.
    if (auto *h = reinterpret_cast<FerroOverlayHost *>(w)->host) {
        h->measure(o, forSize, minimum, natural);
    }
}

static void ferro_overlay_host_allocate(GtkWidget *w, int width, int height, int)
{
    if (auto *h = reinterpret_cast<FerroOverlayHost *>(w)->host) {
        h->allocate(width, height);
    }
}

static void ferro_overlay_host_class_init(FerroOverlayHostClass *klass)
{
    G_OBJECT_CLASS(klass)->dispose = ferro_overlay_host_dispose;
    GtkWidgetClass *w = GTK_WIDGET_CLASS(klass);
    w->measure = ferro_overlay_host_measure;
    w->size_allocate = ferro_overlay_host_allocate;
    gtk_widget_class_set_css_name(w, "ferro-overlay-host");
}

static void ferro_overlay_host_init(FerroOverlayHost *self) { self->host = nullptr; }

namespace ferro {

namespace {
// Takes null and foreign widgets, answering null, so callers can pass a parent they know nothing
// about.
OverlayHost *hostOf(GtkWidget *w)
{
    return w && G_TYPE_CHECK_INSTANCE_TYPE(w, ferro_overlay_host_get_type())
               ? reinterpret_cast<FerroOverlayHost *>(w)->host
               : nullptr;
}
} // namespace

// The content's present parent tells whether it is already wrapped, so no table of hosts is
// needed. The content is wrapped even without an overlay node, which lets an overlay appear later
// without reparenting the screen. A newly made wrapper is returned with a floating reference.
GtkWidget *wrapInOverlayHost(const NodePtr &root, GtkWidget *content)
{
    NodePtr overlay = firstChildOfType(root, "floating_overlay");
    GtkWidget *parent = gtk_widget_get_parent(content);
    OverlayHost *host = hostOf(parent);
    if (!host || host->content() != content) {
        parent = GTK_WIDGET(g_object_new(ferro_overlay_host_get_type(), nullptr));
        host = new OverlayHost(parent, content);
        reinterpret_cast<FerroOverlayHost *>(parent)->host = host;
    }
    host->update(overlay);
    return parent;
}

GtkWidget *overlayHostColumn(GtkWidget *host)
{
    OverlayHost *h = hostOf(host);
    return h ? h->column() : nullptr;
}

} // namespace ferro
