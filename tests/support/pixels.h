// The pixels of a window or a saved PNG (a window's screenshot), for tests
// that look at what a window showed.
#pragma once

#include <gtk/gtk.h>

#include <algorithm>
#include <array>
#include <chrono>
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

#include "main_loop.h"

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

// Whether a pixel (r, g, b, a) is within 'tolerance' of a colour, alpha aside.
inline bool near(const std::array<int, 4> &p, int r, int g, int b, int tolerance = 16)
{
    return std::abs(p[0] - r) <= tolerance && std::abs(p[1] - g) <= tolerance && std::abs(p[2] - b) <= tolerance;
}

// The same for a colour as 0xAARRGGBB.
inline bool near(const std::array<int, 4> &p, uint32_t argb, int tolerance = 16)
{
    return near(p, int((argb >> 16) & 0xFF), int((argb >> 8) & 0xFF), int(argb & 0xFF), tolerance);
}

// "r,g,b", for failure messages.
inline std::string rgb(const std::array<int, 4> &p)
{
    return std::to_string(p[0]) + "," + std::to_string(p[1]) + "," + std::to_string(p[2]);
}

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

// One line of text in 'font', black on white, drawn in a window of its own.
inline Pixels drawTextLine(const PangoFontDescription *font, int width, int height)
{
    GtkWidget *window = gtk_window_new();
    gtk_window_set_default_size(GTK_WINDOW(window), width, height);
    GtkWidget *label = gtk_label_new("Hamburgefonstiv");
    PangoAttrList *attrs = pango_attr_list_new();
    pango_attr_list_insert(attrs, pango_attr_font_desc_new(font));
    gtk_label_set_attributes(GTK_LABEL(label), attrs);
    pango_attr_list_unref(attrs);
    gtk_window_set_child(GTK_WINDOW(window), label);
    gtk_window_present(GTK_WINDOW(window));
    spinUntil([&] { return gtk_widget_get_width(label) > 0; });
    spinFor(std::chrono::milliseconds(30));
    Pixels p = drawWindow(window, width, height);
    gtk_window_destroy(GTK_WINDOW(window));
    return p;
}

// The share of pixels whose darkness differs clearly between two drawings
// (1 when their sizes differ or they are empty).
inline double differing(const Pixels &a, const Pixels &b)
{
    if (a.width != b.width || a.height != b.height || a.width == 0) {
        return 1;
    }
    std::size_t n = 0;
    for (int y = 0; y < a.height; ++y) {
        for (int x = 0; x < a.width; ++x) {
            auto p = a.at(x, y);
            auto q = b.at(x, y);
            n += std::abs((p[0] + p[1] + p[2]) - (q[0] + q[1] + q[2])) > 150 ? 1 : 0;
        }
    }
    return double(n) / (double(a.width) * a.height);
}

// The share of a widget's pixels for which pred(r, g, b, a) holds, in 'px',
// a drawing of 'surface' (its window, or the popover it is shown in): rows
// [top, bottom) of the widget from its top, a negative row counted from its
// bottom. 0 when the widget has no box on that surface.
template <typename Pred>
double widgetShare(const Pixels &px, GtkWidget *surface, GtkWidget *widget, Pred pred, double top = 0,
                   double bottom = 1e9)
{
    graphene_rect_t b{};
    if (!widget || !gtk_widget_compute_bounds(widget, surface, &b)) {
        return 0.0;
    }
    const int y0 = int(b.origin.y + (top < 0 ? b.size.height + top : top));
    const int y1 = int(b.origin.y + std::min<double>(bottom < 0 ? b.size.height + bottom : bottom, b.size.height));
    std::size_t hits = 0, all = 0;
    for (int y = std::max(0, y0); y < std::min(px.height, y1); ++y) {
        for (int x = std::max(0, int(b.origin.x)); x < std::min(px.width, int(b.origin.x + b.size.width)); ++x) {
            hits += pred(px.at(x, y)) ? 1 : 0;
            ++all;
        }
    }
    return all ? double(hits) / double(all) : 0.0;
}

// The same for pixels within 'tolerance' of a colour (0xAARRGGBB).
inline double widgetShare(const Pixels &px, GtkWidget *surface, GtkWidget *widget, uint32_t argb, double top = 0,
                          double bottom = 1e9, int tolerance = 24)
{
    return widgetShare(
        px, surface, widget, [&](const std::array<int, 4> &p) { return near(p, argb, tolerance); }, top, bottom);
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
