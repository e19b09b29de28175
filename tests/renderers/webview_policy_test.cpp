// The web-view element's decisions as tables: navigation policy (view kind
// x frame x address x user gesture), the PHP view's path, the plain view's
// content signature and the crash-reload budget.
#include <gtest/gtest.h>

#include "webview_policy.h"

namespace ferro {
namespace {

constexpr auto php = WebviewKind::php;
constexpr auto plain = WebviewKind::plain;
constexpr auto unknown = WebviewFrame::unknown;
constexpr auto main_ = WebviewFrame::main;
constexpr auto sub = WebviewFrame::sub;
constexpr auto noTarget = WebviewFrame::noTarget;
constexpr auto allow = WebviewAction::allow;
constexpr auto outside = WebviewAction::openOutside;
constexpr auto cancel = WebviewAction::cancel;
constexpr auto later = WebviewAction::decideAtResponse;

struct Case {
    WebviewKind kind;
    WebviewFrame frame;
    std::optional<std::string> url;
    bool gesture;
    WebviewAction action;
    const char *log; // "" for none
};

TEST(WebviewPolicy, DecisionsTable)
{
    const std::string ext = "[Ferrovane] webview(php): policy — external cancel ";
    const std::string ok = "[Ferrovane] webview(php): policy — allow ";
    const Case cases[] = {
        // PHP view: its own pages, about: and data: stay.
        {php, unknown, "php://127.0.0.1/notes?x=1", false, allow, "allow php://127.0.0.1/notes?x=1"},
        {php, main_, "about:blank", false, allow, "allow about:blank"},
        {php, noTarget, "DATA:text/plain,hi", false, allow, "allow DATA:text/plain,hi"},
        {php, noTarget, "php://127.0.0.1/new", true, allow, "allow php://127.0.0.1/new"},
        // The allowed outside schemes go out only on a user gesture.
        {php, main_, "https://example.org/", true, outside, "ext https://example.org/"},
        {php, main_, "https://example.org/", false, cancel, "ext https://example.org/"},
        {php, noTarget, "http://example.org/", true, outside, "ext http://example.org/"},
        {php, unknown, "mailto:a@b.c", true, outside, "ext mailto:a@b.c"},
        {php, unknown, "tel:+123", true, outside, "ext tel:+123"},
        {php, unknown, "SMS:+123", true, outside, "ext SMS:+123"},
        {php, unknown, "mailto:a@b.c", false, cancel, "ext mailto:a@b.c"},
        // Everything else is cancelled, gesture or not.
        {php, unknown, "file:///etc/passwd", true, cancel, "ext file:///etc/passwd"},
        {php, unknown, "ftp://example.org/", true, cancel, "ext ftp://example.org/"},
        {php, noTarget, "ferrovane://notes", true, cancel, "ext ferrovane://notes"},
        {php, main_, "no scheme", true, cancel, "ext no scheme"},
        {php, unknown, std::nullopt, true, cancel, "[Ferrovane] webview(php): policy — nil URL, cancel"},
        // http(s) with no frame named: a click goes out, anything else waits
        // for the response, which cancels it in the main frame.
        {php, unknown, "https://example.org/", true, outside, "ext https://example.org/"},
        {php, unknown, "http://example.org/", false, later, ""},
        {php, unknown, "HTTPS://example.org/", false, later, ""},
        // Sub-frames load anything but file:.
        {php, sub, "https://video.example/embed", false, allow, ""},
        {php, sub, "file:///home/user/secret", false, cancel, ""},
        // Plain view: loadable schemes in the main frame, nothing outside.
        {plain, unknown, "https://example.org/", false, allow, ""},
        {plain, main_, "HTTP://example.org/", false, allow, ""},
        {plain, noTarget, "about:blank", false, allow, ""},
        {plain, unknown, "data:text/html,x", false, allow, ""},
        {plain, unknown, "mailto:a@b.c", true, cancel, ""},
        {plain, unknown, "php://127.0.0.1/", true, cancel, ""},
        {plain, unknown, "file:///etc/passwd", true, cancel, ""},
        {plain, unknown, std::nullopt, false, cancel, ""},
        {plain, sub, "php://127.0.0.1/", false, allow, ""}, // the scheme handler refuses it
        {plain, sub, "file:///etc/passwd", false, cancel, ""},
    };
    for (const Case &c : cases) {
        WebviewDecision d = decideWebviewNavigation(c.kind, c.frame, c.url, c.gesture);
        std::string log = c.log;
        if (log.rfind("ext ", 0) == 0) {
            log = ext + log.substr(4);
        } else if (log.rfind("allow ", 0) == 0) {
            log = ok + log.substr(6);
        }
        EXPECT_EQ(d.action, c.action) << c.url.value_or("(none)") << " gesture " << c.gesture;
        EXPECT_EQ(d.log, log) << c.url.value_or("(none)");
    }
}

TEST(WebviewPolicy, SchemesAndLoadability)
{
    EXPECT_EQ(schemeOf("HTTPS://x"), "https");
    EXPECT_EQ(schemeOf("web+app:x"), "web+app");
    EXPECT_EQ(schemeOf("/path"), std::nullopt);
    EXPECT_EQ(schemeOf(":x"), std::nullopt);
    EXPECT_EQ(schemeOf("1http://x"), std::nullopt);
    EXPECT_EQ(schemeOf("a b:c"), std::nullopt);
    for (const char *s : {"https", "HTTP", "data", "About"}) {
        EXPECT_TRUE(isLoadableScheme(std::string(s))) << s;
    }
    for (const char *s : {"mailto", "ftp", "file", "php", ""}) {
        EXPECT_FALSE(isLoadableScheme(std::string(s))) << s;
    }
    EXPECT_FALSE(isLoadableScheme(std::nullopt));
}

TEST(WebviewPolicy, StartPathAndContentSignature)
{
    EXPECT_EQ(webviewStartPath("/webview/echo?x=1", "/home"), "/webview/echo?x=1");
    EXPECT_EQ(webviewStartPath("https://example.org/", "/home"), "/home");
    EXPECT_EQ(webviewStartPath("", "/home"), "/home");
    EXPECT_EQ(webviewStartPath("notes", "/"), "/");
    // src and html apart: moving text from one to the other still changes it.
    EXPECT_NE(webviewContentSignature("a", ""), webviewContentSignature("", "a"));
    EXPECT_EQ(webviewContentSignature("s", "h"), "s\x1fh");
}

TEST(WebviewPolicy, CrashReloadsAtMostThreeWithinThirtySeconds)
{
    struct Step {
        double at;
        bool reload;
    };
    const Step steps[] = {
        {0, true},     {1, true},  {2, true},  {3, false},  {29.9, false}, // three in 30 s, then blank
        {30, true},                                                        // the first left the window
        {30.5, false}, {31, true}, {32, true}, {33, false},
    };
    CrashReloadBudget budget;
    for (const Step &s : steps) {
        EXPECT_EQ(budget.allowReload(s.at), s.reload) << "at " << s.at;
    }
}

} // namespace
} // namespace ferro
