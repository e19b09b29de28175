/*
 * Reads single values out of .env text by scanning it line by line, and joins a version and its
 * code into the id that installs are compared by.
 */
#include "env_values.h"

#include <strings.h>

namespace ferro {

namespace {

bool isSpace(char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\r' || c == '\v' || c == '\f'; }

bool isQuote(char c) { return c == '"' || c == '\''; }

} // namespace

std::string trimWhitespace(std::string_view text)
{
    std::size_t begin = 0;
    std::size_t end = text.size();
    while (begin < end && isSpace(text[begin])) {
        ++begin;
    }
    while (end > begin && isSpace(text[end - 1])) {
        --end;
    }
    return std::string(text.substr(begin, end - begin));
}

// The first line that matches wins. The key must start the line with '=' right behind it, and a
// bare "KEY=" is passed over, so the search goes on below it.
std::optional<std::string> extractEnvValue(std::string_view content, std::string_view key)
{
    std::size_t lineStart = 0;
    while (lineStart <= content.size()) {
        // A CRLF ending yields an extra empty line, which cannot match.
        std::size_t lineEnd = content.find_first_of("\r\n", lineStart);
        if (lineEnd == std::string_view::npos) {
            lineEnd = content.size();
        }
        std::string_view line = content.substr(lineStart, lineEnd - lineStart);
        if (line.size() > key.size() + 1 && line.substr(0, key.size()) == key && line[key.size()] == '=') {
            std::string value = trimWhitespace(line.substr(key.size() + 1));
            std::size_t begin = 0;
            std::size_t end = value.size();
            // Quotes go from each end without being paired, after the outer whitespace: "' a '"
            // gives " a ".
            while (begin < end && isQuote(value[begin])) {
                ++begin;
            }
            while (end > begin && isQuote(value[end - 1])) {
                --end;
            }
            return value.substr(begin, end - begin);
        }
        if (lineEnd == content.size()) {
            break;
        }
        lineStart = lineEnd + 1;
    }
    return std::nullopt;
}

std::string buildVersionId(const std::string &version, const std::optional<std::string> &versionCode)
{
    if (version == "DEBUG") {
        return "DEBUG";
    }
    // "1.2" with code "7" gives "1.2b7", without a code "1.2b0".
    return version + "b" + versionCode.value_or("0");
}

bool isDebugIdentity(const std::optional<std::string> &id)
{
    // strcasecmp stops at a NUL; the size check rejects text continuing behind one.
    return id && ::strcasecmp(id->c_str(), "DEBUG") == 0 && id->size() == 5;
}

} // namespace ferro
