/*
 * Sorts a link by scheme and host into one of four decisions, and checks whether texts are
 * loadable URLs. No state is kept between calls. The loopback and companion test has to run before
 * the external list, because that list also holds http and https.
 */
#include "navigation_policy.h"

#include <glib.h>

#include <array>
#include <string_view>

namespace ferro {

namespace {

constexpr std::array<std::string_view, 7> kExternalSchemes = {
    "http", "https", "tel", "mailto", "sms", "facetime", "facetime-audio",
};

// Releases the parsed URI on every return path. The host text points into it, so it must live as
// long as that is used.
struct UriHolder {
    GUri *uri = nullptr;
    ~UriHolder()
    {
        if (uri) {
            g_uri_unref(uri);
        }
    }
};

} // namespace

NavigationDecision decideNavigationPolicy(const std::optional<std::string> &url, bool companionActive,
                                          const std::string &companionHost)
{
    if (!url) {
        return {NavigationDecision::Kind::Allow, {}};
    }
    std::string scheme;
    if (const char *peeked = g_uri_peek_scheme(url->c_str())) { // interned, lower case
        scheme = peeked;
    }
    // Components exactly as written: the path, query and fragment stay
    // percent-encoded.
    UriHolder parsed;
    // Null for text that GLib cannot parse. The host is then null too, and an http link falls
    // through to the external list by its scheme alone.
    parsed.uri = g_uri_parse(url->c_str(), G_URI_FLAGS_ENCODED, nullptr);
    const char *host = parsed.uri ? g_uri_get_host(parsed.uri) : nullptr;

    if (scheme == "http" || scheme == "https") {
        const bool companionMatch = companionActive && host && companionHost == host;
        if (host && (std::string_view(host) == "127.0.0.1" || companionMatch)) {
            // Port -1 writes no port, so a loopback link with :8000/a?b=1 comes out as the php
            // origin followed by /a?b=1.
            GUri *rewritten = g_uri_build(G_URI_FLAGS_ENCODED, "php", g_uri_get_userinfo(parsed.uri), "127.0.0.1", -1,
                                          g_uri_get_path(parsed.uri), g_uri_get_query(parsed.uri),
                                          g_uri_get_fragment(parsed.uri));
            char *text = rewritten ? g_uri_to_string(rewritten) : nullptr;
            if (rewritten) {
                g_uri_unref(rewritten);
            }
            if (!text) {
                return {NavigationDecision::Kind::Cancel, {}};
            }
            NavigationDecision decision{NavigationDecision::Kind::Redirect, text};
            g_free(text);
            return decision;
        }
    }
    for (std::string_view external : kExternalSchemes) {
        if (scheme == external) {
            return {NavigationDecision::Kind::OpenExternal, *url};
        }
    }
    return {NavigationDecision::Kind::Allow, {}};
}

bool isLoadableURL(const std::string &url)
{
    // Characters a URL cannot hold unencoded (GUri lets them through).
    for (unsigned char c : url) {
        if (c <= 0x20 || c >= 0x7f || std::string_view("\"<>\\^`{|}").find(char(c)) != std::string_view::npos) {
            return false;
        }
    }
    return g_uri_is_valid(url.c_str(), G_URI_FLAGS_ENCODED, nullptr);
}

std::optional<std::string> phpOriginURL(const std::string &path)
{
    // The path is joined on as it is, so it has to begin with a slash; without one its text would
    // run into the host.
    std::string url = std::string(kPhpOrigin) + path;
    if (!isLoadableURL(url)) {
        return std::nullopt;
    }
    return url;
}

} // namespace ferro
