#include "text_leaf.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <string>

namespace {

struct Height {
    int width = -2; // none
    int height = 0;
    int baseline = -1;
    int lineWidth = 0; // the widest line laid out at 'width'
};

struct LeafState {
    std::string text;
    PangoAttrList *attrs = nullptr;
    int align = 0;
    int maxLines = 0;
    // Letter spacing: the layout may wrap even at its unwrapped width, so
    // every width is laid out.
    bool spaced = false;
    bool rtl = false; // the widget's direction when configured

    PangoLayout *layout = nullptr;
    PangoContext *context = nullptr; // the layout's, not referenced: the layout holds it
    guint contextSerial = 0;
    int layoutWidth = -1;     // the width the layout is set to, in pixels; -1 unwrapped
    int layoutLineWidth = -1; // its widest line at that width; -1 not known

    // Valid while the text, attributes, settings and context stay.
    bool widthsKnown = false;
    int minWidth = 0;
    int naturalWidth = 0;
    int naturalHeight = 0;
    int naturalBaseline = -1;
    std::array<Height, 2> heights{};
    size_t nextHeight = 0;
};

} // namespace

struct FerroTextLeaf {
    GtkWidget parent_instance;
    LeafState *state;
};

struct FerroTextLeafClass {
    GtkWidgetClass parent_class;
};

G_DEFINE_TYPE(FerroTextLeaf, ferro_text_leaf, GTK_TYPE_WIDGET)

namespace {

LeafState &stateOf(GtkWidget *w) { return *reinterpret_cast<FerroTextLeaf *>(w)->state; }

void forgetMeasures(LeafState &s)
{
    s.widthsKnown = false;
    s.heights = {};
    s.nextHeight = 0;
}

void dropLayout(LeafState &s)
{
    if (s.layout) {
        g_object_unref(s.layout);
        s.layout = nullptr;
    }
    s.context = nullptr;
    forgetMeasures(s);
}

// The window's context: one for all its leaves, which GTK updates when the
// desktop's font settings change. A leaf outside a window has its own.
PangoContext *contextFor(GtkWidget *widget)
{
    GtkRoot *root = gtk_widget_get_root(widget);
    return gtk_widget_get_pango_context(root ? GTK_WIDGET(root) : widget);
}

// As a label justifies its lines: leading and trailing follow the widget's
// direction.
PangoAlignment alignmentOf(int align, bool rtl)
{
    if (align == 1) {
        return PANGO_ALIGN_CENTER;
    }
    return (align == 2) != rtl ? PANGO_ALIGN_RIGHT : PANGO_ALIGN_LEFT;
}

void configure(GtkWidget *widget, LeafState &s)
{
    s.rtl = gtk_widget_get_direction(widget) == GTK_TEXT_DIR_RTL;
    pango_layout_set_text(s.layout, s.text.c_str(), int(s.text.size()));
    pango_layout_set_attributes(s.layout, s.attrs);
    pango_layout_set_alignment(s.layout, alignmentOf(s.align, s.rtl));
    pango_layout_set_wrap(s.layout, PANGO_WRAP_WORD_CHAR);
    pango_layout_set_ellipsize(s.layout, s.maxLines >= 1 ? PANGO_ELLIPSIZE_END : PANGO_ELLIPSIZE_NONE);
    pango_layout_set_height(s.layout, s.maxLines >= 1 ? -s.maxLines : -1);
    pango_layout_set_width(s.layout, -1);
    s.layoutWidth = -1;
    s.layoutLineWidth = -1;
}

LeafState &ensureLayout(GtkWidget *widget)
{
    LeafState &s = stateOf(widget);
    PangoContext *context = contextFor(widget);
    if (s.layout && s.context != context) {
        dropLayout(s);
    }
    if (!s.layout) {
        s.layout = pango_layout_new(context);
        s.context = context;
        s.contextSerial = pango_context_get_serial(context);
        configure(widget, s);
    } else if (const guint serial = pango_context_get_serial(context); serial != s.contextSerial) {
        // New font options or resolution: the layout notices by itself,
        // the measures kept here do not.
        s.contextSerial = serial;
        forgetMeasures(s);
    }
    return s;
}

void setLayoutWidth(LeafState &s, int width)
{
    if (s.layoutWidth != width) {
        pango_layout_set_width(s.layout, width < 0 ? -1 : width * PANGO_SCALE);
        s.layoutWidth = width;
        s.layoutLineWidth = -1;
    }
}

// Lines are broken greedily, each as long as the width lets it be: lines
// laid out at one width whose widest is 'lineWidth' break the same at any
// width from 'lineWidth' up to that one. Not so once lines are cut to a
// count (the ellipsis moves with the width) or letters are spaced. Only
// left-aligned left-to-right text takes that shortcut, as it draws from the
// same layout (drawsAsLaidOut): what is measured is what is drawn.
bool sameLines(const LeafState &s, int laidOutAt, int lineWidth, int width)
{
    return s.maxLines < 1 && !s.spaced && s.align == 0 && !s.rtl && lineWidth <= width && width <= laidOutAt;
}

// The narrowest a wrapping text gets: its widest character cluster (the
// layout breaks between any two clusters of a word too long for its line).
int widestCluster(PangoLayout *layout)
{
    int widest = 0;
    PangoLayoutIter *it = pango_layout_get_iter(layout);
    do {
        PangoRectangle logical;
        pango_layout_iter_get_cluster_extents(it, nullptr, &logical);
        widest = std::max(widest, logical.width);
    } while (pango_layout_iter_next_cluster(it));
    pango_layout_iter_free(it);
    return PANGO_PIXELS_CEIL(widest);
}

void ensureWidths(LeafState &s)
{
    if (s.widthsKnown) {
        return;
    }
    setLayoutWidth(s, -1);
    int width = 0;
    pango_layout_get_size(s.layout, &width, nullptr);
    int height = 0;
    pango_layout_get_pixel_size(s.layout, nullptr, &height);
    s.naturalHeight = height;
    s.naturalBaseline = pango_layout_get_baseline(s.layout) / PANGO_SCALE;
    s.minWidth = s.text.empty() ? 0 : std::min(widestCluster(s.layout), PANGO_PIXELS_CEIL(width));
    s.naturalWidth = std::max(PANGO_PIXELS_CEIL(width), s.minWidth);
    s.widthsKnown = true;
}

// The height at 'width': at or past the natural width the unwrapped lines
// (nothing wraps or is cut there), else laid out once and kept.
Height heightFor(LeafState &s, int width)
{
    ensureWidths(s);
    if (width < 0 || (width >= s.naturalWidth && !s.spaced)) {
        return {width, s.naturalHeight, s.naturalBaseline};
    }
    for (const Height &h : s.heights) {
        if (h.width == width || (h.width >= 0 && sameLines(s, h.width, h.lineWidth, width))) {
            return h;
        }
    }
    setLayoutWidth(s, width);
    int lineWidth = 0, height = 0;
    pango_layout_get_pixel_size(s.layout, &lineWidth, &height);
    s.layoutLineWidth = lineWidth;
    const Height h{width, height, pango_layout_get_baseline(s.layout) / PANGO_SCALE, lineWidth};
    s.heights[s.nextHeight] = h;
    s.nextHeight = (s.nextHeight + 1) % s.heights.size();
    return h;
}

// The narrowest width whose lines fit in 'height' (a label's width for a
// height): a search between the minimum and natural widths.
int widthForHeight(LeafState &s, int height)
{
    int lo = s.minWidth, hi = s.naturalWidth;
    while (lo < hi) {
        int mid = (lo + hi) / 2;
        setLayoutWidth(s, mid);
        int w = 0, h = 0;
        pango_layout_get_size(s.layout, &w, &h);
        w = PANGO_PIXELS_CEIL(w);
        if (w > mid) {
            lo = mid = w;
        } else if (PANGO_PIXELS_CEIL(h) > height) {
            lo = mid + 1;
        } else {
            hi = mid;
        }
    }
    return lo;
}

void leafMeasure(GtkWidget *widget, GtkOrientation orientation, int forSize, int *minimum, int *natural,
                 int *minBaseline, int *natBaseline)
{
    LeafState &s = ensureLayout(widget);
    *minBaseline = *natBaseline = -1;
    if (orientation == GTK_ORIENTATION_HORIZONTAL) {
        ensureWidths(s);
        *minimum = s.minWidth;
        *natural = s.naturalWidth;
        if (forSize >= 0 && s.maxLines < 1) {
            *minimum = *natural = widthForHeight(s, forSize);
        }
        return;
    }
    const Height h = heightFor(s, forSize);
    *minimum = *natural = h.height;
    *minBaseline = *natBaseline = h.baseline;
}

GtkSizeRequestMode leafRequestMode(GtkWidget *) { return GTK_SIZE_REQUEST_HEIGHT_FOR_WIDTH; }

// Whether the layout as it is draws what one set to 'width' would: the same
// lines (unwrapped ones at any width past the natural one), left aligned
// and left to right, so that their place does not follow the width either.
bool drawsAsLaidOut(LeafState &s, int width)
{
    if (s.align != 0 || s.rtl || s.spaced) {
        return false;
    }
    if (s.layoutWidth < 0 ? width < s.naturalWidth
                          : s.layoutLineWidth < 0 || !sameLines(s, s.layoutWidth, s.layoutLineWidth, width)) {
        return false;
    }
    for (GSList *l = pango_layout_get_lines_readonly(s.layout); l; l = l->next) {
        if (static_cast<PangoLayoutLine *>(l->data)->resolved_dir != PANGO_DIRECTION_LTR) {
            return false;
        }
    }
    return true;
}

void layOutForDrawing(GtkWidget *widget, LeafState &s)
{
    ensureWidths(s);
    const int width = gtk_widget_get_width(widget);
    if (s.layoutWidth != width && !drawsAsLaidOut(s, width)) {
        setLayoutWidth(s, width);
    }
}

void leafSnapshot(GtkWidget *widget, GtkSnapshot *snapshot)
{
    LeafState &s = ensureLayout(widget);
    if (s.text.empty()) {
        return;
    }
    layOutForDrawing(widget, s);
    // Placed as a label places its layout: the alignment over the lines'
    // box, centred in the height.
    PangoRectangle logical;
    pango_layout_get_pixel_extents(s.layout, nullptr, &logical);
    const float leading = s.align == 1 ? 0.5f : s.align == 2 ? 1.0f : 0.0f;
    const float xalign = s.rtl ? 1.0f - leading : leading;
    const int x = int(std::floor(xalign * float(gtk_widget_get_width(widget) - logical.width) - float(logical.x)));
    const int y = int(std::floor(float(gtk_widget_get_height(widget) - logical.height) * 0.5f));
    GdkRGBA color;
    G_GNUC_BEGIN_IGNORE_DEPRECATIONS
    gtk_style_context_get_color(gtk_widget_get_style_context(widget), &color);
    G_GNUC_END_IGNORE_DEPRECATIONS
    gtk_snapshot_save(snapshot);
    const graphene_point_t at = GRAPHENE_POINT_INIT(float(x), float(y));
    gtk_snapshot_translate(snapshot, &at);
    gtk_snapshot_append_layout(snapshot, s.layout, &color);
    gtk_snapshot_restore(snapshot);
}

void leafRoot(GtkWidget *widget)
{
    GTK_WIDGET_CLASS(ferro_text_leaf_parent_class)->root(widget);
    dropLayout(stateOf(widget)); // another window's context
}

void leafUnroot(GtkWidget *widget)
{
    dropLayout(stateOf(widget));
    GTK_WIDGET_CLASS(ferro_text_leaf_parent_class)->unroot(widget);
}

void leafDirectionChanged(GtkWidget *widget, GtkTextDirection previous)
{
    if (LeafState &s = stateOf(widget); s.layout) {
        configure(widget, s);
    }
    forgetMeasures(stateOf(widget));
    GTK_WIDGET_CLASS(ferro_text_leaf_parent_class)->direction_changed(widget, previous);
}

void leafFinalize(GObject *object)
{
    LeafState *s = reinterpret_cast<FerroTextLeaf *>(object)->state;
    dropLayout(*s);
    if (s->attrs) {
        pango_attr_list_unref(s->attrs);
    }
    delete s;
    G_OBJECT_CLASS(ferro_text_leaf_parent_class)->finalize(object);
}

} // namespace

static void ferro_text_leaf_class_init(FerroTextLeafClass *klass)
{
    G_OBJECT_CLASS(klass)->finalize = leafFinalize;
    GtkWidgetClass *widgetClass = GTK_WIDGET_CLASS(klass);
    widgetClass->measure = leafMeasure;
    widgetClass->get_request_mode = leafRequestMode;
    widgetClass->snapshot = leafSnapshot;
    widgetClass->root = leafRoot;
    widgetClass->unroot = leafUnroot;
    widgetClass->direction_changed = leafDirectionChanged;
    gtk_widget_class_set_css_name(widgetClass, "label");
    gtk_widget_class_set_accessible_role(widgetClass, GTK_ACCESSIBLE_ROLE_LABEL);
}

static void ferro_text_leaf_init(FerroTextLeaf *self) { self->state = new LeafState; }

namespace ferro {

GtkWidget *textLeafNew() { return GTK_WIDGET(g_object_new(ferro_text_leaf_get_type(), nullptr)); }

bool isTextLeaf(GtkWidget *widget) { return widget && G_TYPE_CHECK_INSTANCE_TYPE(widget, ferro_text_leaf_get_type()); }

void textLeafSet(GtkWidget *leaf, std::string_view text, PangoAttrList *attrs, int align, int maxLines)
{
    LeafState &s = stateOf(leaf);
    const bool newText = s.text != text;
    const bool newAttrs = !(s.attrs == attrs || (s.attrs && attrs && pango_attr_list_equal(s.attrs, attrs)));
    if (!newText && !newAttrs && s.align == align && s.maxLines == maxLines) {
        return;
    }
    if (newText) {
        s.text.assign(text);
        gtk_accessible_update_property(GTK_ACCESSIBLE(leaf), GTK_ACCESSIBLE_PROPERTY_LABEL, s.text.c_str(), -1);
    }
    if (newAttrs) {
        if (attrs) {
            pango_attr_list_ref(attrs);
        }
        if (s.attrs) {
            pango_attr_list_unref(s.attrs);
        }
        s.attrs = attrs;
        s.spaced = false;
        if (attrs) {
            GSList *all = pango_attr_list_get_attributes(attrs);
            for (GSList *l = all; l; l = l->next) {
                s.spaced = s.spaced || static_cast<PangoAttribute *>(l->data)->klass->type == PANGO_ATTR_LETTER_SPACING;
            }
            g_slist_free_full(all, reinterpret_cast<GDestroyNotify>(pango_attribute_destroy));
        }
    }
    s.align = align;
    s.maxLines = maxLines;
    if (s.layout) {
        configure(leaf, s);
    }
    forgetMeasures(s);
    gtk_widget_queue_resize(leaf);
}

const char *textLeafText(GtkWidget *widget)
{
    if (GTK_IS_LABEL(widget)) {
        return gtk_label_get_text(GTK_LABEL(widget));
    }
    return isTextLeaf(widget) ? stateOf(widget).text.c_str() : nullptr;
}

PangoAttrList *textLeafAttributes(GtkWidget *widget)
{
    if (GTK_IS_LABEL(widget)) {
        return gtk_label_get_attributes(GTK_LABEL(widget));
    }
    return isTextLeaf(widget) ? stateOf(widget).attrs : nullptr;
}

float textLeafXAlign(GtkWidget *widget)
{
    if (GTK_IS_LABEL(widget)) {
        return gtk_label_get_xalign(GTK_LABEL(widget));
    }
    const int align = isTextLeaf(widget) ? stateOf(widget).align : 0;
    return align == 1 ? 0.5f : align == 2 ? 1.0f : 0.0f;
}

int textLeafLines(GtkWidget *widget)
{
    if (GTK_IS_LABEL(widget)) {
        return gtk_label_get_lines(GTK_LABEL(widget));
    }
    const int lines = isTextLeaf(widget) ? stateOf(widget).maxLines : 0;
    return lines >= 1 ? lines : -1;
}

PangoEllipsizeMode textLeafEllipsize(GtkWidget *widget)
{
    if (GTK_IS_LABEL(widget)) {
        return gtk_label_get_ellipsize(GTK_LABEL(widget));
    }
    return isTextLeaf(widget) && stateOf(widget).maxLines >= 1 ? PANGO_ELLIPSIZE_END : PANGO_ELLIPSIZE_NONE;
}

PangoLayout *textLeafLayout(GtkWidget *widget)
{
    if (GTK_IS_LABEL(widget)) {
        return gtk_label_get_layout(GTK_LABEL(widget));
    }
    if (!isTextLeaf(widget)) {
        return nullptr;
    }
    LeafState &s = ensureLayout(widget);
    layOutForDrawing(widget, s);
    return s.layout;
}

} // namespace ferro
