// The rules of the browser and sign-in functions that need no window: what
// counts as a URL, which schemes may go where, and which scheme ends a
// sign-in (read from the installed app's .env).
#pragma once

#include <functional>
#include <optional>
#include <string>
#include <string_view>

#include <nlohmann/json.hpp>

namespace ferro::BrowserFunctions {

// The "url" parameter, or the BridgeError PHP must see ("url is required",
// "Invalid URL format").
std::string readURL(const nlohmann::json &parameters);

} // namespace ferro::BrowserFunctions

namespace ferro::BrowserRules {

struct ParsedURL {
    std::string text;   // as given
    std::string scheme; // lower case; empty for a relative reference
};

// None for text that is no URL reference at all (the empty text, blanks,
// control characters, a malformed authority); a relative reference parses,
// with no scheme.
std::optional<ParsedURL> parseURL(const std::string &text);

// Browser.Open hands every scheme to the desktop except these: a file URL
// would open or run a local file, php:// is the app's own origin.
bool isRefusedForDesktop(std::string_view scheme);
// Pages that our own windows (the in-app browser, the sign-in window) load.
bool isWebScheme(std::string_view scheme);

inline constexpr const char *kDefaultCallbackScheme = "ferro";

// A bare scheme name ([A-Za-z][A-Za-z0-9+.-]*).
bool isBareScheme(std::string_view scheme);
// Schemes a sign-in may never end on: the web's own, local files, the app's
// origin and the companion links.
bool isReservedCallbackScheme(std::string_view scheme);

// FERROVANE_DEEPLINK_SCHEME's value in a .env text: the first line whose key
// is exactly that name ("export " allowed before it, blanks around "="),
// skipping blank and "#" lines; surrounding quotes removed, and an inline
// " #" comment when the value is unquoted. None when absent or empty.
std::optional<std::string> envValue(std::string_view content, std::string_view key);

// The callback scheme from the .env text (none: no file). Logs as it
// decides; an unusable value (not a bare scheme, or reserved) gives
// "ferro". Lower case.
std::string callbackSchemeFromEnv(const std::optional<std::string> &envContent,
                                  const std::function<void(const std::string &)> &log);

} // namespace ferro::BrowserRules
