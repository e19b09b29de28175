// The pixels of a saved PNG (a window's screenshot), for tests that look at
// what a window showed.
#pragma once

#include <gtk/gtk.h>

#include <algorithm>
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
};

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
