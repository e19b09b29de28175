// Which loads the "php" scheme answers. WebKit registers a scheme per web
// context, not per view, so every view of the context could reach the app's
// routes: a plain web view showing a remote page, or a remote frame inside
// one of ours. Only views marked as PHP-serving get answers, and only while
// their own page is on the php origin; a load a foreign page started (its
// Origin or Referer names another origin) is refused too. Toolkit-free.
#pragma once

#include <optional>
#include <string>

namespace ferro {

struct PhpLoadFacts {
    bool servingView = false;           // the view was marked PHP-serving
    std::optional<std::string> pageUrl; // the view's current address
    std::string requestUrl;             // the load asked for
    std::optional<std::string> origin;  // the request's Origin header
    std::optional<std::string> referer; // the request's Referer header
};

// Why the load is refused, or none when the handler answers it.
std::optional<std::string> phpLoadRefusal(const PhpLoadFacts &facts);

} // namespace ferro
