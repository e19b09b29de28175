/*
 * Records a small scene in a snapshot, renders it to a texture with the window's own renderer and
 * throws the texture away, as only what the renderer keeps from the work is wanted. The result
 * tells whether a texture came out.
 */
#include "renderer_warmup.h"

namespace ferro {

bool warmRenderer(GtkWidget *window)
{
    GtkNative *native = gtk_widget_get_native(window);
    GskRenderer *renderer = native ? gtk_native_get_renderer(native) : nullptr;
    if (!renderer || !gsk_renderer_is_realized(renderer)) {
        return false;
    }
    // Digits and letters of the interface font: the glyphs most text uses.
    PangoLayout *layout = gtk_widget_create_pango_layout(
        window, "0123456789 abcdefghijklmnopqrstuvwxyz ABCDEFGHIJKLMNOPQRSTUVWXYZ .,/");
    GtkSnapshot *snapshot = gtk_snapshot_new();
    const graphene_rect_t box = GRAPHENE_RECT_INIT(0, 0, 64, 32);
    GskRoundedRect rounded;
    gsk_rounded_rect_init_from_rect(&rounded, &box, 4);
    const GdkRGBA fill = {1, 1, 1, 1}, ink = {0.2f, 0.2f, 0.2f, 1};
    gtk_snapshot_push_rounded_clip(snapshot, &rounded);
    gtk_snapshot_append_color(snapshot, &fill, &box);
    gtk_snapshot_append_layout(snapshot, layout, &ink);
    // The clip ends before the border, which is drawn along the same rounded outline.
    gtk_snapshot_pop(snapshot);
    const float widths[4] = {1, 1, 1, 1};
    const GdkRGBA colors[4] = {ink, ink, ink, ink};
    gtk_snapshot_append_border(snapshot, &rounded, widths, colors);
    // This consumes the snapshot, so only the node is left to release; the node can be null.
    GskRenderNode *node = gtk_snapshot_free_to_node(snapshot);
    GdkTexture *texture = node ? gsk_renderer_render_texture(renderer, node, &box) : nullptr;
    if (texture) {
        g_object_unref(texture);
    }
    if (node) {
        gsk_render_node_unref(node);
    }
    g_object_unref(layout);
    return texture != nullptr;
}

} // namespace ferro
