/*
 * Makes the image loader's decisions as plain functions over text, sizes and keys.
 * classifyImageSource sorts a source text into a kind and a location, and confinedPath checks a
 * path against the allowed folders, the one step here that touches the file system. The size
 * functions decide what is within the cap, the decoded size and the place in the frame.
 * LoadCoalescer keeps the waiters sharing a load under its key; it has no lock, so its calls must
 * not overlap across threads.
 */
#include "image_source.h"

#include <climits>
#include <cmath>
#include <cstdlib>

#include <algorithm>
#include <cctype>

namespace ferro {

namespace {

bool startsWith(std::string_view text, std::string_view prefix) { return text.substr(0, prefix.size()) == prefix; }

int hexValue(char c)
{
    if (c >= '0' && c <= '9') {
        return c - '0';
    }
    c = char(std::tolower(static_cast<unsigned char>(c)));
    if (c >= 'a' && c <= 'f') {
        return c - 'a' + 10;
    }
    return -1;
}

// A file URL's path, percent-decoded, without query and fragment; none
// when it does not parse as a file URL of this machine (another host, a bad
// or NUL escape, a space or control character).
std::optional<std::string> fileURLPath(std::string_view src)
{
    std::string_view rest = src.substr(7); // after "file://"
    std::string_view path;
    if (startsWith(rest, "/")) {
        path = rest;
    } else if (startsWith(rest, "localhost/")) {
        path = rest.substr(9);
    } else {
        return std::nullopt;
    }
    // Cut before decoding, so an escaped %3F or %23 stays part of the path.
    if (auto cut = path.find_first_of("?#"); cut != std::string_view::npos) {
        path = path.substr(0, cut);
    }
    std::string out;
    out.reserve(path.size());
    for (size_t i = 0; i < path.size(); ++i) {
        const char c = path[i];
        if (static_cast<unsigned char>(c) <= 0x20 || c == 0x7f) {
            return std::nullopt; // spaces and controls do not parse unescaped
        }
        if (c != '%') {
            out.push_back(c);
            continue;
        }
        if (i + 2 >= path.size()) {
            return std::nullopt;
        }
        const int hi = hexValue(path[i + 1]), lo = hexValue(path[i + 2]);
        // %00 is refused because a NUL would end the path early once it is passed as a C string.
        if (hi < 0 || lo < 0 || (hi == 0 && lo == 0)) {
            return std::nullopt;
        }
        out.push_back(char(hi * 16 + lo));
        i += 2;
    }
    return out;
}

// The scheme of a URL text ("http" of "HTTP://x"), lower-cased; none when
// the text does not begin with one.
std::optional<std::string> urlScheme(std::string_view src)
{
    const size_t colon = src.find(':');
    if (colon == std::string_view::npos || colon == 0) {
        return std::nullopt;
    }
    std::string scheme;
    for (size_t i = 0; i < colon; ++i) {
        const unsigned char c = static_cast<unsigned char>(src[i]);
        // The first character must be a letter, so "1a:x" has no scheme; "a/b:c" fails at the
        // slash.
        const bool ok = std::isalpha(c) || (i > 0 && (std::isdigit(c) || c == '+' || c == '-' || c == '.'));
        if (!ok) {
            return std::nullopt;
        }
        scheme.push_back(char(std::tolower(c)));
    }
    return scheme;
}

} // namespace

ImageSource classifyImageSource(std::string_view src)
{
    if (src.empty()) {
        return {};
    }
    if (startsWith(src, "file://")) {
        if (auto path = fileURLPath(src)) {
            return {ImageSourceKind::local, *path};
        }
        return {ImageSourceKind::local, std::string(src.substr(7))};
    }
    if (src.front() == '/') {
        return {ImageSourceKind::local, std::string(src)};
    }
    auto scheme = urlScheme(src);
    if (!scheme) {
        return {};
    }
    if (*scheme == "http" || *scheme == "https") {
        // A host is required: "http:foo" names nothing to fetch.
        if (src.substr(scheme->size(), 3) != "://" || src.size() == scheme->size() + 3) {
            return {};
        }
        for (char c : src) {
            if (static_cast<unsigned char>(c) <= 0x20 || c == 0x7f) {
                return {}; // does not parse as a URL
            }
        }
        return {ImageSourceKind::remote, std::string(src)};
    }
    if (*scheme == "data") {
        return {ImageSourceKind::data, std::string(src)};
    }
    return {ImageSourceKind::refused, *scheme};
}

bool pixelsWithinCap(int64_t width, int64_t height, uint64_t maxPixels)
{
    if (width <= 0 || height <= 0) {
        return false;
    }
    const uint64_t w = uint64_t(width), h = uint64_t(height);
    // Dividing avoids a product that could overflow: with a cap of 40,000,000 and a width of 8000,
    // heights up to 5000 pass.
    return w <= maxPixels && h <= maxPixels / w;
}

bool isInsideFolder(std::string_view path, std::string_view root)
{
    while (root.size() > 1 && root.back() == '/') {
        root.remove_suffix(1);
    }
    if (root.empty() || root.front() != '/' || !startsWith(path, root)) {
        return false;
    }
    // After a matching prefix the next character must be a slash. A root of "/" is its own case,
    // as its slash is already part of the prefix.
    return path.size() == root.size() || root == "/" || path[root.size()] == '/';
}

std::optional<std::string> confinedPath(const std::string &path, const std::vector<std::string> &folders)
{
    if (path.empty() || path.front() != '/') {
        return std::nullopt; // never resolved against the working folder
    }
    char *resolved = ::realpath(path.c_str(), nullptr);
    if (!resolved) {
        return std::nullopt;
    }
    std::string canonical(resolved);
    std::free(resolved);
    for (const std::string &folder : folders) {
        if (folder.empty()) {
            continue;
        }
        char *root = ::realpath(folder.c_str(), nullptr);
        if (!root) {
            continue;
        }
        // Both sides are resolved, so "/app/../etc" is judged as "/etc", and a folder that is
        // itself a link still matches.
        const bool inside = isInsideFolder(canonical, root);
        std::free(root);
        if (inside) {
            // The resolved path is returned, so a caller can open the very path that was compared.
            return canonical;
        }
    }
    return std::nullopt;
}

bool pictureLooksComplete(std::string_view bytes)
{
    // Trailing padding after the end marker is common; 1 KiB covers it.
    const std::string_view tail = bytes.substr(bytes.size() > 1024 ? bytes.size() - 1024 : 0);
    if (startsWith(bytes, "\xFF\xD8\xFF")) {
        // Inside the coded data 0xFF is always followed by 0x00 or a restart
        // marker, so FF D9 is the end marker itself.
        return tail.find("\xFF\xD9") != std::string_view::npos;
    }
    if (startsWith(bytes, std::string_view("\x89PNG\r\n\x1a\n", 8))) {
        return tail.find("IEND") != std::string_view::npos;
    }
    return true;
}

ImageFit imageFitFromProp(int64_t fit) { return (fit == 2 || fit == 3) ? ImageFit::fill : ImageFit::fit; }

PixelSize decodeSize(PixelSize natural, PixelSize target, ImageFit fit)
{
    if (natural.width <= 0 || natural.height <= 0 || target.width <= 0 || target.height <= 0) {
        return natural;
    }
    const double sx = double(target.width) / natural.width;
    const double sy = double(target.height) / natural.height;
    // The limit of 1.0 rules out enlarging. For a 400x400 target, a 4000x3000 picture scales by
    // 0.1 to 400x300 when fitted and by 0.1333 to 533x400 when filling.
    const double scale = std::min(1.0, fit == ImageFit::fit ? std::min(sx, sy) : std::max(sx, sy));
    if (scale >= 1.0) {
        return natural;
    }
    // A thin side can round to 0: 10000x3 scaled by 0.01 would give 100x0, which is raised to
    // 100x1.
    auto side = [&](int n) { return std::max(1, int(std::lround(n * scale))); };
    return {side(natural.width), side(natural.height)};
}

ImageRect placedImageRect(double imageWidth, double imageHeight, const ImageRect &frame, ImageFit fit)
{
    if (!(imageWidth > 0) || !(imageHeight > 0) || !(frame.width > 0) || !(frame.height > 0)) {
        return {frame.x, frame.y, 0, 0};
    }
    const double sx = frame.width / imageWidth, sy = frame.height / imageHeight;
    // Unlike decodeSize, this enlarges too. In a 100x100 frame at the origin, a 200x100 picture
    // lands at (0, 25) as 100x50 when fitted and at (-50, 0) as 200x100 when filling.
    const double scale = fit == ImageFit::fit ? std::min(sx, sy) : std::max(sx, sy);
    const double w = imageWidth * scale, h = imageHeight * scale;
    return {frame.x + (frame.width - w) / 2, frame.y + (frame.height - h) / 2, w, h};
}

std::string loadKey(const ImageSource &source, PixelSize target, ImageFit fit)
{
    // The location comes last because it may hold any character, while the parts before it have a
    // fixed form: a local "/a.png" fitted to 200x100 gives "1f200x100|/a.png".
    return std::to_string(int(source.kind)) + (fit == ImageFit::fill ? "F" : "f") + std::to_string(target.width) + "x" +
           std::to_string(target.height) + "|" + source.location;
}

std::string localCacheKey(const std::string &canonicalPath, int64_t mtimeNs, int64_t size, PixelSize target,
                          ImageFit fit)
{
    // The leading L keeps these keys apart from loadKey's, which begin with a digit.
    return "L" + std::string(fit == ImageFit::fill ? "F" : "f") + std::to_string(target.width) + "x" +
           std::to_string(target.height) + "@" + std::to_string(mtimeNs) + ":" + std::to_string(size) + "|" +
           canonicalPath;
}

bool LoadCoalescer::join(const std::string &key, uint64_t waiter)
{
    // try_emplace leaves an existing list alone, so 'fresh' is true only for a key's first waiter.
    // A waiter that joins twice is listed twice.
    auto [it, fresh] = waiters_.try_emplace(key);
    it->second.push_back(waiter);
    return fresh;
}

bool LoadCoalescer::leave(const std::string &key, uint64_t waiter)
{
    auto it = waiters_.find(key);
    // A key already finished gives false, so a late leave does not ask to stop a load that has
    // ended.
    if (it == waiters_.end()) {
        return false;
    }
    auto &list = it->second;
    auto pos = std::find(list.begin(), list.end(), waiter);
    if (pos == list.end()) {
        return false;
    }
    list.erase(pos);
    if (!list.empty()) {
        return false;
    }
    waiters_.erase(it);
    return true;
}

std::vector<uint64_t> LoadCoalescer::finish(const std::string &key)
{
    auto it = waiters_.find(key);
    if (it == waiters_.end()) {
        return {};
    }
    // Moved out before the erase, which destroys the list. With the key gone, a later join starts
    // a new load.
    std::vector<uint64_t> out = std::move(it->second);
    waiters_.erase(it);
    return out;
}

} // namespace ferro
