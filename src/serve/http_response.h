// PHP's raw HTTP answer taken apart: status line, header lines, blank line,
// body. The body is bytes (an image or a download may hold NUL bytes); only
// the head is read as text.
#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace ferro {

using HeaderList = std::vector<std::pair<std::string, std::string>>;

struct ParsedResponse {
    bool hasBlankLine = false; // false: PHP printed no HTTP answer at all
    int status = 200;
    // Lower-cased names in first-seen order. A repeated header joins its
    // values with ", "; of several Set-Cookie lines the last one stays here
    // (they are stored through setCookieValues instead).
    HeaderList headers;
    std::string body;
    // Header names of lines dropped because they held CR, LF or NUL.
    std::vector<std::string> dropped;

    const std::string *header(std::string_view lowerName) const;
};

// Splits at the first CR LF CR LF. Without one, the whole text is the body
// and hasBlankLine is false.
ParsedResponse parseRawResponse(std::string raw);

// The status code of a status line: its second space-separated piece when
// that is a decimal integer, else 200.
int statusFromLine(std::string_view line);

// The text up to the first CR or LF.
std::string_view statusLineOf(std::string_view raw);

// The cookie texts of every "Set-Cookie:"/"set-cookie:" line of the head,
// with the prefix removed, trimmed, and the blanks after each ";" removed.
std::vector<std::string> setCookieValues(std::string_view raw);

// Whether a header name or value may be passed on: no CR, LF or NUL.
bool isSafeHeaderText(std::string_view text);

} // namespace ferro
