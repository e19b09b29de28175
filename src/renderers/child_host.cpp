/*
 * Routes a GTK widget's measure, size_allocate, snapshot and contains calls to a heap-held set of
 * std::functions, which may be missing as a whole or one by one. childHostNew makes a host without
 * them, childHostSetFunctions installs a set and asks for a new layout, and childHostDetach drops
 * it, after which the host measures as zero. Children are parented from outside and released in
 * dispose, while the functions live until finalize unless dropped sooner.
 */
#include "child_host.h"

#include <algorithm>

struct FerroChildHost {
    GtkWidget parent_instance;
    // Owned by the host; null before the first set and after a detach, so the callbacks test it
    // before use.
    ferro::ChildHostFunctions *functions;
};

struct FerroChildHostClass {
    GtkWidgetClass parent_class;
};

G_DEFINE_TYPE(FerroChildHost, ferro_child_host, GTK_TYPE_WIDGET)

namespace {

FerroChildHost *asHost(GtkWidget *w) { return reinterpret_cast<FerroChildHost *>(w); }

void hostDispose(GObject *object)
{
    GtkWidget *w = GTK_WIDGET(object);
    // Unparenting changes the child list, so the first child is fetched anew each time; a repeated
    // dispose finds none.
    while (GtkWidget *child = gtk_widget_get_first_child(w)) {
        gtk_widget_unparent(child);
    }
    G_OBJECT_CLASS(ferro_child_host_parent_class)->dispose(object);
}

void hostFinalize(GObject *object)
{
    delete asHost(GTK_WIDGET(object))->functions;
    G_OBJECT_CLASS(ferro_child_host_parent_class)->finalize(object);
}

void hostMeasure(GtkWidget *w, GtkOrientation orientation, int forSize, int *minimum, int *natural, int *minBaseline,
                 int *natBaseline)
{
    *minimum = 0;
    *natural = 0;
    *minBaseline = -1;
    *natBaseline = -1;
    // GTK expects natural to be at least minimum: an owner that gives minimum 40 and leaves
    // natural at 0 ends with 40 for both.
    if (auto *f = asHost(w)->functions; f && f->measure) {
        f->measure(orientation, forSize, minimum, natural);
        *natural = std::max(*natural, *minimum);
    }
}

void hostAllocate(GtkWidget *w, int width, int height, int)
{
    if (auto *f = asHost(w)->functions; f && f->allocate) {
        f->allocate(width, height);
    }
}

void hostSnapshot(GtkWidget *w, GtkSnapshot *snapshot)
{
    auto *f = asHost(w)->functions;
    if (!f) {
        return;
    }
    if (f->snapshot) {
        f->snapshot(snapshot);
        return;
    }
    for (GtkWidget *c = gtk_widget_get_first_child(w); c; c = gtk_widget_get_next_sibling(c)) {
        if (!GTK_IS_NATIVE(c)) { // a popover draws on its own surface
            gtk_widget_snapshot_child(w, c, snapshot);
        }
    }
}

gboolean hostContains(GtkWidget *w, double x, double y)
{
    if (auto *f = asHost(w)->functions; f && f->contains) {
        return f->contains(x, y);
    }
    return GTK_WIDGET_CLASS(ferro_child_host_parent_class)->contains(w, x, y);
}

} // namespace

static void ferro_child_host_class_init(FerroChildHostClass *klass)
{
    G_OBJECT_CLASS(klass)->dispose = hostDispose;
    G_OBJECT_CLASS(klass)->finalize = hostFinalize;
    GtkWidgetClass *widgetClass = GTK_WIDGET_CLASS(klass);
    widgetClass->measure = hostMeasure;
    widgetClass->size_allocate = hostAllocate;
    widgetClass->snapshot = hostSnapshot;
    widgetClass->contains = hostContains;
}

static void ferro_child_host_init(FerroChildHost *self) { self->functions = nullptr; }

namespace ferro {

GtkWidget *childHostNew(const char *cssName)
{
    return GTK_WIDGET(g_object_new(ferro_child_host_get_type(), "css-name", cssName, nullptr));
}

void childHostSetFunctions(GtkWidget *host, ChildHostFunctions functions)
{
    FerroChildHost *self = asHost(host);
    // This destroys the old closures, so a call from inside one of them would destroy it while it
    // runs.
    delete self->functions;
    self->functions = new ChildHostFunctions(std::move(functions));
    gtk_widget_queue_resize(host);
}

void childHostDetach(GtkWidget *host)
{
    FerroChildHost *self = asHost(host);
    delete self->functions;
    self->functions = nullptr;
}

} // namespace ferro
