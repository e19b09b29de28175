/*
 * Decides with plain text rules which URLs and schemes the browser functions accept, and reads the
 * sign-in callback scheme from .env text. readURL turns a missing or unparsable parameter into a
 * BridgeError; callers then parse the text again for its scheme and apply the predicates. The
 * callback scheme passes through envValue and two scheme checks, and each failure along the way
 * falls back to the default. Schemes are compared in lower case throughout, and no state is kept
 * between calls.
 */
#include "browser_rules.h"

#include <glib.h>

#include <algorithm>
#include <array>
#include <cctype>

#include "bridge_registry.h"

namespace ferro::BrowserRules {

namespace {

std::string lower(std::string_view text)
{
    std::string out(text);
    // The lambda takes unsigned char because std::tolower is undefined for negative values, which
    // bytes above 0x7f can be as plain char.
    std::transform(out.begin(), out.end(), out.begin(),
                   [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
    return out;
}

bool isBlankOrControl(const std::string &text)
{
    if (text.empty()) {
        return true;
    }
    // Bytes from 0x80 up pass, so UTF-8 text is not turned away at this step.
    return std::any_of(text.begin(), text.end(), [](unsigned char c) { return c <= 0x20 || c == 0x7f; });
}

std::string_view trimmed(std::string_view text, std::string_view chars)
{
    while (!text.empty() && chars.find(text.front()) != std::string_view::npos) {
        text.remove_prefix(1);
    }
    while (!text.empty() && chars.find(text.back()) != std::string_view::npos) {
        text.remove_suffix(1);
    }
    return text;
}

} // namespace

std::optional<ParsedURL> parseURL(const std::string &text)
{
    // Blanks and control characters are no part of a URL; the parser below
    // would take some of them.
    if (isBlankOrControl(text)) {
        return std::nullopt;
    }
    GError *error = nullptr;
    if (GUri *uri = g_uri_parse(text.c_str(), G_URI_FLAGS_ENCODED, &error)) {
        ParsedURL parsed{text, lower(g_uri_get_scheme(uri))};
        g_uri_unref(uri);
        return parsed;
    }
    g_clear_error(&error);
    // Not absolute: a relative reference still is a URL, one with no scheme.
    GUri *base = g_uri_parse("x-base://base/", G_URI_FLAGS_ENCODED, nullptr);
    GUri *resolved = g_uri_parse_relative(base, text.c_str(), G_URI_FLAGS_ENCODED, &error);
    g_uri_unref(base);
    if (!resolved) {
        g_clear_error(&error);
        return std::nullopt;
    }
    g_uri_unref(resolved);
    return ParsedURL{text, ""};
}

bool isRefusedForDesktop(std::string_view scheme)
{
    const std::string s = lower(scheme);
    return s == "file" || s == "php";
}

bool isWebScheme(std::string_view scheme)
{
    const std::string s = lower(scheme);
    return s == "http" || s == "https";
}

bool isBareScheme(std::string_view scheme)
{
    if (scheme.empty() || !std::isalpha(static_cast<unsigned char>(scheme.front()))) {
        return false;
    }
    return std::all_of(scheme.begin(), scheme.end(),
                       [](unsigned char c) { return std::isalnum(c) || c == '+' || c == '.' || c == '-'; });
}

bool isReservedCallbackScheme(std::string_view scheme)
{
    static constexpr std::array<const char *, 8> reserved = {"http", "https", "file", "php",
                                                             "lark", "about", "data", "blob"};
    const std::string s = lower(scheme);
    return std::any_of(reserved.begin(), reserved.end(), [&](const char *r) { return s == r; });
}

std::optional<std::string> envValue(std::string_view content, std::string_view key)
{
    std::size_t pos = 0;
    while (pos <= content.size()) {
        std::size_t end = content.find_first_of("\r\n", pos);
        std::string_view line = content.substr(pos, end == std::string_view::npos ? std::string_view::npos : end - pos);
        // Moving past the end stops the loop after the last line. In "A=1\r\nB=2" (8 characters)
        // the lines start at 0, 4 and 5; the one at 4 is the empty gap inside "\r\n" and is
        // skipped, and then pos becomes 9.
        pos = end == std::string_view::npos ? content.size() + 1 : end + 1;

        line = trimmed(line, " \t");
        if (line.empty() || line.front() == '#') {
            continue;
        }
        if (line.starts_with("export ") || line.starts_with("export\t")) {
            line = trimmed(line.substr(6), " \t");
        }
        if (!line.starts_with(key)) {
            continue;
        }
        std::string_view rest = trimmed(line.substr(key.size()), " \t");
        // The name must end here: "KEY_OLD=" is another key.
        if (rest.empty() || rest.front() != '=') {
            continue;
        }
        std::string_view value = trimmed(rest.substr(1), " \t");
        const bool quoted = !value.empty() && (value.front() == '"' || value.front() == '\'');
        if (quoted) {
            // Up to the matching quote; what follows it (a comment) goes.
            std::size_t close = value.find(value.front(), 1);
            // With "my app" in double quotes and a comment after it, the closing quote is at index
            // 7, so six characters from index 1 remain. An unclosed quote keeps the rest of the
            // line.
            value = close == std::string_view::npos ? value.substr(1) : value.substr(1, close - 1);
        } else {
            // A "#" counts as a comment only after a blank, so a#b stays whole.
            std::size_t comment = value.find(" #");
            if (comment == std::string_view::npos) {
                comment = value.find("\t#");
            }
            if (comment != std::string_view::npos) {
                value = value.substr(0, comment);
            }
        }
        value = trimmed(trimmed(value, " \t"), "\"'");
        if (value.empty()) {
            // The first line with the key decides: an empty value ends the search even if a later
            // line sets one.
            return std::nullopt;
        }
        return std::string(value);
    }
    return std::nullopt;
}

std::string callbackSchemeFromEnv(const std::optional<std::string> &envContent,
                                  const std::function<void(const std::string &)> &log)
{
    if (!envContent) {
        log("No .env file found, using default deeplink scheme");
        return kDefaultCallbackScheme;
    }
    std::optional<std::string> value = envValue(*envContent, "FERROVANE_DEEPLINK_SCHEME");
    if (!value) {
        log("No FERROVANE_DEEPLINK_SCHEME found, using default: ferro");
        return kDefaultCallbackScheme;
    }
    log("Found deeplink scheme in .env: " + *value);
    if (!isBareScheme(*value) || isReservedCallbackScheme(*value)) {
        log("Deeplink scheme '" + *value + "' cannot end a sign-in, using default: ferro");
        return kDefaultCallbackScheme;
    }
    return lower(*value);
}

} // namespace ferro::BrowserRules

namespace ferro::BrowserFunctions {

std::string readURL(const nlohmann::json &parameters)
{
    auto url = BridgeParams::string(parameters, "url");
    // A url of another kind, such as a number, counts as absent and gets this error rather than
    // the format one.
    if (!url) {
        throw BridgeError::invalidParameters("url is required");
    }
    if (!BrowserRules::parseURL(*url)) {
        throw BridgeError::invalidParameters("Invalid URL format");
    }
    return *url;
}

} // namespace ferro::BrowserFunctions
