/*
 * Plans the answer for one static file under the public folder without reading its contents.
 * planAsset runs the steps in order: resolveAssetFile turns the path components into a real file
 * path, the file's size is taken, guessMimeType picks the content type, and parseRangeHeader
 * weighs the Range header against that size. The result is a status, headers and a byte span for
 * the caller to send. A failed path or size step yields nullopt instead of an error answer. The
 * functions share no changing state; only the MIME table is kept between calls.
 */
#include "asset_files.h"

#include <charconv>
#include <filesystem>
#include <map>

#include "console_log.h"
#include "url_parts.h"

namespace fs = std::filesystem;

namespace ferro {

namespace {

// The whole text must be digits that fit 64 bits: from_chars stops at the first other character,
// so "12x" fails on the end check, and an overflow fails on ec.
std::optional<std::uint64_t> decimal(std::string_view text)
{
    std::uint64_t value = 0;
    auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), value);
    if (text.empty() || ec != std::errc() || end != text.data() + text.size()) {
        return std::nullopt;
    }
    return value;
}

// Compares whole path elements, not characters, so "/app/public2/a" is not inside "/app/public"
// although the text begins the same. Both paths must already be canonical, since a ".." or a link
// would be compared as a plain name.
bool isInside(const fs::path &root, const fs::path &path)
{
    auto r = root.begin(), p = path.begin();
    for (; r != root.end(); ++r, ++p) {
        if (p == path.end() || *r != *p) {
            return false;
        }
    }
    return true;
}

} // namespace

std::string guessMimeType(std::string_view assetPath)
{
    static const std::map<std::string, std::string, std::less<>> types = {
        {"html", "text/html"},       {"htm", "text/html"},
        {"css", "text/css"},         {"js", "application/javascript"},
        {"png", "image/png"},        {"jpg", "image/jpeg"},
        {"jpeg", "image/jpeg"},      {"gif", "image/gif"},
        {"webp", "image/webp"},      {"heic", "image/heic"},
        {"heif", "image/heif"},      {"svg", "image/svg+xml"},
        {"mp4", "video/mp4"},        {"m4v", "video/x-m4v"},
        {"mov", "video/quicktime"},  {"webm", "video/webm"},
        {"mkv", "video/x-matroska"}, {"avi", "video/x-msvideo"},
        {"3gp", "video/3gpp"},       {"m3u8", "application/vnd.apple.mpegurl"},
        {"ts", "video/mp2t"},        {"m4a", "audio/mp4"},
        {"mp3", "audio/mpeg"},       {"wav", "audio/wav"},
        {"aac", "audio/aac"},        {"ogg", "audio/ogg"},
    };
    // Only the last path segment is searched for a dot; otherwise "v1.2/readme" would yield the
    // extension "2/readme".
    std::string_view last = assetPath.substr(assetPath.rfind('/') == std::string_view::npos ? 0
                                                                                            : assetPath.rfind('/') + 1);
    std::size_t dot = last.rfind('.');
    if (dot == std::string_view::npos) {
        return "application/octet-stream";
    }
    auto it = types.find(toLower(last.substr(dot + 1)));
    return it == types.end() ? "application/octet-stream" : it->second;
}

// With size 1000, "bytes=500-2000" becomes Partial 500 to 999, "bytes=500-" gives the same span,
// and "bytes=1000-" is Unsatisfiable.
ByteRange parseRangeHeader(std::optional<std::string_view> header, std::uint64_t size)
{
    // An empty file has no last byte, so 0 stands in; size - 1 would wrap around to the largest
    // 64-bit value.
    ByteRange whole{ByteRange::Kind::Whole, 0, size == 0 ? 0 : size - 1};
    if (!header || !header->starts_with("bytes=")) {
        return whole;
    }
    std::string spec;
    for (std::string_view rest = *header; !rest.empty();) {
        std::size_t at = rest.find("bytes=");
        spec += rest.substr(0, at);
        rest = at == std::string_view::npos ? std::string_view() : rest.substr(at + 6);
    }
    // Several ranges and suffix ranges get the whole file.
    if (spec.find(',') != std::string::npos || spec.starts_with("-")) {
        return whole;
    }
    // Cuts the text at each "-" and keeps only the non-empty pieces: "0-99" gives two, "500-"
    // gives one. The start value of size + 1 is what ends the loop after the final piece.
    std::vector<std::string_view> pieces;
    std::string_view view = spec;
    for (std::size_t start = 0; start <= view.size();) {
        std::size_t dash = view.find('-', start);
        std::string_view piece = view.substr(start,
                                             dash == std::string_view::npos ? std::string_view::npos : dash - start);
        if (!piece.empty()) {
            pieces.push_back(piece);
        }
        start = dash == std::string_view::npos ? view.size() + 1 : dash + 1;
    }
    std::uint64_t first = 0;
    std::optional<std::uint64_t> last;
    // The size comparison tells "500-", one character longer than its piece, from a bare "500",
    // which has no dash and gets the whole file. A last position too large for 64 bits reads as
    // none, which means "to the end", just as clamping would.
    if (pieces.size() == 2) {
        first = decimal(pieces[0]).value_or(0);
        last = decimal(pieces[1]);
    } else if (pieces.size() == 1 && view.size() == pieces[0].size() + 1 && view.ends_with("-")) {
        first = decimal(pieces[0]).value_or(0);
    } else {
        return whole;
    }
    if (last && *last < first) {
        return whole; // not a valid range: ignored, as HTTP says
    }
    // For an empty file this holds for any first position, so the size - 1 below is reached only
    // with size at least 1.
    if (first >= size) {
        return ByteRange{ByteRange::Kind::Unsatisfiable, 0, 0};
    }
    // A last position past the end means "to the end".
    return ByteRange{ByteRange::Kind::Partial, first, std::min(last.value_or(size - 1), size - 1)};
}

std::optional<std::string> resolveAssetFile(const std::string &publicDir, const std::vector<std::string> &components)
{
    std::string joined;
    // A NUL is refused because the system's file calls end a path there and would open a different
    // name from the one checked.
    for (const std::string &c : components) {
        if (c.find('\0') != std::string::npos) {
            return std::nullopt;
        }
        if (!joined.empty()) {
            joined += '/';
        }
        joined += c;
    }
    // The joined text is split again because one component may itself hold slashes: {"css", "..",
    // "js/app.js"} ends as js, app.js. The segments are views into joined, which must stay
    // unchanged until the path is built.
    std::vector<std::string_view> segments;
    std::string_view rest = joined;
    for (std::size_t start = 0; start <= rest.size();) {
        std::size_t slash = rest.find('/', start);
        std::string_view segment = rest.substr(start, slash == std::string_view::npos ? std::string_view::npos
                                                                                      : slash - start);
        start = slash == std::string_view::npos ? rest.size() + 1 : slash + 1;
        if (segment.empty() || segment == ".") {
            continue;
        }
        if (segment == "..") {
            if (segments.empty()) {
                return std::nullopt; // above public/
            }
            segments.pop_back();
            continue;
        }
        segments.push_back(segment);
    }
    if (segments.empty()) {
        return std::nullopt;
    }
    fs::path path = publicDir;
    for (std::string_view s : segments) {
        path /= std::string(s);
    }
    std::error_code ec;
    // The root is made canonical too, since publicDir may itself be reached through a link and the
    // two paths would then never match. canonical also fails for a path that does not exist, so a
    // missing file ends here with nullopt.
    fs::path realRoot = fs::canonical(publicDir, ec);
    if (ec) {
        return std::nullopt;
    }
    fs::path real = fs::canonical(path, ec);
    if (ec) {
        return std::nullopt;
    }
    // A link inside public/ may point anywhere; only what really lies in
    // public/ is served.
    if (!isInside(realRoot, real)) {
        consoleLog("[Ferrovane] asset outside public/ refused: " + path.string());
        return std::nullopt;
    }
    // A directory inside public/ is turned down here.
    if (!fs::is_regular_file(real, ec)) {
        return std::nullopt;
    }
    return real.string();
}

std::optional<AssetAnswer> planAsset(const std::string &publicDir, const std::vector<std::string> &components,
                                     std::optional<std::string_view> rangeHeader)
{
    auto file = resolveAssetFile(publicDir, components);
    if (!file) {
        return std::nullopt;
    }
    std::error_code ec;
    std::uint64_t size = fs::file_size(*file, ec);
    if (ec) {
        consoleLog("⚠️ Error serving asset: " + ec.message());
        return std::nullopt;
    }
    // The type comes from the path as requested, so a link named a.css is served as CSS whatever
    // its target is called.
    std::string assetPath;
    for (const std::string &c : components) {
        assetPath += (assetPath.empty() ? "" : "/") + c;
    }
    AssetAnswer answer;
    answer.path = *file;
    std::string type = guessMimeType(assetPath);
    ByteRange range = parseRangeHeader(rangeHeader, size);
    switch (range.kind) {
    case ByteRange::Kind::Unsatisfiable:
        answer.status = 416;
        answer.headers = {{"Content-Type", type},
                          {"Content-Length", "0"},
                          {"Content-Range", "bytes */" + std::to_string(size)},
                          {"Accept-Ranges", "bytes"}};
        answer.length = 0;
        break;
    case ByteRange::Kind::Partial:
        answer.status = 206;
        answer.offset = range.first;
        // Both ends are inclusive, hence the + 1: bytes 500 to 999 are 500 bytes.
        answer.length = range.last - range.first + 1;
        answer.headers = {{"Content-Type", type},
                          {"Content-Length", std::to_string(answer.length)},
                          {"Content-Range", "bytes " + std::to_string(range.first) + "-" + std::to_string(range.last) +
                                                "/" + std::to_string(size)},
                          {"Accept-Ranges", "bytes"}};
        break;
    case ByteRange::Kind::Whole:
        answer.status = 200;
        answer.length = size;
        answer.headers = {{"Content-Type", type}, {"Content-Length", std::to_string(size)}, {"Accept-Ranges", "bytes"}};
        break;
    }
    return answer;
}

} // namespace ferro
