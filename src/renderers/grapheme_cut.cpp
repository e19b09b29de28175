#include "grapheme_cut.h"

#include <unicode/ubrk.h>
#include <unicode/utf8.h>
#include <unicode/utext.h>

#include <climits>
#include <cstdint>
#include <memory>

namespace ferro {

namespace {

struct BreakCloser {
    void operator()(UBreakIterator *b) const { ubrk_close(b); }
};

// One character iterator per thread, rewound over each text: opening one
// costs more than a whole cut of a long text.
UBreakIterator *characterBreaks()
{
    thread_local std::unique_ptr<UBreakIterator, BreakCloser> breaks = [] {
        UErrorCode status = U_ZERO_ERROR;
        UBreakIterator *b = ubrk_open(UBRK_CHARACTER, "", nullptr, 0, &status);
        return std::unique_ptr<UBreakIterator, BreakCloser>(U_SUCCESS(status) ? b : nullptr);
    }();
    return breaks.get();
}

// Walks the character boundaries of 'text', up to 'limit' characters (or
// all when 'limit' < 0): the count walked and the byte offset reached.
std::pair<std::size_t, std::size_t> walk(std::string_view text, int64_t limit)
{
    UBreakIterator *breaks = characterBreaks();
    if (!breaks || text.empty()) {
        return {0, 0};
    }
    UErrorCode status = U_ZERO_ERROR;
    UText ut = UTEXT_INITIALIZER;
    utext_openUTF8(&ut, text.data(), int64_t(text.size()), &status);
    ubrk_setUText(breaks, &ut, &status);
    if (U_FAILURE(status)) {
        utext_close(&ut);
        return {0, text.size()};
    }
    std::size_t count = 0;
    std::size_t offset = 0;
    ubrk_first(breaks);
    for (int32_t next = ubrk_next(breaks); next != UBRK_DONE; next = ubrk_next(breaks)) {
        if (limit >= 0 && int64_t(count) == limit) {
            break;
        }
        ++count;
        offset = std::size_t(next);
    }
    // The iterator keeps no pointer into the text past this call.
    UText empty = UTEXT_INITIALIZER;
    utext_openUTF8(&empty, "", 0, &status);
    ubrk_setUText(breaks, &empty, &status);
    utext_close(&empty);
    utext_close(&ut);
    return {count, offset};
}

// Whether 'text' is valid UTF-8 of at most 'limit' code points: then it
// holds at most that many characters too, and the cut keeps it whole.
bool fewCodePoints(std::string_view text, int64_t limit)
{
    const auto *bytes = reinterpret_cast<const uint8_t *>(text.data());
    const int32_t length = int32_t(text.size());
    int64_t count = 0;
    for (int32_t i = 0; i < length;) {
        UChar32 c;
        U8_NEXT(bytes, i, length, c);
        if (c < 0 || ++count > limit) {
            return false;
        }
    }
    return true;
}

} // namespace

std::string cutToGraphemes(std::string_view text, int64_t limit)
{
    // No character is shorter than a byte: a text no longer than the limit
    // in bytes needs no walk.
    if (limit <= 0 || int64_t(text.size()) <= limit) {
        return std::string(text);
    }
    // Counting code points is far cheaper than walking the character
    // boundaries: a long field under its limit is the common case.
    if (text.size() <= std::size_t(INT32_MAX) && fewCodePoints(text, limit)) {
        return std::string(text);
    }
    const auto [count, offset] = walk(text, limit);
    (void)count;
    return std::string(text.substr(0, offset));
}

std::size_t graphemeCount(std::string_view text) { return walk(text, -1).first; }

} // namespace ferro
