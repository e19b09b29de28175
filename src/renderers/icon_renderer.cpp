/*
 * Builds an icon as three nested widgets: a lasting outer box, an inner target that carries the
 * accessible role, and the image itself. The constructor makes the outer box and the image, then
 * refresh() makes the target and applies the node's properties. Later refreshes keep the target
 * unless the icon turns into a control or stops being one. The outer box also holds a pointer back
 * to the content object, through which the free functions at the end find the image and the
 * target.
 */
#include "icon_renderer.h"

#include <algorithm>
#include <cmath>
#include <optional>

#include "content_key.h"
#include "accessibility.h"
#include "control_look.h"
#include "css_text.h"
#include "icon_image.h"
#include "refreshed_content.h"
#include "widget_css.h"

namespace ferro {

namespace {

// The least side of a pressable target in pixels: a 24-pixel icon gets a 44 by 44 target, a
// 60-pixel one gets 60 by 60.
constexpr int kMinTarget = 44;

class IconContent final : public RefreshedContent {
public:
    explicit IconContent(const FerroUINode &node) : RefreshedContent(node)
    {
        outer_ = gtk_box_new(GTK_ORIENTATION_HORIZONTAL, 0);
        g_object_ref_sink(outer_);
        gtk_widget_add_css_class(outer_, "ferro-icon");
        g_object_set_data(G_OBJECT(outer_), "ferro-icon-content", this);
        image_ = gtk_image_new();
        css_.emplace(image_);
        // The image needs a reference of its own: refresh() takes it out of the old target before
        // adding it to the new one, and the old box's reference goes at that moment.
        g_object_ref_sink(image_);
        gtk_widget_set_halign(image_, GTK_ALIGN_CENTER);
        gtk_widget_set_valign(image_, GTK_ALIGN_CENTER);
        gtk_widget_set_hexpand(image_, TRUE);
        gtk_widget_set_vexpand(image_, TRUE);
        refresh();
    }
    ~IconContent() override
    {
        // Someone else may still hold the widget, so the pointer back is cleared before this
        // object is gone.
        g_object_set_data(G_OBJECT(outer_), "ferro-icon-content", nullptr);
        g_object_unref(image_);
        g_object_unref(outer_);
    }

    GtkWidget *widget() override { return outer_; }

    GtkWidget *image() const { return image_; }
    GtkWidget *target() const { return target_; }

private:
    void refresh() override
    {
        const bool interactive = iconInteractive(*node_);
        if (!target_ || interactive != interactive_) {
            // The role of an accessible is fixed when it is made: a change
            // of kind gets a new target around the same image.
            interactive_ = interactive;
            if (target_) {
                gtk_box_remove(GTK_BOX(target_), image_);
                gtk_box_remove(GTK_BOX(outer_), target_);
            }
            target_ = GTK_WIDGET(g_object_new(GTK_TYPE_BOX, "accessible-role",
                                              interactive ? GTK_ACCESSIBLE_ROLE_BUTTON : GTK_ACCESSIBLE_ROLE_IMG,
                                              nullptr));
            gtk_widget_set_hexpand(target_, TRUE);
            gtk_box_append(GTK_BOX(target_), image_);
            gtk_box_append(GTK_BOX(outer_), target_);
            // The new target carries no label yet, so there is none to clear.
            labelSet_ = false;
        }
        const float size = node_->props.getFloat("size", 24);
        // Infinite and NaN sizes fall back to 24; others are rounded and clamped, so 23.6 gives
        // 24, -5 gives 0 and 5000 gives 4096.
        const int px = std::isfinite(size) ? std::clamp(int(std::lround(size)), 0, 4096) : 24;
        gtk_image_set_pixel_size(GTK_IMAGE(image_), px);
        gtk_widget_set_size_request(image_, px, px);
        const int min = interactive ? std::max(px, kMinTarget) : px;
        gtk_widget_set_size_request(target_, min, min);
        const std::string name = node_->props.getString("name");
        // The flag makes the first refresh set the image even when the name is empty, which equals
        // the initial name_.
        if (name != name_ || !named_) {
            name_ = name;
            named_ = true;
            setIconImage(GTK_IMAGE(image_), name);
        }
        const int64_t dark = node_->props.getColor("dark_color", 0);
        // A dark color whose low 32 bits are all zero counts as unset and gives way to the normal
        // one.
        const int64_t color = scheme_ == ColorScheme::dark && (dark & 0xFFFFFFFFLL) != 0
                                  ? dark
                                  : node_->props.getColor("color", int64_t(0xFF000000));
        css_->set("image { color: " + cssColor(argbOf(color)) + "; }");

        const std::string label = node_->props.getString("a11y_label");
        if (!label.empty()) {
            applyA11yLabel(target_, label);
            labelSet_ = true;
        } else if (labelSet_) {
            applyA11yLabel(target_, "");
            labelSet_ = false;
        }
        // A decorative icon without a label is left out of the tree.
        gtk_accessible_update_state(GTK_ACCESSIBLE(target_), GTK_ACCESSIBLE_STATE_HIDDEN,
                                    gboolean(!interactive && label.empty()), -1);
    }

    GtkWidget *outer_ = nullptr;
    GtkWidget *target_ = nullptr;
    GtkWidget *image_ = nullptr;
    std::optional<WidgetCss> css_;
    std::string name_;
    bool named_ = false;
    bool interactive_ = false;
    bool labelSet_ = false;
};

} // namespace

bool iconInteractive(const FerroUINode &node)
{
    return node.onPress != 0 || node.onLongPress != 0 || node.props.getInt("on_double_tap", 0) != 0;
}

std::unique_ptr<NodeContent> makeIconContent(const FerroUINode &node) { return std::make_unique<IconContent>(node); }

GtkWidget *iconImageOf(GtkWidget *contentWidget)
{
    return contentPart<IconContent>(contentWidget, "ferro-icon-content", &IconContent::image);
}

GtkWidget *iconTargetOf(GtkWidget *contentWidget)
{
    return contentPart<IconContent>(contentWidget, "ferro-icon-content", &IconContent::target);
}

} // namespace ferro
