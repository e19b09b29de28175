/*
 * Turns one web-view load into a request record and picks what follows from PHP's answer, with no
 * threads or stores of its own. extractRequestData builds the record, applyCookieHeaders completes
 * it from the stored cookies, and decideNextStep weighs the answer's status and location against
 * the served domain. When that yields a further request, it is a changed copy of the first and
 * needs refreshCookieHeader before it is sent. orphanedExitPath stands apart: it reads the raw
 * text of an answer whose load has ended.
 */
#include "request_flow.h"

#include <algorithm>

#include "console_log.h"
#include "url_parts.h"

namespace ferro {

namespace {

bool methodCarriesBody(const std::string &method)
{
    // The copy is for the comparison alone: a request sent as "post" keeps that spelling in the
    // record. The unsigned char parameter keeps bytes above 127 from reaching toupper as negative
    // values, which it does not accept.
    std::string upper = method;
    std::transform(upper.begin(), upper.end(), upper.begin(), [](unsigned char c) { return std::toupper(c); });
    return upper == "POST" || upper == "PUT" || upper == "PATCH";
}

void eraseHeader(std::map<std::string, std::string> &headers, std::string_view lowerName)
{
    // The map tells "Cookie" and "cookie" apart, so both can be present and the loop runs to the
    // end instead of stopping at a match. erase hands back the following iterator, as the erased
    // one is no longer valid. lowerName must already be lower case.
    for (auto it = headers.begin(); it != headers.end();) {
        it = toLower(it->first) == lowerName ? headers.erase(it) : std::next(it);
    }
}

} // namespace

std::variant<ExtractedRequest, ServeError> extractRequestData(const IncomingRequest &incoming, std::string_view domain)
{
    auto parts = splitUrl(incoming.url);
    std::string host = parts && parts->host ? *parts->host : std::string();
    if (!parts || host != domain) {
        consoleLog("⚠ Domain doesn't match expected!");
        consoleLog(host);
        return ServeError{400, "Request for a host other than " + std::string(domain)};
    }
    ExtractedRequest out;
    RequestData &request = out.request;
    request.method = incoming.method && !incoming.method->empty() ? *incoming.method : "GET";
    request.uri = parts->path;
    request.query = parts->query.value_or("");
    for (const auto &[name, value] : incoming.headers) {
        request.headers[name] = value;
    }
    if (methodCarriesBody(request.method) && incoming.body) {
        request.data = incoming.body;
    }
    // For "/_assets/js/app.js" this keeps {"js", "app.js"}. A path ending in "_assets" gives an
    // empty list, which is still set and so still sends the caller to its asset lookup.
    if (auto components = pathComponents(parts->path)) {
        auto it = std::find(components->begin(), components->end(), "_assets");
        if (it != components->end()) {
            out.assetComponents = std::vector<std::string>(std::next(it), components->end());
        }
    }
    return out;
}

void refreshCookieHeader(RequestData &request, const std::vector<StoredCookie> &cookies, std::string_view domain)
{
    eraseHeader(request.headers, "cookie");
    request.headers["Cookie"] = cookieHeaderFor(cookies, domain);
}

void applyCookieHeaders(RequestData &request, const std::vector<StoredCookie> &cookies, std::string_view domain)
{
    refreshCookieHeader(request, cookies, domain);
    eraseHeader(request.headers, "x-xsrf-token");
    request.headers["X-XSRF-TOKEN"] = xsrfTokenFor(cookies, domain);
}

std::optional<RedirectTarget> internalRedirectTarget(std::string_view location, std::string_view domain)
{
    auto parts = splitUrl(location);
    if (!parts || !parts->scheme) {
        return std::nullopt;
    }
    std::string scheme = toLower(*parts->scheme);
    if (scheme != "php" && scheme != "http") {
        return std::nullopt;
    }
    if (!parts->host || *parts->host != domain) {
        return std::nullopt;
    }
    return RedirectTarget{parts->path.empty() ? "/" : parts->path, parts->query};
}

NextStep decideNextStep(const RequestData &request, const ParsedResponse &response, int redirectCount, int maxRedirects,
                        std::string_view domain)
{
    const std::string *location = response.header("location");
    if (response.status < 300 || response.status > 399 || !location) {
        return Answer{};
    }
    std::string trimmed(trimBlanks(*location));
    if (auto target = internalRedirectTarget(trimmed, domain)) {
        // With a limit of 10, a count of 9 still gives a tenth hop, and a count of 10 fails.
        if (redirectCount + 1 > maxRedirects) {
            return RedirectFailure{ServeError{500, "Too Many Redirects"}};
        }
        RequestData next = request;
        next.uri = target->uri;
        // An unset query replaces the old one too, so parameters of the redirecting request do not
        // carry over into the next.
        next.query = target->query;
        if (response.status != 307 && response.status != 308) {
            // Followed as a GET: the old body would otherwise be read as the
            // GET's input (a JSON body in particular).
            next.method = "GET";
            next.data.reset();
            eraseHeader(next.headers, "content-type");
            eraseHeader(next.headers, "content-length");
        }
        return FollowInternal{std::move(next), redirectCount + 1};
    }
    if (trimmed.starts_with("/")) {
        return ExternalRedirect{"php://" + std::string(domain) + trimmed};
    }
    auto parts = splitUrl(trimmed);
    if (parts && parts->scheme) {
        std::string scheme = toLower(*parts->scheme);
        if (scheme != "http" && scheme != "https" && scheme != "php") {
            consoleLog("[Ferrovane] redirect to a " + scheme + ": location refused");
            return RedirectFailure{ServeError{502, "Redirect to an unsupported location"}};
        }
    }
    return ExternalRedirect{trimmed};
}

std::optional<std::string> orphanedExitPath(std::string_view raw)
{
    std::string_view head = raw.substr(0, raw.find("\r\n\r\n"));
    int status = statusFromLine(head.substr(0, head.find("\r\n")));
    if (status < 300 || status > 399) {
        return std::nullopt;
    }
    std::size_t start = 0;
    while (start <= head.size()) {
        std::size_t end = head.find("\r\n", start);
        std::string_view line = head.substr(start,
                                            end == std::string_view::npos ? std::string_view::npos : end - start);
        start = end == std::string_view::npos ? head.size() + 1 : end + 2;
        if (!toLower(line).starts_with("location:")) {
            continue;
        }
        std::string_view value = trimBlanks(line.substr(line.find(':') + 1));
        if (value.empty()) {
            return std::nullopt;
        }
        if (value.starts_with("http") || value.starts_with("php:")) {
            auto parts = splitUrl(value);
            if (!parts) {
                return std::string("/");
            }
            auto decoded = percentDecode(parts->path);
            return decoded && !decoded->empty() ? *decoded : std::string("/");
        }
        return std::string(value);
    }
    return std::nullopt;
}

} // namespace ferro
