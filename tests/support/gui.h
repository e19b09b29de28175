// Helpers for tests that drive real GTK windows and web views: running the
// main context until something happened, and reading the pixels of a saved
// PNG.
#pragma once

#include <gtk/gtk.h>

#include <algorithm>
#include <chrono>
#include <cstddef>
#include <filesystem>
#include <vector>

namespace ferro::test {

// Runs the default main context until pred() holds or the limit passes;
// pred()'s last answer.
template <typename Pred>
bool spinUntil(Pred pred, std::chrono::milliseconds limit = std::chrono::seconds(20))
{
    auto end = std::chrono::steady_clock::now() + limit;
    while (!pred() && std::chrono::steady_clock::now() < end) {
        g_main_context_iteration(nullptr, FALSE);
        if (!pred()) {
            g_usleep(1000);
        }
    }
    return pred();
}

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
