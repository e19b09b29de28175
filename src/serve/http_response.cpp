/*
 * Takes a raw HTTP answer apart into status, headers and body, and separately pulls out its
 * cookies. parseRawResponse cuts at the blank line, hands the first line to statusFromLine and
 * collects the remaining head lines into a list with lower-cased names. setCookieValues reads the
 * same raw text on its own, because the header list keeps just one Set-Cookie value. Both use
 * isSafeHeaderText to drop text that could break a header line apart.
 */
#include "http_response.h"

#include <charconv>

#include "console_log.h"
#include "url_parts.h"

namespace ferro {

// The comparison is exact, so the name must be passed in lower case. The pointer leads into
// headers and holds only until that list changes.
const std::string *ParsedResponse::header(std::string_view lowerName) const
{
    for (const auto &[name, value] : headers) {
        if (name == lowerName) {
            return &value;
        }
    }
    return nullptr;
}

bool isSafeHeaderText(std::string_view text)
{
    // The length 3 is given because a view built from the bare literal would stop before the NUL.
    return text.find_first_of(std::string_view("\r\n\0", 3)) == std::string_view::npos;
}

std::string_view statusLineOf(std::string_view raw) { return raw.substr(0, raw.find_first_of("\r\n")); }

int statusFromLine(std::string_view line)
{
    // The second piece of a split at single spaces ("HTTP/1.1  200" has an
    // empty second piece and so no status).
    std::size_t space = line.find(' ');
    if (space == std::string_view::npos) {
        return 200;
    }
    std::string_view piece = line.substr(space + 1);
    piece = piece.substr(0, piece.find(' '));
    // from_chars accepts a minus but no plus, so one plus is skipped by hand; the check after it
    // keeps "+-5" from passing as -5.
    if (!piece.empty() && piece.front() == '+') {
        piece.remove_prefix(1);
        if (!piece.empty() && piece.front() == '-') {
            return 200;
        }
    }
    int value = 0;
    auto [end, ec] = std::from_chars(piece.data(), piece.data() + piece.size(), value);
    if (ec != std::errc() || end != piece.data() + piece.size() || piece.empty()) {
        return 200;
    }
    return value;
}

ParsedResponse parseRawResponse(std::string raw)
{
    ParsedResponse out;
    std::size_t split = raw.find("\r\n\r\n");
    if (split == std::string::npos) {
        out.body = std::move(raw);
        return out;
    }
    out.hasBlankLine = true;
    // head is a view into raw, so raw must stay in place until the loop is done; the body is
    // therefore copied out last.
    std::string_view head(raw.data(), split);
    std::size_t lineEnd = head.find("\r\n");
    out.status = statusFromLine(head.substr(0, lineEnd));
    // Each pass starts after the previous CR LF. A head with only a status line has none, and the
    // loop is skipped.
    while (lineEnd != std::string_view::npos) {
        std::size_t start = lineEnd + 2;
        lineEnd = head.find("\r\n", start);
        std::string_view line = head.substr(start, lineEnd == std::string_view::npos ? std::string_view::npos
                                                                                     : lineEnd - start);
        // Split at the first colon: a value may hold ": " itself
        // (Content-Disposition, Content-Security-Policy).
        std::size_t colon = line.find(':');
        if (colon == std::string_view::npos || colon == 0) {
            continue;
        }
        std::string_view name = line.substr(0, colon);
        std::string_view value = trimBlanks(line.substr(colon + 1));
        if (!isSafeHeaderText(name) || !isSafeHeaderText(value)) {
            std::string shown = isSafeHeaderText(name) ? std::string(name) : std::string("(unprintable)");
            consoleLog("[Ferrovane] dropped response header holding CR, LF or NUL: " + shown);
            out.dropped.push_back(std::move(shown));
            continue;
        }
        std::string lower = toLower(name);
        bool merged = false;
        for (auto &[existing, existingValue] : out.headers) {
            if (existing == lower) {
                // Cookies are not joined with ", " because an Expires date holds a comma itself,
                // and the values could not be told apart again.
                if (lower == "set-cookie") {
                    existingValue = std::string(value);
                } else {
                    existingValue += ", ";
                    existingValue += value;
                }
                merged = true;
                break;
            }
        }
        if (!merged) {
            out.headers.emplace_back(std::move(lower), std::string(value));
        }
    }
    out.body = raw.substr(split + 4);
    return out;
}

std::vector<std::string> setCookieValues(std::string_view raw)
{
    std::vector<std::string> values;
    std::size_t split = raw.find("\r\n\r\n");
    // Without a blank line split is npos and the whole text is searched, unlike in
    // parseRawResponse, which then treats it all as body.
    std::string_view head = raw.substr(0, split);
    std::size_t start = 0;
    while (start <= head.size()) {
        std::size_t end = head.find('\n', start);
        std::string_view line = head.substr(start,
                                            end == std::string_view::npos ? std::string_view::npos : end - start);
        start = end == std::string_view::npos ? head.size() + 1 : end + 1;
        if (!line.starts_with("Set-Cookie:") && !line.starts_with("set-cookie:")) {
            continue;
        }
        // Both accepted spellings have the same length, so one offset serves for either; the - 1
        // leaves out the literal's closing NUL.
        std::string_view text = line.substr(sizeof("Set-Cookie:") - 1);
        text = trimWhitespace(text);
        // A cookie must not carry a NUL or a bare CR into the store.
        if (!isSafeHeaderText(text)) {
            consoleLog("[Ferrovane] dropped Set-Cookie line holding CR, LF or NUL");
            continue;
        }
        std::string cookie;
        cookie.reserve(text.size());
        // Copies the text and skips blanks that follow a semicolon: "a=1; Path=/;  Secure" becomes
        // "a=1;Path=/;Secure".
        for (std::size_t i = 0; i < text.size(); ++i) {
            cookie.push_back(text[i]);
            if (text[i] == ';') {
                while (i + 1 < text.size() &&
                       (text[i + 1] == ' ' || text[i + 1] == '\t' || text[i + 1] == '\v' || text[i + 1] == '\f')) {
                    ++i;
                }
            }
        }
        values.push_back(std::move(cookie));
    }
    return values;
}

} // namespace ferro
