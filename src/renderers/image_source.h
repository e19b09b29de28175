// The decisions of the image loader, without a toolkit: what a "src" names,
// which local paths may be read, the caps against hostile images, the size
// a picture is decoded at and drawn in, the cache keys, the coalescing of
// loads of one source and the in-memory cache's byte budget.
#pragma once

#include <cstddef>
#include <cstdint>
#include <list>
#include <optional>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

namespace ferro {

enum class ImageSourceKind {
    none,    // empty or not a URL: draws nothing, logs nothing
    local,   // a file path ("file://" URL or absolute path)
    remote,  // http or https
    data,    // a data: URL
    refused, // a URL of another scheme: logged, draws nothing
};

struct ImageSource {
    ImageSourceKind kind = ImageSourceKind::none;
    // The path (local), the URL text (remote, data) or the scheme (refused).
    std::string location;
};

// "file://..." -> the URL's path, percent-decoded (the text after "file://"
// when it does not read as a file URL); "/..." -> itself; else a URL by its
// scheme (case-insensitive).
ImageSource classifyImageSource(std::string_view src);

struct ImageLimits {
    uint64_t maxFileBytes = 50ull << 20; // a local file
    uint64_t maxBodyBytes = 20ull << 20; // a download or a data: URL's bytes
    uint64_t maxPixels = 40'000'000;     // the picture's own size, from its header
    unsigned timeoutSeconds = 60;        // a whole download
};

// width x height within the pixel cap (no overflow; non-positive sizes fail).
bool pixelsWithinCap(int64_t width, int64_t height, uint64_t maxPixels);

// 'path' inside 'root' (both canonical: absolute, no links, no dots), the
// root itself included; "/a/bc" is not inside "/a/b".
bool isInsideFolder(std::string_view path, std::string_view root);

// The canonical form of 'path' (links resolved) when it lies inside one of
// the folders (each resolved too; missing folders are skipped); else none.
// Touches the file system: a worker's call.
std::optional<std::string> confinedPath(const std::string &path, const std::vector<std::string> &folders);

// False for a JPEG without its end marker or a PNG without its end chunk
// near the end of the data: a cut-off download or file, which decoders
// would draw half grey. Other formats are left to their decoder.
bool pictureLooksComplete(std::string_view bytes);

enum class ImageFit { fit, fill };
// "fit" 2 and 3 fill; every other value fits.
ImageFit imageFitFromProp(int64_t fit);

struct PixelSize {
    int width = 0;
    int height = 0;
    bool operator==(const PixelSize &) const = default;
};

// The size to decode a picture of 'natural' pixels at for a frame of
// 'target' device pixels: scaled (aspect kept) to fit or cover the frame,
// never above its own size, at least 1x1. A target without area keeps the
// natural size.
PixelSize decodeSize(PixelSize natural, PixelSize target, ImageFit fit);

struct ImageRect {
    double x = 0, y = 0, width = 0, height = 0;
};
// Where a picture of that aspect lands in the frame: centred, the whole
// picture inside (fit) or the frame covered (fill, overflow cut by the
// caller).
ImageRect placedImageRect(double imageWidth, double imageHeight, const ImageRect &frame, ImageFit fit);

// The load of one source at one drawn size: loads with equal keys are one.
std::string loadKey(const ImageSource &source, PixelSize target, ImageFit fit);
// A decoded local picture: the file's identity in the key, so a changed
// file is read again.
std::string localCacheKey(const std::string &canonicalPath, int64_t mtimeNs, int64_t size, PixelSize target,
                          ImageFit fit);

// Waiters of in-flight loads, by load key. The first waiter of a key starts
// the load; the load stops when its last waiter leaves.
class LoadCoalescer {
public:
    // True when the waiter is the key's first (start the load).
    bool join(const std::string &key, uint64_t waiter);
    // True when the waiter was the key's last (stop the load).
    bool leave(const std::string &key, uint64_t waiter);
    // The key's waiters, in joining order; the key is done.
    std::vector<uint64_t> finish(const std::string &key);
    bool pending(const std::string &key) const { return waiters_.count(key) != 0; }

private:
    std::unordered_map<std::string, std::vector<uint64_t>> waiters_;
};

// Least recently used entries go first once the bytes pass the budget; an
// entry larger than the whole budget is not kept.
template <typename Value>
class ByteBudgetCache {
public:
    explicit ByteBudgetCache(std::size_t budget) : budget_(budget) {}

    // Adds or replaces; the keys evicted to make room.
    std::vector<std::string> put(const std::string &key, Value value, std::size_t bytes)
    {
        std::vector<std::string> evicted;
        erase(key);
        if (bytes > budget_) {
            return evicted;
        }
        order_.push_front(Entry{key, std::move(value), bytes});
        index_[key] = order_.begin();
        used_ += bytes;
        while (used_ > budget_) {
            Entry &last = order_.back();
            evicted.push_back(last.key);
            used_ -= last.bytes;
            index_.erase(last.key);
            order_.pop_back();
        }
        return evicted;
    }

    // The value, now the most recently used; null when absent.
    const Value *get(const std::string &key)
    {
        auto it = index_.find(key);
        if (it == index_.end()) {
            return nullptr;
        }
        order_.splice(order_.begin(), order_, it->second);
        return &it->second->value;
    }

    bool contains(const std::string &key) const { return index_.count(key) != 0; }

    void erase(const std::string &key)
    {
        auto it = index_.find(key);
        if (it == index_.end()) {
            return;
        }
        used_ -= it->second->bytes;
        order_.erase(it->second);
        index_.erase(it);
    }

    void clear()
    {
        order_.clear();
        index_.clear();
        used_ = 0;
    }

    std::size_t usedBytes() const { return used_; }
    std::size_t size() const { return index_.size(); }

private:
    struct Entry {
        std::string key;
        Value value;
        std::size_t bytes;
    };
    std::size_t budget_;
    std::size_t used_ = 0;
    std::list<Entry> order_;
    std::unordered_map<std::string, typename std::list<Entry>::iterator> index_;
};

} // namespace ferro
