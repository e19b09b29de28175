/*
 * Cuts URL text into its parts by hand, with no base URL and no normalising: the parts are copied
 * as written, and only percentDecode and pathComponents turn escapes into bytes. splitUrl first
 * refuses text with forbidden characters or broken escapes, then takes scheme and authority off
 * the front and fragment and query off the back; what remains is the path. Bad input gives an
 * empty optional. The trim helpers return views into the caller's text, so that text must outlive
 * the result.
 */
#include "url_parts.h"

#include <cctype>

namespace ferro {

namespace {

// The casts matter: isalpha and isdigit are undefined for the negative values a plain char can
// hold.
bool isSchemeChar(char c, bool first)
{
    if (std::isalpha(static_cast<unsigned char>(c))) {
        return true;
    }
    return !first && (std::isdigit(static_cast<unsigned char>(c)) || c == '+' || c == '-' || c == '.');
}

int hexValue(char c)
{
    if (c >= '0' && c <= '9') return c - '0';
    if (c >= 'a' && c <= 'f') return c - 'a' + 10;
    if (c >= 'A' && c <= 'F') return c - 'A' + 10;
    return -1;
}

// Checks without decoding, so splitUrl can refuse a bad escape anywhere, even in the user info it
// drops later.
bool validEscapes(std::string_view text)
{
    for (std::size_t i = 0; i < text.size(); ++i) {
        if (text[i] == '%') {
            // Both digits must lie inside the text: for "%4" i + 2 is 2 and so is the size, so the
            // test ends before text[i + 2] is read.
            if (i + 2 >= text.size() || hexValue(text[i + 1]) < 0 || hexValue(text[i + 2]) < 0) {
                return false;
            }
            i += 2;
        }
    }
    return true;
}

} // namespace

std::string toLower(std::string_view text)
{
    std::string out(text);
    for (char &c : out) {
        c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    }
    return out;
}

std::string_view trimBlanks(std::string_view text)
{
    while (!text.empty() && (text.front() == ' ' || text.front() == '\t')) text.remove_prefix(1);
    while (!text.empty() && (text.back() == ' ' || text.back() == '\t')) text.remove_suffix(1);
    return text;
}

std::string_view trimWhitespace(std::string_view text)
{
    auto ws = [](char c) { return c == ' ' || c == '\t' || c == '\r' || c == '\n' || c == '\v' || c == '\f'; };
    while (!text.empty() && ws(text.front())) text.remove_prefix(1);
    while (!text.empty() && ws(text.back())) text.remove_suffix(1);
    return text;
}

std::optional<std::string> percentDecode(std::string_view text)
{
    std::string out;
    out.reserve(text.size());
    for (std::size_t i = 0; i < text.size(); ++i) {
        if (text[i] != '%') {
            out.push_back(text[i]);
            continue;
        }
        if (i + 2 >= text.size()) {
            return std::nullopt;
        }
        int hi = hexValue(text[i + 1]);
        int lo = hexValue(text[i + 2]);
        if (hi < 0 || lo < 0) {
            return std::nullopt;
        }
        // "%2F" gives 2 * 16 + 15 = 47, a "/". Any byte can come out, including NUL, and the
        // result is not checked to be UTF-8.
        out.push_back(static_cast<char>(hi * 16 + lo));
        i += 2;
    }
    return out;
}

std::optional<UrlParts> splitUrl(std::string_view text)
{
    for (char c : text) {
        unsigned char u = static_cast<unsigned char>(c);
        if (u <= 0x20 || u == 0x7f || c == '"' || c == '<' || c == '>' || c == '\\' || c == '^' || c == '`' ||
            c == '{' || c == '|' || c == '}') {
            return std::nullopt;
        }
    }
    if (!validEscapes(text)) {
        return std::nullopt;
    }
    UrlParts parts;
    std::string_view rest = text;
    // A scheme is letters up to the first ":" that comes before any "/?#".
    std::size_t colon = rest.find(':');
    // "host:80/x" without "//" therefore reads as scheme "host" and path "80/x", while in "a/b:c"
    // the slash is no scheme character and the whole text stays path.
    if (colon != std::string_view::npos && colon > 0) {
        bool ok = true;
        for (std::size_t i = 0; i < colon; ++i) {
            ok = ok && isSchemeChar(rest[i], i == 0);
        }
        if (ok) {
            parts.scheme = std::string(rest.substr(0, colon));
            rest.remove_prefix(colon + 1);
        }
    }
    if (rest.starts_with("//")) {
        rest.remove_prefix(2);
        std::size_t end = rest.find_first_of("/?#");
        std::string_view authority = rest.substr(0, end);
        rest = end == std::string_view::npos ? std::string_view() : rest.substr(end);
        // User info is dropped up to the last "@", so the host never includes it.
        std::size_t at = authority.rfind('@');
        if (at != std::string_view::npos) {
            authority.remove_prefix(at + 1);
        }
        std::string_view host = authority;
        // A bracketed host holds colons of its own, so the port is looked for only after the "]".
        // "[::1]:80" gives host "[::1]", brackets kept, and port "80".
        if (!authority.empty() && authority.front() == '[') {
            std::size_t close = authority.find(']');
            if (close == std::string_view::npos) {
                return std::nullopt;
            }
            host = authority.substr(0, close + 1);
            authority.remove_prefix(close + 1);
            if (!authority.empty()) {
                if (authority.front() != ':') {
                    return std::nullopt;
                }
                parts.port = std::string(authority.substr(1));
            }
        } else if (std::size_t pc = authority.find(':'); pc != std::string_view::npos) {
            host = authority.substr(0, pc);
            parts.port = std::string(authority.substr(pc + 1));
        }
        // An empty port, as in "host:", passes and stays present as empty text. "h:1:2" leaves
        // "1:2" here and is refused for its colon.
        if (parts.port) {
            for (char c : *parts.port) {
                if (!std::isdigit(static_cast<unsigned char>(c))) {
                    return std::nullopt;
                }
            }
        }
        parts.host = std::string(host);
    }
    // The fragment goes before the query, so a "?" behind the "#" belongs to the fragment:
    // "/a#b?c" has no query.
    std::size_t hash = rest.find('#');
    if (hash != std::string_view::npos) {
        parts.fragment = std::string(rest.substr(hash + 1));
        rest = rest.substr(0, hash);
    }
    std::size_t question = rest.find('?');
    if (question != std::string_view::npos) {
        parts.query = std::string(rest.substr(question + 1));
        rest = rest.substr(0, question);
    }
    parts.path = std::string(rest);
    return parts;
}

// Splits first and decodes each segment afterwards, so an escaped slash does not divide:
// "/a//b%2Fc/" gives "/", "a" and "b/c". An empty path gives an empty list.
std::optional<std::vector<std::string>> pathComponents(std::string_view encodedPath)
{
    std::vector<std::string> components;
    if (encodedPath.starts_with("/")) {
        components.emplace_back("/");
    }
    std::size_t start = 0;
    // After a trailing slash start equals the size; substr still accepts that and yields an empty
    // segment, which is dropped.
    while (start <= encodedPath.size()) {
        std::size_t slash = encodedPath.find('/', start);
        std::string_view segment = encodedPath.substr(start, slash == std::string_view::npos ? std::string_view::npos
                                                                                             : slash - start);
        if (!segment.empty()) {
            auto decoded = percentDecode(segment);
            if (!decoded) {
                return std::nullopt;
            }
            components.push_back(std::move(*decoded));
        }
        if (slash == std::string_view::npos) {
            break;
        }
        start = slash + 1;
    }
    return components;
}

} // namespace ferro
