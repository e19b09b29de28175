/*
 * A GTK widget with at most one child that passes measure, allocate and snapshot to a
 * ContentBoxOwner, whose default methods apply them to that child. The owner pointer is borrowed,
 * so an owner must detach before it goes; the box then measures as zero and draws nothing, though
 * it keeps its child until dispose. ownedContentBox and releaseContentBox pair that detach with a
 * reference held by the owner. schemeOf finds the colour scheme by walking up to a node view.
 */
#include "content_box.h"

#include "node_widget.h"

struct FerroContentBox {
    GtkWidget parent_instance;
    // Borrowed, never freed here; null once detached or disposed.
    ferro::ContentBoxOwner *owner;
    GtkWidget *child;
};

struct FerroContentBoxClass {
    GtkWidgetClass parent_class;
};

G_DEFINE_TYPE(FerroContentBox, ferro_content_box, GTK_TYPE_WIDGET)

namespace {

FerroContentBox *asBox(GtkWidget *w) { return reinterpret_cast<FerroContentBox *>(w); }

void boxDispose(GObject *object)
{
    FerroContentBox *self = asBox(GTK_WIDGET(object));
    // Dispose can run more than once, so the pointer is cleared after the child is unparented.
    if (self->child) {
        gtk_widget_unparent(self->child);
        self->child = nullptr;
    }
    self->owner = nullptr;
    G_OBJECT_CLASS(ferro_content_box_parent_class)->dispose(object);
}

void boxMeasure(GtkWidget *widget, GtkOrientation orientation, int forSize, int *minimum, int *natural,
                int *minBaseline, int *natBaseline)
{
    *minimum = *natural = 0;
    *minBaseline = *natBaseline = -1;
    if (FerroContentBox *self = asBox(widget); self->owner) {
        self->owner->measure(widget, orientation, forSize, minimum, natural);
    }
}

// The child's: a wrapping label's height follows the width it is given,
// which GTK asks only of a widget that says so.
GtkSizeRequestMode boxRequestMode(GtkWidget *widget)
{
    FerroContentBox *self = asBox(widget);
    // With no child there is no width-for-height trade, so a constant size is reported.
    return self->child ? gtk_widget_get_request_mode(self->child) : GTK_SIZE_REQUEST_CONSTANT_SIZE;
}

void boxAllocate(GtkWidget *widget, int width, int height, int)
{
    if (FerroContentBox *self = asBox(widget); self->owner) {
        self->owner->allocate(widget, width, height);
    }
}

void boxSnapshot(GtkWidget *widget, GtkSnapshot *snapshot)
{
    if (FerroContentBox *self = asBox(widget); self->owner) {
        self->owner->snapshot(widget, snapshot);
    }
}

} // namespace

static void ferro_content_box_class_init(FerroContentBoxClass *klass)
{
    G_OBJECT_CLASS(klass)->dispose = boxDispose;
    GtkWidgetClass *widgetClass = GTK_WIDGET_CLASS(klass);
    widgetClass->measure = boxMeasure;
    widgetClass->get_request_mode = boxRequestMode;
    widgetClass->size_allocate = boxAllocate;
    widgetClass->snapshot = boxSnapshot;
}

static void ferro_content_box_init(FerroContentBox *self)
{
    self->owner = nullptr;
    self->child = nullptr;
}

namespace ferro {

void ContentBoxOwner::measure(GtkWidget *box, GtkOrientation orientation, int forSize, int *minimum, int *natural)
{
    // Without a child the outputs keep the zeros boxMeasure wrote.
    if (GtkWidget *child = contentBoxChild(box)) {
        gtk_widget_measure(child, orientation, forSize, minimum, natural, nullptr, nullptr);
    }
}

void ContentBoxOwner::allocate(GtkWidget *box, int width, int height)
{
    if (GtkWidget *child = contentBoxChild(box)) {
        // The -1 means no baseline, matching what boxMeasure reports.
        gtk_widget_allocate(child, width, height, -1, nullptr);
    }
}

void ContentBoxOwner::snapshot(GtkWidget *box, GtkSnapshot *snapshot)
{
    if (GtkWidget *child = contentBoxChild(box)) {
        gtk_widget_snapshot_child(box, child, snapshot);
    }
}

GtkWidget *contentBoxNew(ContentBoxOwner *owner, GtkWidget *child, const char *cssName)
{
    GtkWidget *widget = GTK_WIDGET(g_object_new(ferro_content_box_get_type(), "css-name", cssName, nullptr));
    FerroContentBox *self = asBox(widget);
    self->owner = owner;
    if (child) {
        self->child = child;
        // Parenting sinks a floating child, so the box holds the reference; the child must not
        // have a parent yet.
        gtk_widget_set_parent(child, widget);
    }
    return widget;
}

GtkWidget *contentBoxChild(GtkWidget *box) { return box ? asBox(box)->child : nullptr; }

void contentBoxSetChild(GtkWidget *box, GtkWidget *child)
{
    FerroContentBox *self = asBox(box);
    // Setting the same child again must stop here: unparenting could drop its last reference
    // before it is parented again.
    if (self->child == child) {
        return;
    }
    if (self->child) {
        gtk_widget_unparent(self->child);
    }
    self->child = child;
    if (child) {
        gtk_widget_set_parent(child, box);
    }
    gtk_widget_queue_resize(box);
}

void contentBoxDetach(GtkWidget *box)
{
    if (box) {
        asBox(box)->owner = nullptr;
    }
}

GtkWidget *ownedContentBox(ContentBoxOwner *owner, GtkWidget *child, const char *cssName)
{
    // Sinking turns the floating reference into one the caller owns and gives back through
    // releaseContentBox.
    return GTK_WIDGET(g_object_ref_sink(contentBoxNew(owner, child, cssName)));
}

void releaseContentBox(GtkWidget *box)
{
    if (box) {
        // Detach comes first because others may still hold the box after the unref and would call
        // into an owner that is gone.
        contentBoxDetach(box);
        g_object_unref(box);
    }
}

ColorScheme schemeOf(GtkWidget *widget)
{
    // The walk starts at the widget itself and the nearest node view wins; a null widget skips the
    // loop and gives light.
    for (GtkWidget *w = widget; w; w = gtk_widget_get_parent(w)) {
        if (NodeView *view = nodeViewOf(w)) {
            return view->colorScheme();
        }
    }
    return ColorScheme::light;
}

} // namespace ferro
