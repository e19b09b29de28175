// The toolkit-free steps of one web-view request: the request record built
// from what the web view sent, the cookie headers added to it, and what to
// do with PHP's answer (answer it, follow a redirect, hand it to the view).
#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

#include "http_response.h"
#include "request_data.h"
#include "set_cookie.h"

namespace ferro {

inline constexpr std::string_view kServeDomain = "127.0.0.1";
inline constexpr int kMaxRedirects = 10;

// What the web view handed over for one load.
struct IncomingRequest {
    std::string url;
    std::optional<std::string> method;
    HeaderList headers;              // names as the web view spelled them
    std::optional<std::string> body; // bytes; none for an empty or missing body
};

// A failure that fails the load (domain "PHPAppSchemeHandler").
struct ServeError {
    int code = 500;
    std::string description;
};

struct ExtractedRequest {
    RequestData request;
    // The path components after the first "_assets" one, percent-decoded;
    // none when the path has no such component.
    std::optional<std::vector<std::string>> assetComponents;
};

// The request record of one load: method (GET when none), the still
// percent-encoded path and query (the empty text when there is none), every
// header, and the body for POST, PUT and PATCH only (any letter case). The
// body stays bytes: a file upload is no UTF-8 text.
std::variant<ExtractedRequest, ServeError> extractRequestData(const IncomingRequest &incoming,
                                                              std::string_view domain = kServeDomain);

// Sets "Cookie" (stored values as they are) and "X-XSRF-TOKEN" (decoded
// once) from the cookies of 'domain', replacing any spelling of these names.
void applyCookieHeaders(RequestData &request, const std::vector<StoredCookie> &cookies,
                        std::string_view domain = kServeDomain);
// Only the Cookie header (a redirect keeps the first request's XSRF header).
void refreshCookieHeader(RequestData &request, const std::vector<StoredCookie> &cookies,
                         std::string_view domain = kServeDomain);

struct RedirectTarget {
    std::string uri;                  // percent-encoded, never empty
    std::optional<std::string> query; // none when the location has none
};

// A location that points back at the app: scheme php or http, host exactly
// 'domain'.
std::optional<RedirectTarget> internalRedirectTarget(std::string_view location, std::string_view domain = kServeDomain);

struct Answer {};       // answer the load with the response
struct FollowInternal { // run 'next' through the same road
    RequestData next;
    int redirectCount = 0;
};
struct ExternalRedirect { // hand the URL to the web view
    std::string url;
};
struct RedirectFailure {
    ServeError error;
};
using NextStep = std::variant<Answer, FollowInternal, ExternalRedirect, RedirectFailure>;

// What a parsed answer to 'request' (reached after 'redirectCount' internal
// redirects) leads to. A 301/302/303 (and any other 3xx) is followed as a
// GET without the request's body and content headers; 307 and 308 keep the
// method and body. More than 'maxRedirects' in a row fail with "Too Many
// Redirects". External locations other than root-relative paths, relative
// references and http, https and php URLs (javascript:, data:, file:) are
// refused.
NextStep decideNextStep(const RequestData &request, const ParsedResponse &response, int redirectCount,
                        int maxRedirects = kMaxRedirects, std::string_view domain = kServeDomain);

// The path a 3xx answer of a stopped load leads the web view to, or none
// (not a 3xx, no or empty location). An absolute location keeps only its
// percent-decoded path.
std::optional<std::string> orphanedExitPath(std::string_view raw);

} // namespace ferro
