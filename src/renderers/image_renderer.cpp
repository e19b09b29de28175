/*
 * Draws one picture in a custom GTK widget and keeps it in step with its node. applyNode copies
 * the node's properties into the widget's ImageState and imageAllocate records the frame in device
 * pixels; both queue an idle callback running requestPicture, which does nothing until a source
 * and a size are known. It takes a decoded texture from the shared loader or starts a load, whose
 * callback stores the texture or the failure and queues a redraw for imageSnapshot. Disposing the
 * widget removes the idle callback and cancels the load.
 */
#include "image_renderer.h"

#include <algorithm>
#include <cmath>

#include "image_loader.h"
#include "image_source.h"

namespace ferro {

namespace {

// The mutable state of one widget, reached through stateOf. The 'requested' fields describe the
// load last started, while src, fit and target describe what is wanted now; a difference between
// the two sets is what starts a new load.
struct ImageState {
    std::string src;
    ImageSource source;
    ImageFit fit = ImageFit::fit;
    // Read as the element's contract has it; a raster picture keeps its
    // own colours under a tint (only template symbols would take it).
    int64_t tint = 0;
    float radius = 0;
    std::string alt;

    GdkTexture *texture = nullptr;
    ImagePhase phase = ImagePhase::empty;
    std::string failure; // why the last load failed, kept for tests only
    GtkWidget *spinner = nullptr;
    bool spinnerWhileLoading = true; // off where the holder draws a placeholder
    // Belongs to the load last started; it stays set after that load ends, until stopLoad drops
    // it.
    GCancellable *cancel = nullptr;
    PixelSize requested;
    std::string requestedSrc;
    ImageFit requestedFit = ImageFit::fit;
    // The widget's size times its scale factor, written by imageAllocate alone. It is 0x0 before
    // the first allocation, which holds requestPicture back.
    PixelSize target;
    guint idle = 0;
};

} // namespace

} // namespace ferro

G_DECLARE_FINAL_TYPE(FerroImageWidget, ferro_image_widget, FERRO, IMAGE_WIDGET, GtkWidget)

struct _FerroImageWidget {
    GtkWidget parent_instance;
    // A pointer, since GObject hands out zeroed memory without running C++ constructors: init
    // creates the state with new and finalize deletes it.
    ferro::ImageState *state;
};

G_DEFINE_TYPE(FerroImageWidget, ferro_image_widget, GTK_TYPE_WIDGET)

namespace ferro {

namespace {

ImageState &stateOf(GtkWidget *widget) { return *FERRO_IMAGE_WIDGET(widget)->state; }

void setTexture(ImageState &s, GdkTexture *texture)
{
    // The new reference is taken before the old one is dropped, so passing the texture already
    // held does not free it.
    if (texture) {
        g_object_ref(texture);
    }
    g_clear_object(&s.texture);
    s.texture = texture;
}

void showSpinner(GtkWidget *widget, bool on)
{
    ImageState &s = stateOf(widget);
    on = on && s.spinnerWhileLoading;
    if (gtk_widget_get_visible(s.spinner) != gboolean(on)) {
        gtk_widget_set_visible(s.spinner, on);
        gtk_spinner_set_spinning(GTK_SPINNER(s.spinner), on);
    }
}

void stopLoad(ImageState &s)
{
    if (s.cancel) {
        g_cancellable_cancel(s.cancel);
        g_clear_object(&s.cancel);
    }
    // Forgetting the request lets requestPicture start again when the same source and size come
    // back, as in a change from A to B and back to A.
    s.requested = {};
    s.requestedSrc.clear();
}

// Ties a GWeakRef to a C++ lifetime. GLib tracks the GWeakRef by its address, so the object must
// stay where it was built: copying is deleted, and the load's callback shares one instance through
// a shared_ptr.
struct WeakWidget {
    explicit WeakWidget(GtkWidget *widget) { g_weak_ref_init(&ref, widget); }
    ~WeakWidget() { g_weak_ref_clear(&ref); }
    WeakWidget(const WeakWidget &) = delete;
    WeakWidget &operator=(const WeakWidget &) = delete;
    GWeakRef ref;
};

bool isDownload(const ImageSource &source)
{
    return source.kind == ImageSourceKind::remote || source.kind == ImageSourceKind::data;
}

// Starts (or joins) the load for the current source at the allocated size.
// From an idle source: it may change the spinner, which resizes.
void requestPicture(GtkWidget *widget)
{
    ImageState &s = stateOf(widget);
    // A zero target means no allocation yet; imageAllocate queues another request when the size
    // arrives. A refused scheme passes this check and goes to the loader like the others.
    if (s.source.kind == ImageSourceKind::none || s.target.width <= 0 || s.target.height <= 0) {
        return;
    }
    // Updates that change nothing end here, so a finished load is not repeated and a failed one is
    // not retried until source, size or fit changes.
    if (s.requested == s.target && s.requestedSrc == s.src && s.requestedFit == s.fit) {
        return;
    }
    // Has to come before the assignments below, as it clears the requested fields.
    stopLoad(s);
    s.requested = s.target;
    s.requestedSrc = s.src;
    s.requestedFit = s.fit;
    s.cancel = g_cancellable_new();
    const ImageRequest request{s.src, s.target, s.fit};
    ImageLoader &loader = ImageLoader::shared();
    if (GdkTexture *hit = loader.cached(request)) {
        setTexture(s, hit);
        g_object_unref(hit);
        s.phase = ImagePhase::loaded;
        showSpinner(widget, false);
        gtk_widget_queue_draw(widget);
        if (s.source.kind != ImageSourceKind::local) {
            return; // a local file is checked again: it may have changed
        }
    } else if (s.phase != ImagePhase::loaded) {
        // Reached only when no picture is loaded: one already shown stays up, without a spinner,
        // while its replacement for a new size or fit is decoded.
        s.phase = ImagePhase::loading;
        showSpinner(widget, isDownload(s.source));
    }
    // The widget is reached through a weak reference; its dispose cancels
    // the load, after which 'done' never runs.
    auto holder = std::make_shared<WeakWidget>(widget);
    loader.load(request, s.cancel, [holder](GdkTexture *texture, const std::string &failure) {
        // g_weak_ref_get returns a strong reference, which keeps the widget alive through the
        // callback and is released at its end.
        GtkWidget *self = static_cast<GtkWidget *>(g_weak_ref_get(&holder->ref));
        if (!self) {
            return;
        }
        ImageState &st = stateOf(self);
        if (texture) {
            setTexture(st, texture);
            st.phase = ImagePhase::loaded;
            st.failure.clear();
        } else {
            // A failure also removes a picture shown before, such as one taken from the cache
            // while its file was checked again.
            setTexture(st, nullptr);
            st.phase = ImagePhase::failed;
            st.failure = failure;
        }
        showSpinner(self, false);
        gtk_widget_queue_draw(self);
        g_object_unref(self);
    });
}

void queueRequest(GtkWidget *widget)
{
    ImageState &s = stateOf(widget);
    // One queued callback serves all changes made before it runs, since it reads the state at that
    // time.
    if (s.idle) {
        return;
    }
    s.idle = g_idle_add(
        [](gpointer data) -> gboolean {
            GtkWidget *w = GTK_WIDGET(data);
            // Cleared first: the source ends with this run, and dispose must not remove an id that
            // is gone.
            stateOf(w).idle = 0;
            requestPicture(w);
            return G_SOURCE_REMOVE;
        },
        widget);
}

void applyAccessibility(GtkWidget *widget, const std::string &alt)
{
    if (alt.empty()) {
        gtk_accessible_reset_property(GTK_ACCESSIBLE(widget), GTK_ACCESSIBLE_PROPERTY_LABEL);
        gtk_accessible_update_state(GTK_ACCESSIBLE(widget), GTK_ACCESSIBLE_STATE_HIDDEN, TRUE, -1);
    } else {
        gtk_accessible_update_state(GTK_ACCESSIBLE(widget), GTK_ACCESSIBLE_STATE_HIDDEN, FALSE, -1);
        gtk_accessible_update_property(GTK_ACCESSIBLE(widget), GTK_ACCESSIBLE_PROPERTY_LABEL, alt.c_str(), -1);
    }
}

void applyNode(GtkWidget *widget, const FerroUINode &node)
{
    ImageState &s = stateOf(widget);
    const std::string src = node.props.getString("src");
    const ImageFit fit = imageFitFromProp(node.props.getInt("fit"));
    s.tint = node.props.getColor("tint_color", 0);
    const float radius = node.style ? node.style->borderRadius : 0.0f;
    const std::string alt = node.props.getString("alt");
    if (alt != s.alt) {
        s.alt = alt;
        applyAccessibility(widget, alt);
    }
    // s.fit still holds the old value here; it is assigned further down, so this comparison can
    // ask for the redraw.
    if (radius != s.radius || fit != s.fit) {
        s.radius = radius;
        gtk_widget_queue_draw(widget);
    }
    if (src != s.src) {
        stopLoad(s);
        setTexture(s, nullptr);
        s.src = src;
        s.failure.clear();
        s.source = classifyImageSource(src);
        s.phase = s.source.kind == ImageSourceKind::none ? ImagePhase::empty : ImagePhase::loading;
        showSpinner(widget, isDownload(s.source));
        gtk_widget_queue_draw(widget);
    }
    if (fit != s.fit) {
        s.fit = fit;
    }
    // A new source or fit may come without a new size, and imageAllocate queues for size changes
    // alone, so each update queues too; requestPicture drops the repeats.
    if (s.source.kind != ImageSourceKind::none) {
        queueRequest(widget);
    }
}

void imageMeasure(GtkWidget *widget, GtkOrientation orientation, int forSize, int *minimum, int *natural, int *, int *)
{
    ImageState &s = stateOf(widget);
    *minimum = *natural = 0;
    if (gtk_widget_get_visible(s.spinner)) {
        // The spinner at its own size while a download runs.
        gtk_widget_measure(s.spinner, orientation, forSize, nullptr, natural, nullptr, nullptr);
    }
}

void imageAllocate(GtkWidget *widget, int width, int height, int)
{
    ImageState &s = stateOf(widget);
    if (gtk_widget_get_visible(s.spinner)) {
        int w = 0, h = 0;
        gtk_widget_measure(s.spinner, GTK_ORIENTATION_HORIZONTAL, -1, nullptr, &w, nullptr, nullptr);
        gtk_widget_measure(s.spinner, GTK_ORIENTATION_VERTICAL, w, nullptr, &h, nullptr, nullptr);
        // Centres the spinner: 16 wide in a frame 100 wide, it starts at 42. gtk_widget_allocate
        // takes over the transform, so it is not released here.
        const graphene_point_t at = GRAPHENE_POINT_INIT(float(width - w) / 2, float(height - h) / 2);
        GskTransform *t = gsk_transform_translate(nullptr, &at);
        gtk_widget_allocate(s.spinner, w, h, -1, t);
    }
    const int scale = gtk_widget_get_scale_factor(widget);
    // A 100x50 widget at scale factor 2 asks for 200x100, the device pixels it covers.
    const PixelSize target{width * scale, height * scale};
    if (target != s.target) {
        s.target = target;
        if (s.source.kind != ImageSourceKind::none) {
            queueRequest(widget);
        }
    }
}

void imageSnapshot(GtkWidget *widget, GtkSnapshot *snapshot)
{
    ImageState &s = stateOf(widget);
    const double width = gtk_widget_get_width(widget), height = gtk_widget_get_height(widget);
    GdkTexture *texture = s.texture;
    GdkTexture *hit = nullptr;
    // Covers a frame drawn before the queued request has run. The hit is drawn and released below
    // without entering the state, which requestPicture fills.
    if (!texture && s.source.kind != ImageSourceKind::none && s.target.width > 0) {
        // A picture decoded already shows in this very frame.
        hit = ImageLoader::shared().cached(ImageRequest{s.src, s.target, s.fit});
        texture = hit;
    }
    if (texture && width > 0 && height > 0) {
        const ImageRect r = placedImageRect(gdk_texture_get_width(texture), gdk_texture_get_height(texture),
                                            ImageRect{0, 0, width, height}, s.fit);
        const graphene_rect_t bounds = GRAPHENE_RECT_INIT(float(r.x), float(r.y), float(r.width), float(r.height));
        bool clipped = false;
        if (s.fit == ImageFit::fill) {
            const graphene_rect_t frame = GRAPHENE_RECT_INIT(0, 0, float(width), float(height));
            gtk_snapshot_push_clip(snapshot, &frame);
            clipped = true;
        } else if (s.radius > 0) {
            // Half the shorter side is the limit: a radius of 30 on a picture placed at 100x40
            // becomes 20.
            const float radius = std::min({s.radius, float(r.width) / 2, float(r.height) / 2});
            GskRoundedRect rounded;
            gsk_rounded_rect_init_from_rect(&rounded, &bounds, radius);
            gtk_snapshot_push_rounded_clip(snapshot, &rounded);
            clipped = true;
        }
        gtk_snapshot_append_texture(snapshot, texture, &bounds);
        if (clipped) {
            gtk_snapshot_pop(snapshot);
        }
    } else if (gtk_widget_get_visible(s.spinner)) {
        gtk_widget_snapshot_child(widget, s.spinner, snapshot);
    }
    if (hit) {
        g_object_unref(hit);
    }
}

} // namespace

} // namespace ferro

// GObject may run dispose more than once, so each step clears what it releases and a second pass
// finds nothing left. The idle source has to go because it holds the widget without a reference.
// The state itself stays until finalize, as code still holding a reference may read it.
static void ferro_image_widget_dispose(GObject *object)
{
    ferro::ImageState &s = *FERRO_IMAGE_WIDGET(object)->state;
    // Nothing the widget started outlives it.
    if (s.idle) {
        g_source_remove(s.idle);
        s.idle = 0;
    }
    ferro::stopLoad(s);
    g_clear_object(&s.texture);
    if (s.spinner) {
        gtk_widget_unparent(s.spinner);
        s.spinner = nullptr;
    }
    G_OBJECT_CLASS(ferro_image_widget_parent_class)->dispose(object);
}

static void ferro_image_widget_finalize(GObject *object)
{
    delete FERRO_IMAGE_WIDGET(object)->state;
    G_OBJECT_CLASS(ferro_image_widget_parent_class)->finalize(object);
}

static void ferro_image_widget_class_init(FerroImageWidgetClass *klass)
{
    GObjectClass *object = G_OBJECT_CLASS(klass);
    object->dispose = ferro_image_widget_dispose;
    object->finalize = ferro_image_widget_finalize;
    GtkWidgetClass *widget = GTK_WIDGET_CLASS(klass);
    widget->measure = ferro::imageMeasure;
    widget->size_allocate = ferro::imageAllocate;
    widget->snapshot = ferro::imageSnapshot;
    gtk_widget_class_set_accessible_role(widget, GTK_ACCESSIBLE_ROLE_IMG);
}

static void ferro_image_widget_init(FerroImageWidget *self)
{
    self->state = new ferro::ImageState();
    self->state->spinner = gtk_spinner_new();
    gtk_widget_set_visible(self->state->spinner, FALSE);
    gtk_widget_set_parent(self->state->spinner, GTK_WIDGET(self));
    // Matches the empty alt of a new state: applyNode updates accessibility only when alt changes,
    // so a picture that never gets one relies on this call to be hidden.
    gtk_accessible_update_state(GTK_ACCESSIBLE(self), GTK_ACCESSIBLE_STATE_HIDDEN, TRUE, -1);
}

namespace ferro {

namespace {

class ImageContent final : public NodeContent {
public:
    ImageContent(const FerroUINode &node, bool spinnerWhileLoading)
        : widget_(GTK_WIDGET(g_object_new(ferro_image_widget_get_type(), nullptr)))
    {
        // Set before applyNode, which may already show the spinner for a download.
        stateOf(widget_).spinnerWhileLoading = spinnerWhileLoading;
        applyNode(widget_, node);
    }
    GtkWidget *widget() override { return widget_; }
    void update(const FerroUINode &node) override { applyNode(widget_, node); }
    // A resizable picture: it takes the frame it is offered (the spinner,
    // or nothing, sits inside it).
    std::optional<Size> sizeThatFits(const Proposal &proposal) const override
    {
        double idle = 0;
        if (gtk_widget_get_visible(imageWidgetSpinner(widget_))) {
            int natural = 0;
            gtk_widget_measure(imageWidgetSpinner(widget_), GTK_ORIENTATION_HORIZONTAL, -1, nullptr, &natural, nullptr,
                               nullptr);
            idle = natural;
        }
        // A finite offer is taken as it is, with negatives raised to 0; a missing or infinite one
        // falls back to the spinner's natural width, or 0 while it is hidden. Offered a width of
        // 120 and no height, with a spinner 16 wide, the result is 120x16.
        auto side = [idle](const std::optional<double> &offered) {
            return offered && std::isfinite(*offered) ? std::max(0.0, *offered) : idle;
        };
        return Size{side(proposal.width), side(proposal.height)};
    }

private:
    GtkWidget *widget_;
};

} // namespace

std::unique_ptr<NodeContent> makeImageContent(const FerroUINode &node)
{
    return std::make_unique<ImageContent>(node, true);
}

std::unique_ptr<NodeContent> makeImageContentWithoutSpinner(const FerroUINode &node)
{
    return std::make_unique<ImageContent>(node, false);
}

// A widget of another type gives the empty phase instead of a bad cast; the three accessors below
// check the same way.
ImagePhase imageWidgetPhase(GtkWidget *widget)
{
    return FERRO_IS_IMAGE_WIDGET(widget) ? stateOf(widget).phase : ImagePhase::empty;
}

GtkWidget *imageWidgetSpinner(GtkWidget *widget)
{
    return FERRO_IS_IMAGE_WIDGET(widget) ? stateOf(widget).spinner : nullptr;
}

std::string imageWidgetFailure(GtkWidget *widget)
{
    return FERRO_IS_IMAGE_WIDGET(widget) ? stateOf(widget).failure : std::string();
}

std::string imageWidgetAccessibleLabel(GtkWidget *widget)
{
    return FERRO_IS_IMAGE_WIDGET(widget) ? stateOf(widget).alt : std::string();
}

} // namespace ferro
