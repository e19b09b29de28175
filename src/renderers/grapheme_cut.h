// Cutting UTF-8 text to a number of user-perceived characters (extended
// grapheme clusters): an emoji with its modifiers or a letter with its
// combining accents counts as one, whatever its length in bytes.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

namespace ferro {

// The first 'limit' characters of 'text'; all of it when 'limit' is 0 or
// less or the text is no longer. Invalid UTF-8 is cut at a byte boundary
// ICU reports, never inside a valid sequence.
std::string cutToGraphemes(std::string_view text, int64_t limit);

// The number of characters of 'text'.
std::size_t graphemeCount(std::string_view text);

} // namespace ferro
