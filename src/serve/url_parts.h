// A URL taken apart without resolving it against a base: scheme, host,
// port, the still percent-encoded path and query. The pieces every part of
// the scheme handler reads (request extraction, redirects, companion links).
#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace ferro {

struct UrlParts {
    std::optional<std::string> scheme; // as written
    std::optional<std::string> host;   // present when the URL has an authority
    std::optional<std::string> port;
    std::string path;                 // percent-encoded, may be empty
    std::optional<std::string> query; // without "?", percent-encoded
    std::optional<std::string> fragment;
};

// None when the text is no URL: characters a URL never holds unescaped
// (controls, spaces), a broken percent escape, or a port that is not digits.
std::optional<UrlParts> splitUrl(std::string_view text);

// "%XX" escapes to bytes ("+" stays "+"); none on a broken escape.
std::optional<std::string> percentDecode(std::string_view text);

// The path's components, each percent-decoded, as the platform lists them:
// "/" first for an absolute path, empty segments dropped. None when a
// component does not decode.
std::optional<std::vector<std::string>> pathComponents(std::string_view encodedPath);

std::string toLower(std::string_view text);
std::string_view trimBlanks(std::string_view text);     // spaces and tabs
std::string_view trimWhitespace(std::string_view text); // also CR, LF, VT, FF

} // namespace ferro
