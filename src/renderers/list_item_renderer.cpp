/*
 * Builds a list item's row from its node's props: a leading slot, a column of three texts and a
 * trailing slot inside a content box. Construction, node updates, colour scheme changes and theme
 * changes meet in rebuild(), which restyles the texts on each pass but builds a side again only
 * when its recorded inputs differ. Marks, icons and pictures are drawn by a small glyph widget.
 * Clicks send events with ids stored on the buttons, or open a menu made from the node's children.
 * The builders also note what they made in a probe record, which listItemProbe reads back through
 * the widget.
 */
#include "list_item_renderer.h"

#include <algorithm>
#include <cmath>
#include <optional>

#include "gobject_ref.h"
#include "accessibility.h"
#include "localized.h"
#include "action_menu.h"
#include "content_box.h"
#include "element_bridge.h"
#include "icon_image.h"
#include "icon_names.h"
#include "image_renderer.h"
#include "label_style.h"
#include "list_rows.h"
#include "scaled_font.h"
#include "symbol_icons.h"

namespace ferro {
namespace {

// With none there is no clip; circle rounds the corners by half the shorter side, rounded by a
// fixed 4.
enum class GlyphShape { none, circle, rounded };

// The widget holds this by pointer, because GObject allocates instances without running C++
// constructors. glyphSetIcon asks for no resize or redraw, so callers set the icon right after
// glyphNew, before the glyph joins the row.
struct GlyphState {
    int width = 0, height = 0; // the frame; 0: the icon's size
    GlyphShape shape = GlyphShape::none;
    Argb fill = 0;
    std::string icon; // a theme icon name, drawn centred in 'iconColour'
    int pixelSize = 0;
    Argb iconColour = 0;
    GtkWidget *child = nullptr; // a label (centred) or a picture (filling)
    bool fillChild = false;
};

} // namespace
} // namespace ferro

// A fixed frame drawing a filled shape, a symbolic icon in a colour of its
// own and, clipped to the shape, one child: the leading and trailing marks,
// icons, avatars and monograms of a list item.
G_DECLARE_FINAL_TYPE(FerroItemGlyph, ferro_item_glyph, FERRO, ITEM_GLYPH, GtkWidget)
struct _FerroItemGlyph {
    GtkWidget parent_instance;
    ferro::GlyphState *state;
};
G_DEFINE_TYPE(FerroItemGlyph, ferro_item_glyph, GTK_TYPE_WIDGET)

static void glyphMeasure(GtkWidget *widget, GtkOrientation o, int, int *minimum, int *natural, int *minB, int *natB)
{
    const ferro::GlyphState &s = *FERRO_ITEM_GLYPH(widget)->state;
    *minB = *natB = -1;
    // The child has no say in the size. A 40 x 40 avatar frame measures 40, while a mark made with
    // 0 x 0 and a 22 pixel icon measures 22 both ways.
    const int fixed = o == GTK_ORIENTATION_HORIZONTAL ? s.width : s.height;
    *minimum = *natural = fixed > 0 ? fixed : s.pixelSize;
}

static void glyphAllocate(GtkWidget *widget, int width, int height, int)
{
    const ferro::GlyphState &s = *FERRO_ITEM_GLYPH(widget)->state;
    if (!s.child) {
        return;
    }
    // A picture covers the whole frame; a label gets its natural size and is centred below.
    if (s.fillChild) {
        gtk_widget_allocate(s.child, width, height, -1, nullptr);
        return;
    }
    int w = 0, h = 0;
    gtk_widget_measure(s.child, GTK_ORIENTATION_HORIZONTAL, -1, nullptr, &w, nullptr, nullptr);
    // The height is measured for the width the label will really get.
    gtk_widget_measure(s.child, GTK_ORIENTATION_VERTICAL, w, nullptr, &h, nullptr, nullptr);
    // In a 40 x 40 frame an 18 x 20 label lands at (11, 10). A label larger than the frame gets a
    // negative offset, so it stays centred and the shape's clip cuts its edges. The allocation
    // takes over the transform.
    const graphene_point_t at = GRAPHENE_POINT_INIT(float(width - w) / 2, float(height - h) / 2);
    gtk_widget_allocate(s.child, w, h, -1, gsk_transform_translate(nullptr, &at));
}

// Painting goes from back to front: fill, child, icon. The clip is pushed first so that it cuts
// all three to the shape.
static void glyphSnapshot(GtkWidget *widget, GtkSnapshot *snapshot)
{
    const ferro::GlyphState &s = *FERRO_ITEM_GLYPH(widget)->state;
    const float w = float(gtk_widget_get_width(widget)), h = float(gtk_widget_get_height(widget));
    const graphene_rect_t bounds = GRAPHENE_RECT_INIT(0, 0, w, h);
    bool clipped = false;
    if (s.shape != ferro::GlyphShape::none) {
        GskRoundedRect r;
        // A 40 x 40 circle gets a radius of 20; a frame that is not square would come out as a
        // pill.
        gsk_rounded_rect_init_from_rect(&r, &bounds, s.shape == ferro::GlyphShape::circle ? std::min(w, h) / 2 : 4.f);
        gtk_snapshot_push_rounded_clip(snapshot, &r);
        clipped = true;
    }
    if (s.fill != 0) {
        const GdkRGBA c = ferro::rgbaOf(s.fill);
        gtk_snapshot_append_color(snapshot, &c, &bounds);
    }
    if (s.child) {
        gtk_widget_snapshot_child(widget, s.child, snapshot);
    }
    // The icon is looked up at drawing time with the widget's current scale factor, so it stays
    // sharp after a move to a display of another scale. An empty name or a size of 0 draws no
    // icon.
    if (!s.icon.empty() && s.pixelSize > 0) {
        const ferro::GRef<GtkIconPaintable> icon = ferro::adoptRef(gtk_icon_theme_lookup_icon(
            ferro::ferroIconTheme(gtk_widget_get_display(widget)), s.icon.c_str(), nullptr, s.pixelSize,
            gtk_widget_get_scale_factor(widget), GTK_TEXT_DIR_NONE, GtkIconLookupFlags(0)));
        if (icon) {
            const float size = float(s.pixelSize);
            // Rounding keeps the icon on whole units: 18 in 40 sits at 11, and 23 in 24 at 1
            // rather than 0.5.
            const graphene_point_t at = GRAPHENE_POINT_INIT(std::round((w - size) / 2), std::round((h - size) / 2));
            gtk_snapshot_save(snapshot);
            gtk_snapshot_translate(snapshot, &at);
            // GTK expects the symbolic colours in the order foreground, error, warning, success;
            // the first one tints the plain parts of the icon.
            const GdkRGBA colours[4] = {ferro::rgbaOf(s.iconColour),
                                        ferro::rgbaOf(ferro::destructiveRed(ferro::ColorScheme::light)),
                                        ferro::rgbaOf(0xFFFF9500), ferro::rgbaOf(0xFF34C759)};
            gtk_symbolic_paintable_snapshot_symbolic(GTK_SYMBOLIC_PAINTABLE(icon.get()), snapshot, size, size, colours,
                                                     4);
            gtk_snapshot_restore(snapshot);
        }
    }
    // Each push needs its pop, or the snapshot would end with an open clip.
    if (clipped) {
        gtk_snapshot_pop(snapshot);
    }
}

static void glyphDispose(GObject *object)
{
    ferro::GlyphState &s = *FERRO_ITEM_GLYPH(object)->state;
    // A hand-parented child must be unparented before its parent is finalized. Clearing the
    // pointer lets dispose run again without harm.
    if (s.child) {
        gtk_widget_unparent(s.child);
        s.child = nullptr;
    }
    G_OBJECT_CLASS(ferro_item_glyph_parent_class)->dispose(object);
}

static void glyphFinalize(GObject *object)
{
    // The state goes here and not in dispose, which reads it and may run more than once.
    delete FERRO_ITEM_GLYPH(object)->state;
    G_OBJECT_CLASS(ferro_item_glyph_parent_class)->finalize(object);
}

static void ferro_item_glyph_class_init(FerroItemGlyphClass *klass)
{
    G_OBJECT_CLASS(klass)->dispose = glyphDispose;
    G_OBJECT_CLASS(klass)->finalize = glyphFinalize;
    GtkWidgetClass *w = GTK_WIDGET_CLASS(klass);
    w->measure = glyphMeasure;
    w->size_allocate = glyphAllocate;
    w->snapshot = glyphSnapshot;
}

static void ferro_item_glyph_init(FerroItemGlyph *self) { self->state = new ferro::GlyphState(); }

namespace ferro {

namespace {

constexpr const char *kContentKey = "ferro-list-item-content";
constexpr const char *kCallbackKey = "ferro-item-callback";
constexpr const char *kNodeKey = "ferro-item-node";
constexpr const char *kValueKey = "ferro-item-value";

constexpr Argb kAccent = 0xFF007AFF; // the platform's accent blue
constexpr double kDisabledOpacity = 0.5;
Argb primaryLabel(ColorScheme s) { return s == ColorScheme::dark ? 0xFFFFFFFF : 0xFF000000; }
// The top byte is the alpha: 0x99 is 153 of 255, so this text is 60% opaque and takes on some of
// the container colour behind it.
Argb secondaryLabel(ColorScheme s) { return s == ColorScheme::dark ? 0x99EBEBF5 : 0x993C3C43; }
Argb systemGray5(ColorScheme s) { return s == ColorScheme::dark ? 0xFF2C2C2E : 0xFFE5E5EA; }

GtkWidget *glyphNew(int width, int height, GlyphShape shape, Argb fill)
{
    GtkWidget *w = GTK_WIDGET(g_object_new(ferro_item_glyph_get_type(), nullptr));
    GlyphState &s = *FERRO_ITEM_GLYPH(w)->state;
    s.width = width;
    s.height = height;
    s.shape = shape;
    s.fill = fill;
    // Centring on both axes keeps a taller or wider slot from stretching the frame beyond its
    // measured size.
    gtk_widget_set_valign(w, GTK_ALIGN_CENTER);
    gtk_widget_set_halign(w, GTK_ALIGN_CENTER);
    return w;
}

GlyphState &glyphOf(GtkWidget *w) { return *FERRO_ITEM_GLYPH(w)->state; }

void glyphSetIcon(GtkWidget *w, std::optional<std::string> icon, int pixelSize, Argb colour)
{
    GlyphState &s = glyphOf(w);
    // A missing icon becomes an empty name, which the snapshot skips. The pixel size is still
    // stored, so a glyph without a fixed frame keeps its room.
    s.icon = icon.value_or("");
    s.pixelSize = pixelSize;
    s.iconColour = colour;
}

void glyphSetChild(GtkWidget *w, GtkWidget *child, bool fill)
{
    GlyphState &s = glyphOf(w);
    s.child = child;
    s.fillChild = fill;
    // Parenting takes the child's floating reference, so the glyph owns it from here until
    // glyphDispose unparents it.
    gtk_widget_set_parent(child, w);
}

// The theme icon of a platform symbol used as it is.
std::optional<std::string> symbolIcon(const std::string &symbol)
{
    const std::optional<std::string_view> icon = themeIconForSymbol(symbol);
    // The symbol must be mapped and the theme must have the icon; failing either, the mark keeps
    // its room but shows no icon. The name is copied to a string because a string_view need not
    // end in a null.
    if (!icon || !gtk_icon_theme_has_icon(ferroIconTheme(), std::string(*icon).c_str())) {
        return std::nullopt;
    }
    return std::string(*icon);
}

GtkWidget *textLabel()
{
    GtkWidget *label = gtk_label_new(nullptr);
    // With markup and underline off, characters such as < and _ in an app's text show as they were
    // typed.
    gtk_label_set_use_markup(GTK_LABEL(label), FALSE);
    gtk_label_set_use_underline(GTK_LABEL(label), FALSE);
    gtk_label_set_xalign(GTK_LABEL(label), 0);
    gtk_label_set_wrap(GTK_LABEL(label), TRUE);
    // Lines break between words, and inside a word that is wider than the label.
    gtk_label_set_wrap_mode(GTK_LABEL(label), PANGO_WRAP_WORD_CHAR);
    return label;
}

// Callback, node and value come from the button's own data, so the handler needs no pointer to the
// content. Data that was not set reads as 0, and a callback of 0 sends nothing. The mark does not
// flip itself here; its look follows the node's props.
void onMarkClicked(GtkButton *button, gpointer)
{
    const auto cb = GPOINTER_TO_UINT(g_object_get_data(G_OBJECT(button), kCallbackKey));
    const auto node = GPOINTER_TO_UINT(g_object_get_data(G_OBJECT(button), kNodeKey));
    const bool value = GPOINTER_TO_INT(g_object_get_data(G_OBJECT(button), kValueKey)) != 0;
    if (cb != 0) {
        FerroElementBridge::sendCheckboxChangeEvent(cb, node, value);
    }
}

void onIconButtonClicked(GtkButton *button, gpointer)
{
    const auto cb = GPOINTER_TO_UINT(g_object_get_data(G_OBJECT(button), kCallbackKey));
    const auto node = GPOINTER_TO_UINT(g_object_get_data(G_OBJECT(button), kNodeKey));
    if (cb != 0) {
        FerroElementBridge::sendPressEvent(cb, node);
    }
}

// Everything a side's look depends on, so a side is built again only when
// one of them changed.
struct SideInputs {
    std::string type, value;
    // Two colours whose meaning depends on the side. Leading: monogram fill, then icon background.
    // Trailing: icon colour, then text colour.
    int64_t a = 0, b = 0;
    bool checked = false;
    int64_t cb = 0;
    bool menu = false;
    std::string extra;
    ColorScheme scheme = ColorScheme::light;
    FerroUITokens tokens;
    // The comparison covers each field, so a prop that buildLeading or buildTrailing starts to
    // read must be added here too, or a change to it would leave the old widgets in place.
    bool operator==(const SideInputs &) const = default;
};

// Owns one reference to the content box and, through it, the widget tree; the other widget members
// are plain pointers into that tree. node_ is borrowed and replaced on update, so a builder reads
// it afresh instead of keeping anything from an earlier node.
class ListItemContent final : public NodeContent, public ContentBoxOwner {
public:
    explicit ListItemContent(const FerroUINode &node) : node_(&node)
    {
        row_ = gtk_box_new(GTK_ORIENTATION_HORIZONTAL, 16);
        gtk_widget_set_margin_start(row_, 16);
        gtk_widget_set_margin_end(row_, 16);
        gtk_widget_set_margin_top(row_, 12);
        gtk_widget_set_margin_bottom(row_, 12);
        leadingSlot_ = gtk_box_new(GTK_ORIENTATION_HORIZONTAL, 0);
        gtk_widget_set_valign(leadingSlot_, GTK_ALIGN_CENTER);
        texts_ = gtk_box_new(GTK_ORIENTATION_VERTICAL, 2);
        gtk_widget_set_hexpand(texts_, TRUE); // with the flexible space after it
        gtk_widget_set_valign(texts_, GTK_ALIGN_CENTER);
        overline_ = textLabel();
        headline_ = textLabel();
        supporting_ = textLabel();
        gtk_box_append(GTK_BOX(texts_), overline_);
        gtk_box_append(GTK_BOX(texts_), headline_);
        gtk_box_append(GTK_BOX(texts_), supporting_);
        trailingSlot_ = gtk_box_new(GTK_ORIENTATION_HORIZONTAL, 0);
        gtk_widget_set_valign(trailingSlot_, GTK_ALIGN_CENTER);
        gtk_box_append(GTK_BOX(row_), leadingSlot_);
        gtk_box_append(GTK_BOX(row_), texts_);
        gtk_box_append(GTK_BOX(row_), trailingSlot_);
        // One element for assistive technologies: its texts together.
        gtk_accessible_update_state(GTK_ACCESSIBLE(overline_), GTK_ACCESSIBLE_STATE_HIDDEN, TRUE, -1);
        gtk_accessible_update_state(GTK_ACCESSIBLE(headline_), GTK_ACCESSIBLE_STATE_HIDDEN, TRUE, -1);
        gtk_accessible_update_state(GTK_ACCESSIBLE(supporting_), GTK_ACCESSIBLE_STATE_HIDDEN, TRUE, -1);
        // A new widget's reference is floating; sinking it makes it ours, so the box lives until
        // the destructor even when no parent holds it.
        box_ = adoptRef(static_cast<GtkWidget *>(g_object_ref_sink(contentBoxNew(this, row_, "ferro-list-item"))));
        // Lets listItemProbe get from the bare widget back to this object.
        g_object_set_data(G_OBJECT(box_.get()), kContentKey, this);
        // Both palettes are watched, since the scheme can switch later. The callbacks capture
        // this, so the destructor has to give both tokens back.
        lightToken_ = FerroUITheme::shared().light.observe(
            [this](const FerroUITokens &, const Animation &) { rebuild(); });
        darkToken_ = FerroUITheme::shared().dark.observe(
            [this](const FerroUITokens &, const Animation &) { rebuild(); });
        // Comes last because it uses the labels, the slots and the box made above.
        rebuild();
    }

    ~ListItemContent() override
    {
        // Observers go first, so a theme change cannot call rebuild() on a row being taken apart.
        FerroUITheme::shared().light.unobserve(lightToken_);
        FerroUITheme::shared().dark.unobserve(darkToken_);
        if (menuButton_) {
            // The click handler carries this as its data, and the button may outlive us if
            // something else still refers to it.
            g_signal_handlers_disconnect_by_data(menuButton_, this);
        }
        if (menu_) {
            // The popover was parented to the button by hand, so it must be unparented by hand
            // while the button still exists.
            gtk_widget_unparent(menu_);
            menu_ = nullptr;
        }
        for (auto &holder : pictures_) {
            holder.reset();
        }
        // Other holders may keep the box alive after this; with the key cleared, a later probe
        // finds nothing instead of a dead object.
        g_object_set_data(G_OBJECT(box_.get()), kContentKey, nullptr);
        contentBoxDetach(box_.get());
        box_.reset();
    }

    GtkWidget *widget() override { return box_.get(); }
    bool fillsProposedWidth() const override { return true; }
    void update(const FerroUINode &node) override
    {
        // The pointer changes before rebuild(), which reads the props, the id and later the menu
        // entries through it.
        node_ = &node;
        rebuild();
    }
    void colorSchemeChanged(ColorScheme scheme) override
    {
        if (scheme != scheme_) {
            scheme_ = scheme;
            rebuild();
        }
    }

    void snapshot(GtkWidget *box, GtkSnapshot *snapshot) override
    {
        // Disabled dims the row as one layer: its container colour with
        // its content.
        if (disabled_) {
            gtk_snapshot_push_opacity(snapshot, kDisabledOpacity);
        }
        // A container colour of 0 means none. It is appended before the content, so it lies
        // beneath it.
        if (container_ != 0) {
            const GdkRGBA c = rgbaOf(container_);
            const graphene_rect_t r = GRAPHENE_RECT_INIT(0, 0, float(gtk_widget_get_width(box)),
                                                         float(gtk_widget_get_height(box)));
            gtk_snapshot_append_color(snapshot, &c, &r);
        }
        ContentBoxOwner::snapshot(box, snapshot);
        if (disabled_) {
            gtk_snapshot_pop(snapshot);
        }
    }

    ListItemProbe probe() const
    {
        // Starts from what the builders recorded and adds what can be read live. A hidden overline
        // or supporting text is reported as null; the headline is shown even when empty, so it is
        // given as it is.
        ListItemProbe p = probe_;
        p.overline = gtk_widget_get_visible(overline_) ? overline_ : nullptr;
        p.headline = headline_;
        p.supporting = gtk_widget_get_visible(supporting_) ? supporting_ : nullptr;
        p.menu = menu_;
        p.opacity = disabled_ ? kDisabledOpacity : 1.0;
        return p;
    }

private:
    // Runs for each change, however small. The texts and the container are refreshed directly, and
    // each side is described as SideInputs and compared with the last one built. An update that
    // touches only the headline thus keeps the side widgets, their loaded pictures and an open
    // menu.
    void rebuild()
    {
        const GenericProps &p = node_->props;
        const FerroUITokens &tokens = FerroUITheme::shared().resolve(scheme_);
        container_ = argbOf(p.getColor("container_color", 0));
        disabled_ = p.getBool("disabled");

        auto text = [&](GtkWidget *label, const char *key, const char *colourKey, double size, Argb fallback,
                        bool always) {
            const std::string t = p.getString(key);
            // An empty overline or supporting line is hidden so it takes no height or spacing; the
            // headline passes true and keeps its line.
            gtk_widget_set_visible(label, always || !t.empty());
            // Setting equal text again would cost a needless new layout.
            if (t != gtk_label_get_text(GTK_LABEL(label))) {
                gtk_label_set_text(GTK_LABEL(label), t.c_str());
            }
            // A colour of 0 counts as not given and yields to the fallback.
            const Argb c = argbOf(p.getColor(colourKey, 0));
            setLabelStyle(label, size, PANGO_WEIGHT_NORMAL, c != 0 ? c : fallback, scheme_);
        };
        text(overline_, "overline", "overline_color", 12, secondaryLabel(scheme_), false);
        text(headline_, "headline", "headline_color", 17, primaryLabel(scheme_), true);
        text(supporting_, "supporting", "supporting_color", 15, secondaryLabel(scheme_), false);
        std::string spoken;
        for (const char *key : {"overline", "headline", "supporting"}) {
            const std::string t = p.getString(key);
            if (!t.empty()) {
                // The separator goes between non-empty parts only: an empty overline, "Inbox" and
                // "3 new" are spoken as "Inbox, 3 new".
                spoken += (spoken.empty() ? "" : ", ") + t;
            }
        }
        applyA11yLabel(texts_, spoken);

        const ItemSide leading = itemSide(p.getString("leading_type"), p.getString("leading_value"),
                                          p.getString("leading_icon"));
        // Filled by position, so the order must follow the fields of SideInputs. The leading side
        // has no menu and no extra text, hence the false and the empty braces.
        SideInputs lead{leading.type,
                        leading.value,
                        p.getColor("leading_monogram_color", 0),
                        p.getColor("leading_icon_bg_color", 0),
                        p.getBool("leading_checked"),
                        p.getCallbackId("on_leading_change"),
                        false,
                        {},
                        scheme_,
                        tokens};
        // The flag forces the first build. Without it, inputs equal to a default SideInputs would
        // skip buildLeading, and the empty slot would not be hidden.
        if (!leadBuilt_ || !(lead == lead_)) {
            lead_ = lead;
            leadBuilt_ = true;
            buildLeading();
        }
        const ItemSide trailing = itemSide(p.getString("trailing_type"), p.getString("trailing_value"),
                                           p.getString("trailing_icon"));
        // A checkbox reports through its change callback, other types through the press callback.
        // The badges and the label are joined with a separator so that "ab" with "c" does not
        // compare equal to "a" with "bc".
        SideInputs trail{trailing.type,
                         trailing.value,
                         p.getColor("trailing_icon_color", 0),
                         p.getColor("trailing_text_color", 0),
                         p.getBool("trailing_checked"),
                         p.getCallbackId(trailing.type == "checkbox" ? "on_trailing_change" : "on_trailing_press"),
                         p.getBool("has_trailing_menu"),
                         p.getString("trailing_badges_json") + "\x1f" + p.getString("trailing_a11y_label"),
                         scheme_,
                         tokens};
        if (!trailBuilt_ || !(trail == trail_)) {
            trail_ = trail;
            trailBuilt_ = true;
            buildTrailing();
        }
        // The menu's entries are read when it opens; the node id may be new.
        if (probe_.leadingButton) {
            // The node id is not among the side's inputs, so a button that was kept would
            // otherwise go on sending the id it was built with.
            g_object_set_data(G_OBJECT(probe_.leadingButton), kNodeKey, GUINT_TO_POINTER(node_->id));
        }
        if (probe_.trailingButton) {
            g_object_set_data(G_OBJECT(probe_.trailingButton), kNodeKey, GUINT_TO_POINTER(node_->id));
        }
        // The container colour and the disabled opacity are painted in snapshot(), so a change to
        // them alone would not make GTK redraw.
        gtk_widget_queue_draw(box_.get());
    }

    static void clearSlot(GtkWidget *slot)
    {
        // Takes the first child again on each turn, as a removed child no longer has a next
        // sibling to step to.
        while (GtkWidget *child = gtk_widget_get_first_child(slot)) {
            gtk_box_remove(GTK_BOX(slot), child);
        }
    }

    // A picture of 'size' clipped to 'shape' on a grey placeholder, which is
    // all that shows while it loads or when it fails.
    GtkWidget *picture(const std::string &src, int size, GlyphShape shape)
    {
        GtkWidget *frame = glyphNew(size, size, shape, systemGray5(scheme_));
        // The image element's own widget, fed a node of our making: it loads
        // through the shared loader and stops when it goes.
        NodePtr image = FerroUINode::make(node_->id, "image", std::nullopt, std::nullopt,
                                          GenericProps({{"src", src}, {"fit", int64_t(2)}}), 0, 0, {});
        auto content = makeImageContentWithoutSpinner(*image);
        // The picture fills the frame, whose shape clips it and whose grey fill shows until there
        // is something to draw over it.
        glyphSetChild(frame, content->widget(), true);
        // A picture carries no text of its own, so assistive technologies pass over it.
        gtk_accessible_update_state(GTK_ACCESSIBLE(frame), GTK_ACCESSIBLE_STATE_HIDDEN, TRUE, -1);
        // The frame holds just the widget; the content object behind it must be kept here until
        // the side is built again.
        pictures_.push_back(std::move(content));
        return frame;
    }

    // A checkbox or radio mark: the symbol alone, or a flat button of at
    // least 44 x 44 that sends 'sendValue' with the callback.
    GtkWidget *selectionMark(const std::string &glyph, bool checked, int64_t cb, bool sendValue,
                             const std::string &a11yValue, GtkWidget **button)
    {
        // Right for the trailing side as well: rebuild() brings lead_ up to date first, and if it
        // was left as it was, its tokens compared equal to the current ones.
        const FerroUITokens &tokens = lead_.tokens;
        GtkWidget *symbol = glyphNew(0, 0, GlyphShape::none, 0);
        // The mark grows with the text: at a text scale of 1.25, 22 becomes 27.5 and rounds to 28.
        glyphSetIcon(symbol, symbolIcon(glyph), int(std::round(22 * textScale())),
                     checked ? tokens.primary : tokens.onSurfaceVariant);
        probe_.markGlyph = glyph;
        probe_.markColour = checked ? tokens.primary : tokens.onSurfaceVariant;
        const uint32_t callback = eventCallbackId(cb);
        *button = nullptr;
        // With no callback there is nothing to press, so the bare symbol carries the state for
        // assistive technologies, and *button stays null.
        if (callback == 0) {
            applyA11yValue(symbol, a11yValue);
            return symbol;
        }
        GtkWidget *b = gtk_button_new();
        gtk_button_set_has_frame(GTK_BUTTON(b), FALSE);
        gtk_button_set_child(GTK_BUTTON(b), fuiMinTapTarget(symbol));
        g_object_set_data(G_OBJECT(b), kCallbackKey, GUINT_TO_POINTER(callback));
        g_object_set_data(G_OBJECT(b), kNodeKey, GUINT_TO_POINTER(node_->id));
        // The value to send is fixed when the button is made. That holds up because a change of
        // the checked state alters SideInputs and so brings a new button.
        g_object_set_data(G_OBJECT(b), kValueKey, GINT_TO_POINTER(sendValue ? 1 : 0));
        g_signal_connect(b, "clicked", G_CALLBACK(onMarkClicked), nullptr);
        applyA11yValue(b, a11yValue);
        *button = b;
        return b;
    }

    void buildLeading()
    {
        // The slot is emptied before anything else, and the probe fields are reset with it, as
        // they would otherwise point to widgets that are gone.
        clearSlot(leadingSlot_);
        pictures_.clear(); // their widgets went with the slot
        probe_.leading = nullptr;
        probe_.leadingButton = nullptr;
        probe_.leadingKind.clear();
        probe_.monogram.clear();
        probe_.leadingFill = 0;
        const std::string &type = lead_.type;
        const std::string &value = lead_.value;
        GtkWidget *w = nullptr;
        if (type == "icon") {
            const Argb bg = argbOf(lead_.b);
            const std::optional<std::string> icon = themeIconForName(value);
            // On a coloured disc the icon is white and grows with the text inside a fixed 40 x 40
            // frame; without one it is a plain 24 x 24 icon in the secondary colour.
            if (bg != 0) {
                w = glyphNew(40, 40, GlyphShape::circle, bg);
                glyphSetIcon(w, icon, int(std::round(18 * textScale())), 0xFFFFFFFF);
                probe_.leadingFill = bg;
            } else {
                w = glyphNew(24, 24, GlyphShape::none, 0);
                glyphSetIcon(w, icon, 24, secondaryLabel(scheme_));
            }
        } else if (type == "avatar") {
            w = picture(value, 40, GlyphShape::circle);
        } else if (type == "image") {
            w = picture(value, 56, GlyphShape::rounded);
        } else if (type == "monogram") {
            // A monogram colour of 0 means not given and falls back to the accent.
            const Argb fill = argbOf(lead_.a) != 0 ? argbOf(lead_.a) : kAccent;
            w = glyphNew(40, 40, GlyphShape::circle, fill);
            GtkWidget *label = gtk_label_new(nullptr);
            gtk_label_set_use_markup(GTK_LABEL(label), FALSE);
            probe_.monogram = monogramText(value);
            gtk_label_set_text(GTK_LABEL(label), probe_.monogram.c_str());
            setLabelStyle(label, 16, PANGO_WEIGHT_MEDIUM, 0xFFFFFFFF, scheme_);
            glyphSetChild(w, label, false);
            // The letters stand in for a picture, so they are kept from being read out beside the
            // item's texts.
            gtk_accessible_update_state(GTK_ACCESSIBLE(w), GTK_ACCESSIBLE_STATE_HIDDEN, TRUE, -1);
            probe_.leadingFill = fill;
        } else if (type == "checkbox") {
            // A checkbox sends the opposite of what it shows: pressed while checked, it reports
            // false.
            w = selectionMark(lead_.checked ? "checkmark.square.fill" : "square", lead_.checked, lead_.cb,
                              !lead_.checked, localized(lead_.checked ? "Checked" : "Unchecked"),
                              &probe_.leadingButton);
        } else if (type == "radio") {
            // A radio mark sends true whatever it shows, so pressing a selected one does not
            // unselect it.
            w = selectionMark(lead_.checked ? "circle.inset.filled" : "circle", lead_.checked, lead_.cb, true,
                              localized(lead_.checked ? "Selected" : "Not selected"), &probe_.leadingButton);
        }
        if (w) {
            probe_.leadingKind = type;
            probe_.leading = w;
            gtk_box_append(GTK_BOX(leadingSlot_), w);
        }
        // An empty or unknown type leaves w null. Hiding the slot then also drops the row's 16 of
        // spacing beside it, so the texts start at the margin.
        gtk_widget_set_visible(leadingSlot_, w != nullptr);
    }

    void buildTrailing()
    {
        // The menu first: it hangs on the button, which goes with the slot.
        if (menu_) {
            gtk_widget_unparent(menu_);
            menu_ = nullptr;
        }
        // The pointer is cleared because the slot's clearing below takes the button away, and the
        // destructor would otherwise use it.
        if (menuButton_) {
            g_signal_handlers_disconnect_by_data(menuButton_, this);
            menuButton_ = nullptr;
        }
        clearSlot(trailingSlot_);
        probe_.trailing = nullptr;
        probe_.trailingButton = nullptr;
        probe_.trailingKind.clear();
        probe_.badgeIcons.clear();
        probe_.badgeColours.clear();
        const GenericProps &p = node_->props;
        const std::string badgesJson = p.getString("trailing_badges_json");
        GtkWidget *w = nullptr;
        if (!badgesJson.empty()) {
            // Badges take the trailing side, also when none decode.
            const std::vector<ListItemBadgeSpec> badges = decodeListItemBadges(badgesJson);
            if (!badges.empty()) {
                w = gtk_box_new(GTK_ORIENTATION_HORIZONTAL, 6);
                // Badge icons follow the text scale and are rounded to whole pixels: 15 at 1.5 is
                // 22.5, which becomes 23.
                const int size = int(std::round(15 * textScale()));
                for (const ListItemBadgeSpec &badge : badges) {
                    GtkWidget *g = glyphNew(0, 0, GlyphShape::none, 0);
                    const std::optional<std::string> icon = themeIconForName(badge.icon);
                    // A badge colour that does not parse as hex falls back to the secondary label
                    // colour.
                    const Argb colour = colorFromHex(badge.color).value_or(secondaryLabel(scheme_));
                    glyphSetIcon(g, icon, size, colour);
                    // A badge whose icon is unknown still adds an empty name, so the icon and
                    // colour lists match index for index.
                    probe_.badgeIcons.push_back(icon.value_or(""));
                    probe_.badgeColours.push_back(colour);
                    gtk_box_append(GTK_BOX(w), g);
                }
                probe_.trailingKind = "badges";
            }
        } else {
            const std::string &type = trail_.type;
            const std::string &value = trail_.value;
            const Argb iconColour = argbOf(trail_.a) != 0 ? argbOf(trail_.a) : secondaryLabel(scheme_);
            if (type == "icon") {
                w = glyphNew(24, 24, GlyphShape::none, 0);
                glyphSetIcon(w, themeIconForName(value), 24, iconColour);
            } else if (type == "text") {
                w = textLabel();
                // The trailing text stays on one line; in a narrow row it is the text column that
                // wraps.
                gtk_label_set_wrap(GTK_LABEL(w), FALSE);
                gtk_label_set_text(GTK_LABEL(w), value.c_str());
                const Argb c = argbOf(trail_.b);
                setLabelStyle(w, 17, PANGO_WEIGHT_NORMAL, c != 0 ? c : secondaryLabel(scheme_), scheme_);
            } else if (type == "icon_button") {
                GtkWidget *icon = glyphNew(24, 24, GlyphShape::none, 0);
                glyphSetIcon(icon, themeIconForName(value), 24, iconColour);
                w = gtk_button_new();
                gtk_button_set_has_frame(GTK_BUTTON(w), FALSE);
                gtk_button_set_child(GTK_BUTTON(w), fuiMinTapTarget(icon));
                applyA11yLabel(w, iconButtonLabel(p.getString("trailing_a11y_label"), value));
                // A menu takes the place of the press callback: such a button opens the popover
                // and sends no press event. Its handler needs this object, which is why the button
                // is remembered for disconnecting.
                if (trail_.menu) {
                    menuButton_ = w;
                    g_signal_connect(w, "clicked", G_CALLBACK(onMenuClicked), this);
                } else {
                    // The id may be 0 when no callback is set; the handler then sends nothing.
                    g_object_set_data(G_OBJECT(w), kCallbackKey, GUINT_TO_POINTER(eventCallbackId(trail_.cb)));
                    g_object_set_data(G_OBJECT(w), kNodeKey, GUINT_TO_POINTER(node_->id));
                    g_signal_connect(w, "clicked", G_CALLBACK(onIconButtonClicked), nullptr);
                }
                probe_.trailingButton = w;
            } else if (type == "checkbox") {
                w = selectionMark(trail_.checked ? "checkmark.square.fill" : "square", trail_.checked, trail_.cb,
                                  !trail_.checked, localized(trail_.checked ? "Checked" : "Unchecked"),
                                  &probe_.trailingButton);
            }
            if (w) {
                probe_.trailingKind = type;
            }
        }
        // Shared by badges and the single types. If the badges decode to none, or the type is
        // unknown, w is null and the slot is hidden.
        if (w) {
            probe_.trailing = w;
            gtk_box_append(GTK_BOX(trailingSlot_), w);
        }
        gtk_widget_set_visible(trailingSlot_, w != nullptr);
    }

    void openMenu()
    {
        installActionMenuStyle();
        // The popover is made on first opening and used again until the trailing side is rebuilt.
        // menuButton_ is set whenever this runs, as its click is what leads here.
        if (!menu_) {
            menu_ = gtk_popover_new();
            gtk_widget_add_css_class(menu_, "menu");
            gtk_widget_set_parent(menu_, menuButton_);
        }
        GtkWidget *list = gtk_box_new(GTK_ORIENTATION_VERTICAL, 0);
        // The entries are made afresh on each opening from the node's current children, so changes
        // to them need no rebuild of the side. Children of other types are passed over.
        for (const NodePtr &child : node_->children()) {
            if (child->type == "top_bar_action") {
                gtk_box_append(GTK_BOX(list), actionMenuEntry(*child));
            }
        }
        // The new list replaces the one from the last opening, which the popover lets go.
        gtk_popover_set_child(GTK_POPOVER(menu_), list);
        gtk_popover_popup(GTK_POPOVER(menu_));
    }

    static void onMenuClicked(GtkButton *, gpointer data) { static_cast<ListItemContent *>(data)->openMenu(); }

    // The node view holds the node for as long as this content lives.
    const FerroUINode *node_;
    ColorScheme scheme_ = ColorScheme::light;
    GRef<GtkWidget> box_; // our reference
    // Plain pointers into the tree under box_, valid for as long as box_ is held.
    GtkWidget *row_ = nullptr;
    GtkWidget *leadingSlot_ = nullptr, *texts_ = nullptr, *trailingSlot_ = nullptr;
    GtkWidget *overline_ = nullptr, *headline_ = nullptr, *supporting_ = nullptr;
    // Null unless the trailing side is an icon button with a menu.
    GtkWidget *menuButton_ = nullptr;
    GtkWidget *menu_ = nullptr;
    Argb container_ = 0;
    bool disabled_ = false;
    // The inputs each side was last built from; the builders read these, so they are assigned
    // before the build call.
    SideInputs lead_, trail_;
    bool leadBuilt_ = false, trailBuilt_ = false;
    // Keeps the leading picture's content alive while its frame is in the slot.
    std::vector<std::unique_ptr<NodeContent>> pictures_;
    // Holds plain widget pointers, so each builder clears its own side's entries before making new
    // widgets.
    ListItemProbe probe_;
    Observable<FerroUITokens>::Token lightToken_ = 0, darkToken_ = 0;
};

} // namespace

std::unique_ptr<NodeContent> makeListItemContent(const FerroUINode &node)
{
    return std::make_unique<ListItemContent>(node);
}

ListItemProbe listItemProbe(GtkWidget *contentWidget)
{
    // A null widget, or one whose content has been destroyed, has no object to ask and gives an
    // empty probe.
    auto *c = contentWidget ? static_cast<ListItemContent *>(g_object_get_data(G_OBJECT(contentWidget), kContentKey))
                            : nullptr;
    return c ? c->probe() : ListItemProbe{};
}

} // namespace ferro
