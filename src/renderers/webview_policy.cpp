/*
 * Answers questions about addresses and crashes from plain values, so the callers do all the
 * WebKit work. decideWebviewNavigation takes the scheme from schemeOf, then sends PHP views
 * through phpDecision and checks the main frame of plain views with isLoadableScheme. Only
 * CrashReloadBudget keeps state between calls.
 */
#include "webview_policy.h"

#include <algorithm>
#include <cctype>

namespace ferro {

namespace {

const char *kPhpTag = "[Ferrovane] webview(php): ";

// A missing scheme matches nothing. The comparison is exact, so the scheme must already be
// lower-case.
bool oneOf(const std::optional<std::string> &scheme, std::initializer_list<const char *> names)
{
    return scheme && std::any_of(names.begin(), names.end(), [&](const char *n) { return *scheme == n; });
}

WebviewDecision phpDecision(WebviewFrame frame, const std::string &url, const std::optional<std::string> &scheme,
                            bool userGesture)
{
    if (frame == WebviewFrame::sub) {
        return {oneOf(scheme, {"file"}) ? WebviewAction::cancel : WebviewAction::allow, ""};
    }
    if (oneOf(scheme, {"php", "about", "data"})) {
        return {WebviewAction::allow, kPhpTag + std::string("policy — allow ") + url};
    }
    // http(s) without the user's asking may be a sub-frame's load (an
    // embedded page): only the response tells, and a main frame's is then
    // cancelled. What the user asked for goes out at once, from any frame.
    if (frame == WebviewFrame::unknown && !userGesture && oneOf(scheme, {"http", "https"})) {
        return {WebviewAction::decideAtResponse, ""};
    }
    // A clicked https link goes outside, while a script's mailto: is cancelled. Both log "external
    // cancel", because the view itself loads neither.
    const bool outside = userGesture && oneOf(scheme, {"http", "https", "mailto", "tel", "sms"});
    return {outside ? WebviewAction::openOutside : WebviewAction::cancel,
            kPhpTag + std::string("policy — external cancel ") + url};
}

} // namespace

std::optional<std::string> schemeOf(const std::string &url)
{
    const auto colon = url.find(':');
    if (colon == std::string::npos || colon == 0 || !std::isalpha(static_cast<unsigned char>(url[0]))) {
        return std::nullopt;
    }
    std::string scheme;
    for (std::size_t i = 0; i < colon; ++i) {
        const unsigned char c = static_cast<unsigned char>(url[i]);
        if (!std::isalnum(c) && c != '+' && c != '-' && c != '.') {
            return std::nullopt;
        }
        scheme.push_back(static_cast<char>(std::tolower(c)));
    }
    return scheme;
}

bool isLoadableScheme(const std::optional<std::string> &scheme)
{
    if (!scheme) {
        return false;
    }
    std::string lower = *scheme;
    std::transform(lower.begin(), lower.end(), lower.begin(), [](unsigned char c) { return std::tolower(c); });
    return oneOf(lower, {"https", "http", "data", "about"});
}

WebviewDecision decideWebviewNavigation(WebviewKind kind, WebviewFrame frame, const std::optional<std::string> &url,
                                        bool userGesture)
{
    if (!url) {
        return {WebviewAction::cancel,
                kind == WebviewKind::php ? kPhpTag + std::string("policy — nil URL, cancel") : ""};
    }
    const std::optional<std::string> scheme = schemeOf(*url);
    if (kind == WebviewKind::php) {
        return phpDecision(frame, *url, scheme, userGesture);
    }
    if (frame == WebviewFrame::sub) {
        return {oneOf(scheme, {"file"}) ? WebviewAction::cancel : WebviewAction::allow, ""};
    }
    return {isLoadableScheme(scheme) ? WebviewAction::allow : WebviewAction::cancel, ""};
}

std::string webviewStartPath(const std::string &src, const std::string &appStartPath)
{
    return !src.empty() && src.front() == '/' ? src : appStartPath;
}

// The separator keeps the two fields apart: "a" with "bc" and "ab" with "c" would otherwise give
// the same text.
std::string webviewContentSignature(const std::string &src, const std::string &html) { return src + '\x1f' + html; }

// Reloads at 0, 10 and 20 s use up the budget, so a crash at 25 s is refused. At 30 s the first
// one has aged out and a reload is allowed again. Refused crashes are not counted.
bool CrashReloadBudget::allowReload(double now)
{
    while (!reloads_.empty() && now - reloads_.front() >= kWindowSeconds) {
        reloads_.pop_front();
    }
    if (static_cast<int>(reloads_.size()) >= kLimit) {
        return false;
    }
    reloads_.push_back(now);
    return true;
}

} // namespace ferro
