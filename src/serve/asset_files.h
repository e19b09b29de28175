// Static files of the installed app's public/ folder, served by the scheme
// handler without PHP: where an asset path leads, its content type, and the
// byte range a Range header asks for.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "http_response.h"

namespace ferro {

std::string guessMimeType(std::string_view assetPath);

struct ByteRange {
    enum class Kind { Whole, Partial, Unsatisfiable } kind = Kind::Whole;
    std::uint64_t first = 0;
    std::uint64_t last = 0; // inclusive, at most size - 1
};

// The "Range" (or "range") header against a file of 'size' bytes: one
// "bytes=first-last" or "bytes=first-" range. Suffix ranges, several ranges
// and other units give the whole file. A last position past the end is
// clamped; a first position at or past the end is unsatisfiable; a last
// before the first is no range at all.
ByteRange parseRangeHeader(std::optional<std::string_view> header, std::uint64_t size);

// The file an asset path names inside 'publicDir': the components joined,
// resolved lexically ("." dropped, ".." removing the segment before it).
// None when the path climbs above public/, holds a NUL, is empty, or
// names a symlink that leads outside public/, or no regular file.
std::optional<std::string> resolveAssetFile(const std::string &publicDir, const std::vector<std::string> &components);

// What the handler answers for one asset: the status, the headers, and the
// bytes [offset, offset + length) of 'path'.
struct AssetAnswer {
    int status = 200;
    HeaderList headers;
    std::string path;
    std::uint64_t offset = 0;
    std::uint64_t length = 0;
};

// None: not served (the request goes on to PHP).
std::optional<AssetAnswer> planAsset(const std::string &publicDir, const std::vector<std::string> &components,
                                     std::optional<std::string_view> rangeHeader);

} // namespace ferro
