// The image loader every renderer that shows pictures shares: app-local
// files, data: URLs and http(s) downloads (libsoup, with an on-disk cache
// under the app's cache folder), decoded on worker threads at the size they
// are drawn at, kept in an in-memory cache with a byte budget. Loads of one
// source at one size are one load; a load whose every waiter left stops.
// A failure is neither logged nor reported to PHP: the waiters alone learn
// its reason.
//
// Local files are read only when, after resolving links, they lie in the
// app's own folders (the installed app, its storage, the bundle, temp), are
// regular files and within the file cap; pictures whose header claims more
// pixels than the cap are not decoded. The main thread never reads a file
// or decodes: it only wraps decoded pixels as a texture.
#pragma once

#include <gtk/gtk.h>

#include <cstdint>
#include <functional>
#include <string>

#include "image_source.h"

namespace ferro {

struct ImageRequest {
    std::string src;
    PixelSize target; // the frame drawn into, in device pixels
    ImageFit fit = ImageFit::fit;
};

struct ImageLoaderStats {
    uint64_t loadsStarted = 0; // loads begun (a joined one counts once)
    uint64_t joined = 0;       // requests that joined a load in flight
    uint64_t decoded = 0;      // pictures decoded on a worker
    uint64_t failed = 0;       // loads that failed (a cancelled one is no failure)
    // Main-thread time in requests and hand-offs (textures wrapped, waiters told).
    uint64_t mainThreadNs = 0;
    uint64_t completed = 0; // loads ended on the main thread
};

class ImageLoader {
public:
    // The texture, or null when the load failed; then 'failure' says why
    // (the source and the reason, empty for an empty source).
    using Done = std::function<void(GdkTexture *texture, const std::string &failure)>;

    static ImageLoader &shared();

    // The caps (tests and benchmarks shorten the time-out). Main thread.
    void setLimits(const ImageLimits &limits);
    const ImageLimits &limits() const { return limits_; }

    // A texture already decoded for this request (a new reference), else
    // null: a hit shows in the same frame. Main thread.
    GdkTexture *cached(const ImageRequest &request);

    // Starts the load, or joins one of the same source and size. 'done' runs
    // later on the main thread (never inside this call), unless
    // 'cancellable' is cancelled first; then it never runs. Main thread.
    void load(const ImageRequest &request, GCancellable *cancellable, Done done);

    ImageLoaderStats stats() const;
    // Drops the decoded pictures (benchmarks measure cold loads).
    void clearMemory();

    struct Impl;

private:
    ImageLoader();
    ImageLimits limits_;
    Impl *impl_;
};

} // namespace ferro
