#include "php_serving.h"

#include "url_parts.h"

namespace ferro {

namespace {

bool onPhpOrigin(const std::string &url)
{
    auto parts = splitUrl(url);
    return parts && parts->scheme && toLower(*parts->scheme) == "php" && parts->host &&
           toLower(*parts->host) == "127.0.0.1" && !parts->port;
}

} // namespace

std::optional<std::string> phpLoadRefusal(const PhpLoadFacts &facts)
{
    if (!facts.servingView) {
        return "the view does not serve PHP pages";
    }
    // While the main frame starts a load the view already reports its
    // address; any other page on show (remote, file, blank) has frames that
    // must not reach PHP.
    if (!facts.pageUrl || !onPhpOrigin(*facts.pageUrl)) {
        return "the page on show is not on php://127.0.0.1";
    }
    if (facts.requestUrl == *facts.pageUrl) {
        return std::nullopt; // the page load itself
    }
    // A frame of another origin inside our page ("null" is an opaque one).
    if (facts.origin && !onPhpOrigin(*facts.origin)) {
        return "requested by the origin " + *facts.origin;
    }
    if (facts.referer && !facts.referer->empty() && !onPhpOrigin(*facts.referer)) {
        return "requested by a page of another origin";
    }
    return std::nullopt;
}

} // namespace ferro
