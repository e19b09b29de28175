/*
 * Strips user info from a URL, then replaces its query and fragment, leaving scheme, host and path
 * readable.
 */
#include "url_redaction.h"

namespace ferro {

std::string redactedURLForLog(std::string_view url)
{
    std::string text(url);
    std::size_t scheme = text.find("://");
    if (scheme != std::string::npos) {
        std::size_t start = scheme + 3;
        std::size_t end = text.find_first_of("/?#", start);
        std::size_t at = text.rfind('@', end == std::string::npos ? std::string::npos : end);
        if (at != std::string::npos && at >= start && (end == std::string::npos || at < end)) {
            text.erase(start, at + 1 - start);
        }
    }
    std::size_t cut = text.find_first_of("?#");
    if (cut != std::string::npos) {
        text = text.substr(0, cut) + (text[cut] == '?' ? "?<redacted>" : "#<redacted>");
    }
    return text;
}

} // namespace ferro
