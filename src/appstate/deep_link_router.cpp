/*
 * Turns an incoming link into a request path for the PHP app and delivers it to whichever front
 * end is showing. handle() filters the link, acts at once on the companion links, and otherwise
 * delivers the normalized path or stores it as the pending URL. The two mark...Ready() calls and
 * replayPendingDeepLink() all end in processPendingURLIfReady(), which checks the same readiness
 * rule and empties the pending slot before delivering. The ready flags and the pending URL are
 * shared under the mutex; decisions are made on a copied snapshot, so no hook or notification runs
 * with the lock held.
 */
#include "deep_link_router.h"

#include <glib.h>

#include <nlohmann/json.hpp>

#include "debug_logger.h"
#include "main_queue.h"
#include "notification_center.h"
#include "url_redaction.h"

namespace ferro {

namespace {

// Characters kept as they are in a path besides the unreserved ones; "%"
// keeps the link's own escapes.
constexpr const char *kPathChars = "!$&'()*+,;=:@/%";
// Adds "?" to the path set, since a question mark inside a query is plain data. "#" is in none of
// the sets, so it gets encoded and cannot start a fragment.
constexpr const char *kQueryChars = "!$&'()*+,;=:@/?%";
// Leaves out "/" and "%", so a host written as the first path segment stays one segment: a slash
// in it would come out as %2F.
constexpr const char *kSegmentChars = "!$&'()*+,;=:@";

// Percent-encodes every character outside the unreserved ones and 'allowed'. With FALSE as the
// last argument non-ASCII bytes are encoded too, so the result is plain ASCII.
std::string escaped(const char *text, const char *allowed)
{
    gchar *out = g_uri_escape_string(text, allowed, FALSE);
    std::string result(out);
    g_free(out);
    return result;
}

// The parts of a link that routing needs. The fragment is not kept, so it never reaches the PHP
// path. An absent query and an empty one stay distinct, because normalizedPath() writes "?" only
// when a query exists.
struct ParsedUrl {
    std::string scheme; // lower case, as GLib gives it
    std::optional<std::string> host;
    std::string path; // percent-encoded
    std::optional<std::string> query;
};

std::optional<ParsedUrl> parse(const std::string &text)
{
    // c_str() would end at an embedded NUL and GLib would parse only the front part of the text,
    // so such text counts as no URL.
    if (text.find('\0') != std::string::npos) {
        return std::nullopt;
    }
    GError *error = nullptr;
    // The ENCODED flag leaves the escapes in path and query as written. Decoding here would turn
    // %2F into a separator, and a %26 in a query into an item boundary, before the query is split.
    GUri *uri = g_uri_parse(text.c_str(), G_URI_FLAGS_ENCODED, &error);
    if (!uri) {
        g_clear_error(&error);
        return std::nullopt;
    }
    ParsedUrl parsed;
    parsed.scheme = g_uri_get_scheme(uri);
    // GLib gives null for a missing host or query, which must not be assigned to a std::string;
    // the path is at worst an empty string.
    if (const char *host = g_uri_get_host(uri)) {
        parsed.host = host;
    }
    parsed.path = g_uri_get_path(uri);
    if (const char *query = g_uri_get_query(uri)) {
        parsed.query = query;
    }
    g_uri_unref(uri);
    return parsed;
}

// Decodes percent escapes; none when an escape is malformed or stands for a NUL byte. A "+" stays
// a plus and does not become a space. The copy is needed because a string_view need not end in
// NUL, which GLib requires.
std::optional<std::string> decoded(std::string_view text)
{
    std::string copy(text);
    gchar *out = g_uri_unescape_string(copy.c_str(), nullptr);
    if (!out) {
        return std::nullopt;
    }
    std::string result(out);
    g_free(out);
    return result;
}

// The first query item named 'name': none when absent, "" when it has no
// value (no "=").
std::optional<std::string> queryItem(const std::optional<std::string> &query, std::string_view name, bool *present)
{
    *present = false;
    if (!query) {
        return std::nullopt;
    }
    std::string_view rest(*query);
    while (true) {
        std::size_t amp = rest.find('&');
        // Without a further "&", amp is npos and the item is the whole rest. For "stop=1&host=a"
        // the first pass sees "stop=1" and the second "host=a".
        std::string_view item = rest.substr(0, amp);
        std::size_t eq = item.find('=');
        // The split comes before the decoding, so an encoded "=" or "&" belongs to the name or
        // value. A name that cannot be decoded matches nothing and is skipped.
        auto itemName = decoded(item.substr(0, eq));
        if (itemName && *itemName == name) {
            *present = true;
            if (eq == std::string_view::npos) {
                return std::nullopt;
            }
            // The first match ends the search, so later duplicates of the name are not looked at.
            return decoded(item.substr(eq + 1));
        }
        if (amp == std::string_view::npos) {
            return std::nullopt;
        }
        rest.remove_prefix(amp + 1);
    }
}

std::string boolText(bool value) { return value ? "true" : "false"; }

// Erases every occurrence of 'what', searching on from the place of the cut. 'what' must not be
// empty: the loop advances only by erasing something.
void removeAll(std::string &text, const std::string &what)
{
    for (std::size_t at = text.find(what); at != std::string::npos; at = text.find(what, at)) {
        text.erase(at, what.size());
    }
}

} // namespace

DeepLinkRouter &DeepLinkRouter::shared()
{
    // Created on first use and never deleted, so queued main-thread tasks that captured the router
    // keep a valid pointer.
    static DeepLinkRouter *router = new DeepLinkRouter;
    return *router;
}

DeepLinkRouter::DeepLinkRouter() { setHooks({}); }

void DeepLinkRouter::setHooks(Hooks hooks)
{
    if (!hooks.isElementUIActive) {
        hooks.isElementUIActive = [this] { return standInElementUIActive_; };
    }
    if (!hooks.setElementUIActive) {
        hooks.setElementUIActive = [this](bool active) {
            bool was = standInElementUIActive_;
            // The flag changes before the replay, because processPendingURLIfReady() asks for it
            // again through the hook and would otherwise not deliver to the element UI.
            standInElementUIActive_ = active;
            if (!was && active) {
                replayPendingDeepLink();
            }
        };
    }
    if (!hooks.sendFerroEvent) {
        hooks.sendFerroEvent = [](const std::string &, const std::string &) {};
    }
    if (!hooks.startCompanion) {
        hooks.startCompanion = [](const std::string &, const std::string &) {};
    }
    if (!hooks.stopCompanion) {
        hooks.stopCompanion = [] {};
    }
    hooks_ = std::move(hooks);
}

// handle() compares this for equality with the lower-case scheme from GLib, so a value with
// capitals would match no link.
void DeepLinkRouter::setLinkScheme(std::optional<std::string> scheme) { linkScheme_ = std::move(scheme); }

void DeepLinkRouter::log(const std::string &line) { DebugLogger::shared().log(line); }

bool DeepLinkRouter::elementUIActive() const { return hooks_.isElementUIActive(); }

void DeepLinkRouter::setElementUIActive(bool active) { hooks_.setElementUIActive(active); }

// Copies the three guarded fields in one go, so that a decision rests on values that belong
// together. The mutex is not recursive: callers must not hold it.
DeepLinkRouter::Snapshot DeepLinkRouter::snapshot() const
{
    std::lock_guard<std::mutex> lock(mutex_);
    return {isWebViewReady_, isPhpReady_, pendingURL_};
}

bool DeepLinkRouter::hasPendingURL() const
{
    std::lock_guard<std::mutex> lock(mutex_);
    return pendingURL_.has_value();
}

std::string DeepLinkRouter::redactedForLog(std::string_view url) { return redactedURLForLog(url); }

// With a custom scheme the host is the first path segment: host "orders", path "/12" and query
// "tab=2" give "/orders/12?tab=2". In a web link the host only names the site, so the same parts
// give "/12?tab=2".
std::optional<std::string> DeepLinkRouter::normalizedPath(const std::string &url)
{
    auto parsed = parse(url);
    if (!parsed) {
        return std::nullopt;
    }
    const bool webStyle = parsed->scheme == "https" || parsed->scheme == "http";
    const std::string path = escaped(parsed->path.c_str(), kPathChars);
    const bool bare = path.empty() || path == "/";
    std::string result;
    if (!webStyle && parsed->host && !parsed->host->empty()) {
        // A lone "/" after the host is dropped, so host "orders" gives "/orders" with or without
        // the trailing slash.
        result = "/" + escaped(parsed->host->c_str(), kSegmentChars) + (bare ? "" : path);
    } else {
        result = bare ? "/" : path;
    }
    if (parsed->query) {
        result += "?" + escaped(parsed->query->c_str(), kQueryChars);
    }
    // A link without "//" can have a path with no leading slash, such as "orders/12"; the slash is
    // added so that the path can follow kOrigin directly. The result is never empty here, so
    // front() is valid.
    if (result.front() != '/') {
        result.insert(0, "/");
    }
    return result;
}

// The order of the checks matters: companion links are dealt with before the scheme filter and
// before any readiness test, so they work while PHP is still booting and never take the pending
// slot.
void DeepLinkRouter::handle(const std::string &url)
{
    const std::string shown = redactedForLog(url);
    Snapshot state = snapshot();
    log("🔗 DeepLinkRouter.handle() called with: " + shown);
    log("🔗 Current state - WebView ready: " + boolText(state.webViewReady) +
        ", PHP ready: " + boolText(state.phpReady));

    auto parsed = parse(url);
    if (!parsed) {
        log("🔗 Ignoring text that is not a URL: " + shown);
        return;
    }
    if (parsed->scheme == "file") {
        log("🔗 Ignoring file URL — DeepLinkRouter only handles deep links: " + shown);
        return;
    }
    // Only scheme and host are compared; path and query play no part. A link with no host compares
    // unequal to any text.
    if (parsed->scheme == "lark" && parsed->host == "ferro") {
        log("🌐 lark://ferro — leaving WebView mode");
        hooks_.stopCompanion();
        MainQueue::async([this] { setElementUIActive(true); });
        return;
    }
    if (parsed->scheme == "lark" && parsed->host == "webview") {
        bool present = false;
        // Only the exact value 1 stops. An absent "stop", one without "=", or "stop=0" goes on to
        // the host and port below.
        if (queryItem(parsed->query, "stop", &present) == std::optional<std::string>("1")) {
            log("🌐 lark://webview?stop=1 — leaving WebView mode");
            hooks_.stopCompanion();
            MainQueue::async([this] { setElementUIActive(true); });
            return;
        }
        // An absent host and an empty one end up the same, and both are refused below.
        std::string host = queryItem(parsed->query, "host", &present).value_or("");
        auto port = queryItem(parsed->query, "port", &present);
        // The default covers a port that is absent, has no "=" or cannot be decoded. The port
        // stays text all the way to the hook.
        if (!port) {
            port = "8000";
        }
        if (host.empty()) {
            log("🌐 lark://webview missing host — ignoring");
            return;
        }
        hooks_.startCompanion(host, *port);
        // Both steps share one queued task, so the element UI is switched off before the web view
        // is told to load the start page.
        MainQueue::async([this] {
            setElementUIActive(false);
            NotificationCenter::defaultCenter().post(kRedirectToURLNotification, {{"url", std::string(kOrigin) + "/"}});
        });
        return;
    }

    const bool webStyle = parsed->scheme == "https" || parsed->scheme == "http";
    // With the app's scheme set to "shop", a "shop" link, a web link and a "lark" link pass, and
    // one of scheme "other" is dropped.
    if (!webStyle && parsed->scheme != "lark" && linkScheme_ && parsed->scheme != *linkScheme_) {
        log("🔗 Ignoring a link of another scheme than this app's (" + *linkScheme_ + "): " + shown);
        return;
    }

    auto path = normalizedPath(url);
    if (!path) {
        log("🔗 Ignoring text that is not a URL: " + shown);
        return;
    }
    const std::string pending = std::string(kOrigin) + *path;
    log("🔗 Normalized to: " + redactedForLog(pending));

    const bool uiActive = elementUIActive();
    // PHP is needed either way, plus one front end. When both front ends could take the link, the
    // element UI gets it.
    if (state.phpReady && (state.webViewReady || uiActive)) {
        if (uiActive) {
            // A web link also carries its original text, since the path alone no longer tells
            // which site it named.
            dispatchFerroUIDeepLink(*path, webStyle ? std::optional<std::string>(url) : std::nullopt);
        } else {
            log("🔗 Both ready, navigating with Inertia");
            navigateWithInertia(*path);
        }
        return;
    }
    log("🔗 Not ready, storing as pending URL");
    std::lock_guard<std::mutex> lock(mutex_);
    // Stored with the origin in front, the form redirectToURL() posts. A link already waiting is
    // overwritten.
    pendingURL_ = pending;
}

void DeepLinkRouter::markWebViewReady()
{
    log("🔗 WebView marked as ready");
    {
        std::lock_guard<std::mutex> lock(mutex_);
        isWebViewReady_ = true;
    }
    processPendingURLIfReady();
}

void DeepLinkRouter::markPhpReady()
{
    log("🔗 PHP marked as ready");
    {
        std::lock_guard<std::mutex> lock(mutex_);
        isPhpReady_ = true;
    }
    // Outside the block above on purpose: the call locks the same mutex again and would deadlock
    // if it were still held.
    processPendingURLIfReady();
}

void DeepLinkRouter::replayPendingDeepLink() { processPendingURLIfReady(); }

// Can be called at any time and any number of times: it does nothing until PHP, a front end and a
// pending link are all there. That lets each readiness signal call it without knowing about the
// others, in whatever order they come.
void DeepLinkRouter::processPendingURLIfReady()
{
    Snapshot state = snapshot();
    const bool uiActive = elementUIActive();
    log("🔗 processePendingURLIfReady() - WebView: " + boolText(state.webViewReady) +
        ", PHP: " + boolText(state.phpReady) + ", FerroUI: " + boolText(uiActive) +
        ", Pending: " + boolText(state.pending.has_value()));
    if (!state.phpReady || !state.pending) {
        return;
    }
    if (!uiActive && !state.webViewReady) {
        return;
    }
    {
        // Taken before delivery: a link delivered never comes back.
        std::lock_guard<std::mutex> lock(mutex_);
        pendingURL_.reset();
    }
    // Read from the snapshot, because the member has just been emptied.
    std::string link = *state.pending;
    if (uiActive) {
        removeAll(link, kOrigin);
        log("🔗 Processing pending deep link via ferro-ui: " + redactedForLog(link));
        dispatchFerroUIDeepLink(link, std::nullopt);
    } else {
        log("🔗 Processing pending URL: " + redactedForLog(link));
        redirectToURL(link);
    }
}

void DeepLinkRouter::dispatchFerroUIDeepLink(const std::string &path, const std::optional<std::string> &externalURL)
{
    nlohmann::json payload = nlohmann::json::object();
    payload["uri"] = path;
    if (externalURL) {
        payload["url"] = *externalURL;
    }
    log("🔗 ferro-ui: dispatching __deeplink event: " + redactedForLog(path));
    // The replace handler writes U+FFFD for bytes that are not UTF-8; with the default handler
    // dump() would throw here.
    hooks_.sendFerroEvent(kDeepLinkEvent, payload.dump(-1, ' ', false, nlohmann::json::error_handler_t::replace));
}

void DeepLinkRouter::redirectToURL(const std::string &url)
{
    log("🔗 redirectToURL() posting notification for: " + redactedForLog(url));
    NotificationCenter::defaultCenter().post(kRedirectToURLNotification, {{"url", url}});
    log("🔗 redirectToURL() notification posted successfully");
}

void DeepLinkRouter::navigateWithInertia(const std::string &path)
{
    log("🔗 navigateWithInertia() posting notification for path: " + redactedForLog(path));
    // The path is captured by value, since the task may run after the caller's string is gone.
    MainQueue::async([path] {
        NotificationCenter::defaultCenter().post(kNavigateWithInertiaNotification, {{"path", path}});
    });
    log("🔗 navigateWithInertia() notification posted");
}

} // namespace ferro
