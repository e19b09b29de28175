// The app window's toolkit-free logic: the navigation policy, the page-load
// tracking behind the fade-in, the screen stack, and the page scripts' text.
#include <gtest/gtest.h>

#include <nlohmann/json.hpp>

#include "navigation_policy.h"
#include "page_load_tracker.h"
#include "page_scripts.h"
#include "screen_stack.h"

using json = nlohmann::json;
using Kind = ferro::NavigationDecision::Kind;
using ferro::decideNavigationPolicy;

TEST(NavigationPolicy, WhereEachLinkGoes)
{
    struct Case {
        const char *url;
        Kind kind;
        const char *target;
    } cases[] = {
        // Loopback keeps path, query and fragment (still encoded), loses the port.
        {"https://127.0.0.1:8443/x%20y?q=%22a%22&b#frag", Kind::Redirect, "php://127.0.0.1/x%20y?q=%22a%22&b#frag"},
        {"http://127.0.0.1:8000/x?y#z", Kind::Redirect, "php://127.0.0.1/x?y#z"},
        {"HTTP://127.0.0.1/", Kind::Redirect, "php://127.0.0.1/"},
        {"http://127.0.0.1", Kind::Redirect, "php://127.0.0.1"},
        // "localhost" is not the loopback text; other hosts leave the app.
        {"http://localhost/", Kind::OpenExternal, "http://localhost/"},
        {"https://example.com/a?b", Kind::OpenExternal, "https://example.com/a?b"},
        {"HTTPS://example.com/", Kind::OpenExternal, "HTTPS://example.com/"},
        {"mailto:someone@example.com", Kind::OpenExternal, "mailto:someone@example.com"},
        {"tel:+123", Kind::OpenExternal, "tel:+123"},
        {"sms:+123", Kind::OpenExternal, "sms:+123"},
        {"facetime:user", Kind::OpenExternal, "facetime:user"},
        {"facetime-audio:user", Kind::OpenExternal, "facetime-audio:user"},
        // The app's own origin and every other scheme stay in the view.
        {"php://127.0.0.1/notes", Kind::Allow, ""},
        {"about:blank", Kind::Allow, ""},
        {"data:text/html,hi", Kind::Allow, ""},
        {"file:///etc/hosts", Kind::Allow, ""},
        {"custom-scheme://x", Kind::Allow, ""},
    };
    for (const Case &c : cases) {
        ferro::NavigationDecision d = decideNavigationPolicy(std::string(c.url), false, "");
        EXPECT_EQ(d.kind, c.kind) << c.url;
        EXPECT_EQ(d.url, c.target) << c.url;
    }
    EXPECT_EQ(decideNavigationPolicy(std::nullopt, false, "").kind, Kind::Allow);
}

TEST(NavigationPolicy, CompanionHostStaysInsideOnlyWhileActive)
{
    const std::string link = "http://192.168.1.20:8000/dash?tab=1";
    EXPECT_EQ(decideNavigationPolicy(link, true, "192.168.1.20"),
              (ferro::NavigationDecision{Kind::Redirect, "php://127.0.0.1/dash?tab=1"}));
    EXPECT_EQ(decideNavigationPolicy(link, false, "192.168.1.20").kind, Kind::OpenExternal);
    EXPECT_EQ(decideNavigationPolicy(link, true, "192.168.1.21").kind, Kind::OpenExternal);
    // No host never matches an empty companion host.
    EXPECT_EQ(decideNavigationPolicy(std::string("http:/nohost"), true, "").kind, Kind::OpenExternal);
}

TEST(PageLoadTracker, OnlyAShownPageFadesInAndTheFirstMarksInitialised)
{
    ferro::PageLoadTracker loads;
    // WebKit reports a finish after a failure too.
    loads.loadStarted();
    loads.loadFailed();
    ferro::PageLoadTracker::Finish failed = loads.loadFinished();
    EXPECT_FALSE(failed.fadeIn);
    EXPECT_FALSE(failed.markInitialized);
    EXPECT_FALSE(loads.hasCompletedInitialLoad());

    loads.loadStarted();
    ferro::PageLoadTracker::Finish first = loads.loadFinished();
    EXPECT_TRUE(first.fadeIn);
    EXPECT_TRUE(first.markInitialized);

    loads.loadStarted();
    ferro::PageLoadTracker::Finish second = loads.loadFinished();
    EXPECT_TRUE(second.fadeIn);
    EXPECT_FALSE(second.markInitialized);
    // A later failure is still not a shown page; initialised stays.
    loads.loadStarted();
    loads.loadFailed();
    EXPECT_FALSE(loads.loadFinished().fadeIn);
    EXPECT_TRUE(loads.hasCompletedInitialLoad());
}

TEST(PhpOrigin, StartPathsThatFormNoURLAreRefused)
{
    EXPECT_EQ(ferro::phpOriginURL("/orders?tab=2"), "php://127.0.0.1/orders?tab=2");
    EXPECT_EQ(ferro::phpOriginURL("/"), "php://127.0.0.1/");
    EXPECT_FALSE(ferro::phpOriginURL("/a b"));
    EXPECT_FALSE(ferro::phpOriginURL("/%zz"));
    EXPECT_FALSE(ferro::isLoadableURL("not a url"));
}

TEST(ScreenStack, LayersShadowsAndTheChosenLayer)
{
    ferro::FerroUITree current, old;
    // One layer without a swap.
    auto one = ferro::activeScreens(current, 7, std::nullopt, nullptr);
    ASSERT_EQ(one.size(), 1u);
    EXPECT_EQ(one[0].id, 7);
    EXPECT_FALSE(one[0].isOutgoing);
    EXPECT_EQ(ferro::incomingShadowOpacity(one[0], std::nullopt), 0.0);

    // Parallax push from 3 to 4: outgoing first, only the incoming casts.
    std::optional<ferro::OutgoingScreenInfo> push = ferro::OutgoingScreenInfo{3, "parallax_push"};
    auto two = ferro::activeScreens(current, 4, push, &old);
    ASSERT_EQ(two.size(), 2u);
    EXPECT_EQ(two[0].id, 3);
    EXPECT_TRUE(two[0].isOutgoing);
    EXPECT_EQ(two[0].tree, &old);
    EXPECT_EQ(two[1].id, 4);
    EXPECT_EQ(ferro::incomingShadowOpacity(two[0], push), 0.0);
    EXPECT_EQ(ferro::incomingShadowOpacity(two[1], push), 0.45);

    std::optional<ferro::OutgoingScreenInfo> fade = ferro::OutgoingScreenInfo{3, "fade"};
    EXPECT_EQ(ferro::incomingShadowOpacity(ferro::activeScreens(current, 4, fade, &old)[1], fade), 0.0);
    // The same key is not shown twice.
    EXPECT_EQ(ferro::activeScreens(current, 3, push, &old).size(), 1u);

    using ferro::RootLayer;
    EXPECT_EQ(ferro::chooseRootLayer(true, true, false), RootLayer::Screens);
    EXPECT_EQ(ferro::chooseRootLayer(true, false, true), RootLayer::Web);
    EXPECT_EQ(ferro::chooseRootLayer(false, true, true), RootLayer::Web);
    EXPECT_EQ(ferro::chooseRootLayer(true, false, false), RootLayer::Background);
}

TEST(PageScripts, InsetNumbersAndConsoleLines)
{
    namespace ps = ferro::page_scripts;
    EXPECT_EQ(ps::pointText(47), "47.0");
    EXPECT_EQ(ps::pointText(0), "0.0");
    EXPECT_EQ(ps::pointText(20.5), "20.5");
    EXPECT_EQ(ps::pointText(0.1), "0.1");
    EXPECT_NE(ps::insetsInjection({47, 0, 34, 0}, "dark").find("'--inset-top',\"47.0px\""), std::string::npos);

    EXPECT_EQ(ps::consoleLine(json{{"type", "warn"}, {"message", "a 1"}}), "JS warn: a 1");
    EXPECT_EQ(ps::consoleLine(json{{"type", "log"}, {"message", ""}}), "JS log: ");
    EXPECT_FALSE(ps::consoleLine(json{{"type", "log"}}));
    EXPECT_FALSE(ps::consoleLine(json{{"type", 1}, {"message", "x"}}));
    EXPECT_FALSE(ps::consoleLine(json("text")));
}

TEST(PageScripts, EventTextEntersScriptsOnlyAsJson)
{
    namespace ps = ferro::page_scripts;
    // Quotes, backslashes, line breaks and script-ending text stay inside
    // the literal; U+2028 is escaped too.
    const std::string name = "\\Evil\"'\n</script>\xE2\x80\xA8";
    const std::string literal = ps::eventNameLiteral(name);
    EXPECT_EQ(json::parse(literal).get<std::string>(), name);
    EXPECT_EQ(literal.find('\n'), std::string::npos);
    EXPECT_EQ(literal.find("\xE2\x80\xA8"), std::string::npos);

    // A payload that is no UTF-8 cannot be written, so it goes nowhere.
    EXPECT_FALSE(ps::payloadText(json{{"x", std::string("\xff\xfe")}}));
    auto payload = ps::payloadText(json{{"mode", "dark"}});
    ASSERT_TRUE(payload);
    EXPECT_EQ(*payload, "{\"mode\":\"dark\"}");

    const std::string script = ps::eventDelivery(literal, *payload);
    EXPECT_NE(script.find("event:" + literal + ",payload:" + *payload), std::string::npos);

    // A navigation path with quotes and backslashes as one JSON literal.
    const std::string path = "/a\"b\\c\n";
    const std::string nav = ps::inertiaNavigation(path);
    const std::size_t start = nav.find("var path=") + 9;
    const std::size_t end = nav.find(";console.log", start);
    EXPECT_EQ(json::parse(nav.substr(start, end - start)).get<std::string>(), path);

    // The stylesheet goes in as written.
    const std::string style = ps::safeAreaStyleInjection();
    const std::size_t s0 = style.find("textContent=") + 12;
    const std::size_t s1 = style.find(";(document.head", s0);
    EXPECT_EQ(json::parse(style.substr(s0, s1 - s0)).get<std::string>(), ps::safeAreaStylesheet());
}
