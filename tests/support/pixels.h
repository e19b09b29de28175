// The pixels of a saved PNG (a window's screenshot), for tests that look at
// what a window showed.
#pragma once

#include <gtk/gtk.h>

#include <algorithm>
#include <array>
#include <cstddef>
#include <filesystem>
#include <vector>

namespace ferro::test {

struct Pixels {
    int width = 0, height = 0;
    std::vector<guchar> bytes; // B, G, R, A (GDK_MEMORY_DEFAULT)

    // The share of pixels in rows [top, bottom) for which pred(r, g, b) holds.
    template <typename Pred>
    double fraction(int top, int bottom, Pred pred) const
    {
        std::size_t hits = 0, all = 0;
        for (int y = std::max(0, top); y < std::min(height, bottom); ++y) {
            for (int x = 0; x < width; ++x) {
                const guchar *p = &bytes[(std::size_t(y) * width + x) * 4];
                hits += pred(int(p[2]), int(p[1]), int(p[0])) ? 1 : 0;
                ++all;
            }
        }
        return all ? double(hits) / double(all) : 0.0;
    }

    template <typename Pred>
    double fraction(Pred pred) const
    {
        return fraction(0, height, pred);
    }

    // One pixel as r, g, b, a.
    std::array<int, 4> at(int x, int y) const
    {
        const guchar *p = &bytes[(std::size_t(y) * width + x) * 4];
        return {p[2], p[1], p[0], p[3]};
    }
};

// A window drawn by its own GSK renderer at width x height; empty when it
// drew nothing.
inline Pixels drawWindow(GtkWidget *window, int width, int height)
{
    GdkPaintable *paintable = gtk_widget_paintable_new(window);
    GtkSnapshot *s = gtk_snapshot_new();
    gdk_paintable_snapshot(paintable, s, width, height);
    GskRenderNode *root = gtk_snapshot_free_to_node(s);
    Pixels d;
    if (root) {
        GdkTexture *t = gsk_renderer_render_texture(gtk_native_get_renderer(GTK_NATIVE(window)), root, nullptr);
        d.width = gdk_texture_get_width(t);
        d.height = gdk_texture_get_height(t);
        d.bytes.resize(std::size_t(d.width) * d.height * 4);
        gdk_texture_download(t, d.bytes.data(), std::size_t(d.width) * 4);
        g_object_unref(t);
        gsk_render_node_unref(root);
    }
    g_object_unref(paintable);
    return d;
}

// Empty when the file cannot be read as an image.
inline Pixels loadPng(const std::filesystem::path &file)
{
    Pixels p;
    GdkTexture *texture = gdk_texture_new_from_filename(file.c_str(), nullptr);
    if (!texture) {
        return p;
    }
    p.width = gdk_texture_get_width(texture);
    p.height = gdk_texture_get_height(texture);
    p.bytes.resize(std::size_t(p.width) * p.height * 4);
    gdk_texture_download(texture, p.bytes.data(), std::size_t(p.width) * 4);
    g_object_unref(texture);
    return p;
}

} // namespace ferro::test
