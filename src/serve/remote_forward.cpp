/*
 * Sends one request to a development server with libcurl and turns the reply into raw HTTP text
 * plus a list of cookies. forwardToRemote checks the address, copies the usable request headers
 * and performs the transfer, blocking its thread until it ends; meanwhile onHeader and onBody fill
 * a Collected on its stack. Afterwards the reply head is rebuilt, with cookies and redirects moved
 * to the app's own domain and the server's origin cut out of text bodies. Failures come back as a
 * ServeError with status 400, 502 or 504.
 */
#include "remote_forward.h"

#include <curl/curl.h>

#include <mutex>

#include "console_log.h"
#include "http_response.h"
#include "url_parts.h"

namespace ferro {

namespace {

// Filled by the two callbacks during curl_easy_perform, then read and altered by forwardToRemote.
// A Set-Cookie line goes into both lists, so it also stays in the rebuilt head.
struct Collected {
    std::string body;
    HeaderList headers; // of the last response head (after any 100 Continue)
    std::vector<std::string> setCookies;
};

// libcurl passes bytes without a closing NUL, possibly in many chunks, so they are appended by
// length. Returning any other count than the one received would make it abort the transfer.
size_t onBody(char *data, size_t size, size_t count, void *user)
{
    static_cast<Collected *>(user)->body.append(data, size * count);
    return size * count;
}

size_t onHeader(char *data, size_t size, size_t count, void *user)
{
    auto *collected = static_cast<Collected *>(user);
    std::string_view line(data, size * count);
    // A status line opens a new head, so whatever an interim answer such as 100 Continue brought
    // is thrown away.
    if (line.starts_with("HTTP/")) {
        collected->headers.clear();
        collected->setCookies.clear();
        return size * count;
    }
    std::string_view trimmed = trimWhitespace(line);
    std::size_t colon = trimmed.find(':');
    // This also passes over the blank line that ends the head. Skipped lines still return the full
    // count, as a smaller one would fail the whole transfer.
    if (colon == std::string_view::npos || colon == 0) {
        return size * count;
    }
    std::string name(trimmed.substr(0, colon));
    std::string value(trimBlanks(trimmed.substr(colon + 1)));
    if (!isSafeHeaderText(name) || !isSafeHeaderText(value)) {
        consoleLog("[Ferrovane] dropped remote header holding CR, LF or NUL: " + name);
        return size * count;
    }
    if (toLower(name) == "set-cookie") {
        collected->setCookies.push_back(value);
    }
    collected->headers.emplace_back(std::move(name), std::move(value));
    return size * count;
}

const char *reasonPhrase(long code)
{
    switch (code) {
    case 100:
        return "Continue";
    case 200:
        return "OK";
    case 201:
        return "Created";
    case 202:
        return "Accepted";
    case 204:
        return "No Content";
    case 206:
        return "Partial Content";
    case 301:
        return "Moved Permanently";
    case 302:
        return "Found";
    case 303:
        return "See Other";
    case 304:
        return "Not Modified";
    case 307:
        return "Temporary Redirect";
    case 308:
        return "Permanent Redirect";
    case 400:
        return "Bad Request";
    case 401:
        return "Unauthorized";
    case 403:
        return "Forbidden";
    case 404:
        return "Not Found";
    case 405:
        return "Method Not Allowed";
    case 419:
        return "Page Expired";
    case 422:
        return "Unprocessable Content";
    case 429:
        return "Too Many Requests";
    case 500:
        return "Internal Server Error";
    case 502:
        return "Bad Gateway";
    case 503:
        return "Service Unavailable";
    case 504:
        return "Gateway Timeout";
    default:
        // Codes without a phrase of their own get one for their class: 418 reads "Client Error"
        // and 507 "Server Error".
        return code < 200   ? "Informational"
               : code < 300 ? "Success"
               : code < 400 ? "Redirection"
               : code < 500 ? "Client Error"
                            : "Server Error";
    }
}

void removeAll(std::string &text, const std::string &what)
{
    // find matches an empty text at every position without moving on, so the loop below would
    // never end.
    if (what.empty()) {
        return;
    }
    std::string out;
    out.reserve(text.size());
    std::size_t start = 0;
    // Copies the stretches between matches into a new string in one pass, instead of shifting the
    // tail for each match. Text that only forms a match once its neighbours close up is not looked
    // at again.
    for (std::size_t at; (at = text.find(what, start)) != std::string::npos; start = at + what.size()) {
        out.append(text, start, at - start);
    }
    out.append(text, start, std::string::npos);
    text = std::move(out);
}

// Bodies that are text get the server's own origin cut out of their links;
// anything else (an image, a download) stays byte for byte.
bool isTextual(std::string_view contentType)
{
    std::string type = toLower(contentType);
    // A reply without a content type counts as text.
    return type.empty() || type.starts_with("text/") || type.find("json") != std::string::npos ||
           type.find("javascript") != std::string::npos || type.find("xml") != std::string::npos;
}

} // namespace

std::string remoteUrlText(const RequestData &request, const std::string &host, const std::string &port)
{
    std::string url = "http://" + host + ":" + port + request.uri;
    if (request.query && !request.query->empty()) {
        url += "?" + *request.query;
    }
    return url;
}

std::variant<RemoteAnswer, ServeError> forwardToRemote(const RequestData &request, const std::string &host,
                                                       const std::string &port, long timeoutSeconds)
{
    // curl_global_init has to run before other libcurl use and was not thread-safe in every
    // release, so call_once lets one thread do it while others wait.
    static std::once_flag once;
    std::call_once(once, [] { curl_global_init(CURL_GLOBAL_DEFAULT); });

    const std::string url = remoteUrlText(request, host, port);
    auto parts = splitUrl(url);
    // The path must begin with "/" because it is glued straight onto the port: with port 8000, a
    // uri of "1/x" would read as port 80001.
    if (!parts || !parts->host || parts->host->empty() || !parts->port || parts->port->empty() ||
        (!request.uri.empty() && !request.uri.starts_with("/"))) {
        consoleLog("ERROR: Bad remote URL " + url);
        return ServeError{400, "Bad remote URL " + url};
    }

    CURL *curl = curl_easy_init();
    if (!curl) {
        return ServeError{502, "No response from remote dev server"};
    }
    Collected collected;
    curl_slist *headers = nullptr;
    for (const auto &[name, value] : request.headers) {
        std::string lower = toLower(name);
        // libcurl sets Host from the URL and Content-Length from the body it is given; copies from
        // the original request could contradict them.
        if (lower == "host" || lower == "content-length" || !isSafeHeaderText(name) || !isSafeHeaderText(value)) {
            continue;
        }
        // "Name;" sends a header with an empty value ("Name:" would remove it).
        std::string line = value.empty() ? name + ";" : name + ": " + value;
        headers = curl_slist_append(headers, line.c_str());
    }
    // An empty "Expect:" removes the header libcurl may add to larger uploads, which would make it
    // wait for a 100 Continue before sending the body.
    headers = curl_slist_append(headers, "Expect:");
    curl_easy_setopt(curl, CURLOPT_URL, url.c_str());
    curl_easy_setopt(curl, CURLOPT_CUSTOMREQUEST, request.method.c_str());
    curl_easy_setopt(curl, CURLOPT_HTTPHEADER, headers);
    curl_easy_setopt(curl, CURLOPT_TIMEOUT, timeoutSeconds);
    // Keeps libcurl from using signals for timeouts, which matters in a process with several
    // threads.
    curl_easy_setopt(curl, CURLOPT_NOSIGNAL, 1L);
    // A redirect is handed back as the answer, with its Location rewritten further down, rather
    // than followed here.
    curl_easy_setopt(curl, CURLOPT_FOLLOWLOCATION, 0L);
    curl_easy_setopt(curl, CURLOPT_ACCEPT_ENCODING, "");
    curl_easy_setopt(curl, CURLOPT_PROTOCOLS_STR, "http");
    curl_easy_setopt(curl, CURLOPT_WRITEFUNCTION, onBody);
    curl_easy_setopt(curl, CURLOPT_WRITEDATA, &collected);
    curl_easy_setopt(curl, CURLOPT_HEADERFUNCTION, onHeader);
    curl_easy_setopt(curl, CURLOPT_HEADERDATA, &collected);
    if (request.data && !request.data->empty()) {
        // The explicit size lets the body hold NUL bytes. libcurl does not copy POSTFIELDS data,
        // so request.data must stay unchanged until the transfer ends.
        curl_easy_setopt(curl, CURLOPT_POSTFIELDSIZE_LARGE, static_cast<curl_off_t>(request.data->size()));
        curl_easy_setopt(curl, CURLOPT_POSTFIELDS, request.data->data());
    } else if (request.method == "HEAD") {
        // CUSTOMREQUEST only changes the method word; without NOBODY libcurl would go on waiting
        // for the body that a HEAD reply announces but never sends.
        curl_easy_setopt(curl, CURLOPT_NOBODY, 1L);
    }
    consoleLog("[Ferrovane] [LARK-WEBVIEW] --> " + request.method + " " + url);
    CURLcode result = curl_easy_perform(curl);
    long code = 0;
    // The code must be read before curl_easy_cleanup frees the handle, and the header list may be
    // freed only after the transfer.
    curl_easy_getinfo(curl, CURLINFO_RESPONSE_CODE, &code);
    curl_slist_free_all(headers);
    curl_easy_cleanup(curl);
    if (result == CURLE_OPERATION_TIMEDOUT) {
        consoleLog("ERROR: remote dev server timed out: " + url);
        return ServeError{504,
                          std::string("The remote dev server did not answer in time: ") + curl_easy_strerror(result)};
    }
    if (result != CURLE_OK) {
        consoleLog(std::string("ERROR: remote dev server: ") + curl_easy_strerror(result));
        return ServeError{502, std::string("Remote dev server: ") + curl_easy_strerror(result)};
    }
    if (code <= 0) {
        consoleLog("ERROR: No response from remote dev server");
        return ServeError{502, "No response from remote dev server"};
    }
    consoleLog("[Ferrovane] [LARK-WEBVIEW] <-- " + std::to_string(code) + " " + std::to_string(collected.body.size()) +
               " bytes");

    const std::string origin = host + ":" + port;
    RemoteAnswer answer;
    for (const std::string &text : collected.setCookies) {
        CookieProperties cookie = parseSetCookieHeader(text);
        // The cookie is filed under the domain the app's pages are served from, whatever domain
        // the server named; otherwise it would not go with later requests.
        cookie.domain = std::string(kServeDomain);
        if (cookie.usable()) {
            answer.cookies.push_back(std::move(cookie));
        }
    }
    std::string contentType;
    std::string &raw = answer.raw;
    raw = "HTTP/1.1 " + std::to_string(code) + " " + reasonPhrase(code) + "\r\n";
    for (auto &[name, value] : collected.headers) {
        std::string lower = toLower(name);
        // These headers describe the body as it travelled. libcurl has already removed any
        // chunking, and cutting out the origin below changes the length.
        if (lower == "content-length" || lower == "transfer-encoding" || lower == "content-encoding") {
            continue;
        }
        if (lower == "content-type") {
            contentType = value;
        }
        if (lower == "location") {
            // The server's own origin becomes ours, so the handler follows
            // the redirect through the same road as a PHP one.
            for (const char *scheme : {"http://", "https://"}) {
                std::string prefix = scheme + origin;
                if (value.starts_with(prefix)) {
                    value = "php://" + std::string(kServeDomain) + value.substr(prefix.size());
                    if (value.size() == sizeof("php://") - 1 + kServeDomain.size()) {
                        value += "/";
                    }
                    break;
                }
            }
        }
        raw += name + ": " + value + "\r\n";
    }
    raw += "\r\n";
    if (isTextual(contentType)) {
        removeAll(collected.body, "http://" + origin);
        removeAll(collected.body, "https://" + origin);
    }
    raw += collected.body;
    return answer;
}

} // namespace ferro
