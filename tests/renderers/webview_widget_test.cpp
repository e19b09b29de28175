// The plain "webview" element on real WebKitGTK views under Xvfb: page
// scripts only when "javascript" is true, no load of a scheme it may not
// show, a load's time-out that ends with the load or with the widget, and a
// page whose web process dies reloaded at most three times within 30 s,
// never after our own termination; a PHP view served by an answerer of its
// own from the window's factory, given back with the view.
#include <gtest/gtest.h>

#include <gtk/gtk.h>
#include <signal.h>
#include <unistd.h>

#include <filesystem>
#include <map>
#include <fstream>
#include <set>
#include <string>
#include <vector>

#include "../render/node_tree.h"
#include "capture_output.h"
#include "loopback_http.h"
#include "main_loop.h"
#include "webview_renderer.h"

namespace ferro {
namespace {

// Occurrences may overlap, since the search goes on one character after each hit: "aa" is found
// twice in "aaa". With no hit the loop body never runs and the result is 0.
int count(const std::string &text, const std::string &needle)
{
    int n = 0;
    for (std::size_t at = text.find(needle); at != std::string::npos; at = text.find(needle, at + 1)) {
        ++n;
    }
    return n;
}

// The web processes below this one (WebKit may start them inside a sandbox
// process of its own).
std::set<pid_t> webProcesses()
{
    // Two passes: first the parent and name of each process are read from /proc, then each process
    // is followed upwards. The walk needs the whole map first, because a child can be listed
    // before its parent.
    std::map<pid_t, pid_t> parents;
    std::map<pid_t, std::string> names;
    for (const auto &entry : std::filesystem::directory_iterator("/proc")) {
        const std::string name = entry.path().filename();
        // Only the directories of /proc named by digits alone are processes; this check also keeps
        // std::stoi below from throwing on the others.
        if (name.find_first_not_of("0123456789") != std::string::npos) {
            continue;
        }
        std::ifstream stat(entry.path() / "stat");
        std::string line;
        // A process can end between the listing and this read; it is then left out.
        if (!std::getline(stat, line)) {
            continue;
        }
        // The name stands in parentheses and may itself hold spaces or parentheses, so it runs
        // from the first "(" to the last ")". In "12 (a) b) S 7 ..." the name is "a) b", and the
        // parent's id starts four characters after the last ")", past a space, the one-letter
        // state and another space.
        const auto open = line.find('('), close = line.rfind(')');
        if (open == std::string::npos || close == std::string::npos || close + 4 > line.size()) {
            continue;
        }
        const pid_t pid = std::stoi(name);
        names[pid] = line.substr(open + 1, close - open - 1);
        parents[pid] = std::stoi(line.substr(close + 4));
    }
    std::set<pid_t> found;
    for (const auto &[pid, parent] : parents) {
        // Climbs from parent to parent until it meets this test's own process. It gives up at
        // process 1, at 0, or at a parent missing from the map, which counts as 0. Any sandbox
        // process in between is simply climbed over.
        for (pid_t up = parent; up > 1; up = parents.count(up) ? parents[up] : 0) {
            if (up == getpid()) {
                // Linux keeps only 15 characters of a process name, so "WebKitWebProcess" is read
                // here without its last letter.
                if (names[pid].rfind("WebKitWebProces", 0) == 0) {
                    found.insert(pid);
                }
                break;
            }
        }
    }
    return found;
}

// Keeps a shown element together with its window. The load handler holds the address of the
// finished counter, so the object must not move while the view lives; show() therefore hands it
// out in a unique_ptr.
struct Shown {
    GtkWidget *window = nullptr;
    int finished = 0; // loads finished
    std::unique_ptr<NodeContent> content;
    // Asked of the widget on each call and not kept, as an update may put another view in its
    // place.
    WebKitWebView *view() const { return webviewElementView(content->widget()); }
    ~Shown()
    {
        // The destructor's body runs before the members go, so the window is destroyed and the
        // pending main-loop work done while content still exists.
        if (window) {
            gtk_window_destroy(GTK_WINDOW(window));
            test::drainMainContext();
        }
    }
};

// Builds the element, puts it in a presented window and counts its finished loads. It does not
// wait for the page: a test calls loaded() for that, or looks at the state while the load is still
// under way.
std::unique_ptr<Shown> show(GenericProps props)
{
    // A static initialiser runs once per process, so GTK is set up by the first call and later
    // ones skip it.
    static const bool ready = [] {
        gtk_init();
        return true;
    }();
    (void)ready;
    auto shown = std::make_unique<Shown>();
    shown->content = makeWebviewContent(*test::node(7, "webview", std::nullopt, {}, std::nullopt, std::move(props)));
    shown->window = gtk_window_new();
    gtk_window_set_default_size(GTK_WINDOW(shown->window), 400, 300);
    gtk_window_set_child(GTK_WINDOW(shown->window), shown->content->widget());
    gtk_window_present(GTK_WINDOW(shown->window));
    // Of the load events only the finished one adds 1, the others add 0. WebKit reports it after a
    // failed load too, so the counter tells that a load ended, not that it succeeded. A view made
    // by a later update is not connected here.
    g_signal_connect(shown->view(), "load-changed", G_CALLBACK(+[](WebKitWebView *, WebKitLoadEvent event, int *n) {
                         *n += event == WEBKIT_LOAD_FINISHED;
                     }),
                     &shown->finished);
    return shown;
}

bool loaded(const Shown &shown)
{
    // Holds from the first finished load on and stays true, so a test that waits for a further
    // load has to compare the counter itself.
    return test::spinUntil([&] { return shown.finished > 0; }, std::chrono::seconds(30));
}

// The title tells whether the script ran: it stays "plain" without scripts and becomes "script
// ran" with them.
const char *kScriptPage = "<html><head><title>plain</title></head><body>"
                          "<script>document.title = 'script ran';</script></body></html>";

TEST(WebviewWidget, PageScriptsRunOnlyWhenAskedFor)
{
    struct Case {
        std::optional<bool> javascript;
        const char *title;
    };
    // Only a real boolean counts.
    for (const Case &c : {Case{std::nullopt, "plain"}, Case{false, "plain"}, Case{true, "script ran"}}) {
        std::vector<GenericProps::Entry> entries{{"html", std::string(kScriptPage)}};
        // With nullopt the property is left out altogether, which tests the default apart from an
        // explicit false.
        if (c.javascript) {
            entries.emplace_back("javascript", *c.javascript);
        }
        auto shown = show(GenericProps(entries));
        ASSERT_TRUE(loaded(*shown));
        // The title arrives after the first finished load; a script's
        // title right after it.
        test::spinUntil([&] { return webkit_web_view_get_title(shown->view()) != nullptr; }, std::chrono::seconds(5));
        // The condition never holds, so this just runs the main loop for 300 ms. Without it, a
        // script that ran against the setting could change the title only after the check.
        test::spinUntil([] { return false; }, std::chrono::milliseconds(300));
        EXPECT_STREQ(webkit_web_view_get_title(shown->view()), c.title);
    }
    // A number is no boolean.
    auto shown = show(GenericProps({{"html", std::string(kScriptPage)}, {"javascript", int64_t(1)}}));
    ASSERT_TRUE(loaded(*shown));
    test::spinUntil([&] { return webkit_web_view_get_title(shown->view()) != nullptr; }, std::chrono::seconds(5));
    test::spinUntil([] { return false; }, std::chrono::milliseconds(300));
    EXPECT_STREQ(webkit_web_view_get_title(shown->view()), "plain");
}

TEST(WebviewWidget, PlainContentLoadsAgainOnlyWhenSrcOrHtmlChange)
{
    const std::string html = "<title>text</title>";
    auto shown = show(GenericProps({{"html", html}}));
    ASSERT_TRUE(loaded(*shown));
    // Sends new properties to the same element, under the same node id, then runs the main loop
    // for a while so that an unwanted reload would be counted before the test looks.
    auto update = [&](GenericProps props) {
        shown->content->update(*test::node(7, "webview", std::nullopt, {}, std::nullopt, std::move(props)));
        test::spinUntil([] { return false; }, std::chrono::milliseconds(300));
    };
    test::spinUntil([&] { return webkit_web_view_get_title(shown->view()) != nullptr; }, std::chrono::seconds(5));
    test::spinUntil([] { return false; }, std::chrono::milliseconds(300));
    // Taken only after the page has settled; the counts below are compared with it, not with a
    // fixed number.
    const int first = shown->finished;
    // "javascript" is read once, when the view is made; "on_navigated" is
    // no content either.
    update(GenericProps({{"html", html}, {"javascript", true}, {"on_navigated", int64_t(5)}}));
    EXPECT_EQ(shown->finished, first);
    // Only "src" changes: loaded again, and the HTML still wins.
    update(GenericProps({{"html", html}, {"src", std::string("https://example.org/")}}));
    ASSERT_TRUE(test::spinUntil([&] { return shown->finished == first + 1; }));
    // A page loaded from an HTML string without a base address reports about:blank; had "src" been
    // loaded instead, its own address would stand here.
    EXPECT_STREQ(webkit_web_view_get_uri(shown->view()), "about:blank");
    test::spinUntil([&] { return webkit_web_view_get_title(shown->view()) != nullptr; }, std::chrono::seconds(5));
    EXPECT_STREQ(webkit_web_view_get_title(shown->view()), "text");
}

TEST(WebviewWidget, SourcesOfOtherSchemesAreNotLoaded)
{
    // Three sources have a scheme the element does not load; the last has no scheme at all.
    for (const char *src : {"mailto:a@example.org", "ftp://example.org/", "file:///etc/hostname", "notes"}) {
        auto shown = show(GenericProps({{"src", std::string(src)}}));
        test::spinUntil([] { return false; }, std::chrono::milliseconds(200));
        // A null address means that the view was never given anything to load; a load that was
        // tried and failed would have left one.
        EXPECT_EQ(webkit_web_view_get_uri(shown->view()), nullptr) << src;
    }
}

TEST(WebviewWidget, TheLoadTimeOutEndsWithTheLoadOrWithTheWidget)
{
    test::LoopbackHttpServer server(std::map<std::string, std::string>{{"/page.html", "<title>served</title>"}});
    {
        auto shown = show(GenericProps({{"src", server.url("/page.html")}}));
        // Must be read before the main loop runs, as the end of the load clears the timer. GLib
        // never gives a source the id 0, so 0 can stand for "no timer".
        EXPECT_NE(webviewElementLoadTimer(shown->content->widget()), 0u);
        ASSERT_TRUE(loaded(*shown));
        EXPECT_EQ(webviewElementLoadTimer(shown->content->widget()), 0u);
    }
    // A page that never ends loading: the widget goes first, its timer too.
    auto shown = show(GenericProps({{"src", server.url("/hang")}}));
    // The id is copied because the widget cannot be asked for it once it is gone.
    const guint timer = webviewElementLoadTimer(shown->content->widget());
    ASSERT_NE(timer, 0u);
    ASSERT_TRUE(test::spinUntil([&] { return webkit_web_view_is_loading(shown->view()); }));
    test::spinUntil([] { return false; }, std::chrono::milliseconds(300));
    EXPECT_TRUE(webkit_web_view_is_loading(shown->view()));
    // The null context is the default one, where the timer must still be waiting; otherwise its
    // absence after the reset would prove nothing.
    EXPECT_NE(g_main_context_find_source_by_id(nullptr, timer), nullptr);
    shown.reset();
    EXPECT_EQ(g_main_context_find_source_by_id(nullptr, timer), nullptr);
}

TEST(WebviewWidget, ACrashingPageIsReloadedThreeTimesThenLeftBlank)
{
    auto shown = show(GenericProps({{"html", std::string("<title>crashing</title>")}}));
    ASSERT_TRUE(loaded(*shown));
    int terminated = 0;
    int &finished = shown->finished;
    // The first load is taken off the count, so that after crash n and its reload the counter is
    // exactly n.
    finished = 0;
    g_signal_connect(shown->view(), "web-process-terminated", G_CALLBACK(+[](WebKitWebView *, int, int *n) { ++*n; }),
                     &terminated);
    // Remembers what was killed across all rounds, so that each round waits for a new process.
    std::set<pid_t> killed;
    // A failed ASSERT inside the lambda leaves only the lambda; the checks after the capture still
    // run. All four crashes have to fall within the budget's 30 s for the last one to be refused.
    const std::string log = test::captureStdout([&] {
        for (int crash = 1; crash <= 4; ++crash) {
            // The page's process now (not one killed before, which may
            // linger unreaped for a moment).
            std::set<pid_t> live;
            ASSERT_TRUE(test::spinUntil([&] {
                // The condition is tried many times; each try starts from an empty set, so only
                // processes of the latest scan are killed.
                live.clear();
                for (pid_t pid : webProcesses()) {
                    if (!killed.count(pid)) {
                        live.insert(pid);
                    }
                }
                return !live.empty();
            })) << "crash "
                << crash;
            for (pid_t pid : live) {
                kill(pid, SIGKILL);
                killed.insert(pid);
            }
            ASSERT_TRUE(test::spinUntil([&] { return terminated == crash; })) << "crash " << crash;
            // After the first three crashes the test waits for both the finished load and the
            // title, so that the next kill hits a page that is fully back. The fourth brings no
            // reload to wait for.
            if (crash < 4) {
                ASSERT_TRUE(test::spinUntil([&] {
                    const char *title = webkit_web_view_get_title(shown->view());
                    return finished == crash && title && std::string(title) == "crashing";
                })) << "reload "
                    << crash;
            }
        }
        // Leaves time for a fourth reload to show itself, if there were one.
        test::spinUntil([] { return false; }, std::chrono::milliseconds(500));
    });
    EXPECT_EQ(count(log, "[Ferrovane] webview: content process terminated — reloading"), 3) << log;
    EXPECT_EQ(count(log, "[Ferrovane] webview: content process terminated — not reloaded (3 reloads within 30 s)"), 1)
        << log;
    EXPECT_EQ(finished, 3) << "the fourth crash is not reloaded";
    EXPECT_FALSE(webkit_web_view_is_loading(shown->view()));
}

TEST(WebviewWidget, OurOwnTerminationIsNoCrash)
{
    auto shown = show(GenericProps({{"html", std::string("<title>ours</title>")}}));
    ASSERT_TRUE(loaded(*shown));
    int terminated = 0;
    g_signal_connect(shown->view(), "web-process-terminated", G_CALLBACK(+[](WebKitWebView *, int, int *n) { ++*n; }),
                     &terminated);
    const std::string log = test::captureStdout([&] {
        webkit_web_view_terminate_web_process(shown->view());
        // The signal comes for a requested termination as well, so the element has to tell the two
        // apart; waiting for it makes sure that the missing log line is not merely late.
        ASSERT_TRUE(test::spinUntil([&] { return terminated == 1; }));
        test::spinUntil([] { return false; }, std::chrono::milliseconds(500));
    });
    EXPECT_EQ(log.find("content process terminated"), std::string::npos) << log;
    EXPECT_FALSE(webkit_web_view_is_loading(shown->view()));
}

// Answers each request a page titled with its path, and notes what the
// views did with it.
struct AnswerLedger {
    // Counted by the factory in the test, while the two members below are filled by the answerers.
    // The ledger is shared, so its counts can still be read when the answerers are gone.
    int made = 0;
    int released = 0;
    std::vector<std::string> paths;
};

// Answers within dispatch() itself, before it returns. After release() it still notes the path but
// gives the unavailable response instead of a page.
class TitlingAnswerer final : public RequestAnswerer {
public:
    explicit TitlingAnswerer(std::shared_ptr<AnswerLedger> ledger) : ledger_(std::move(ledger)) {}
    void dispatch(const RequestData &request, std::function<void(std::string)> completion) override
    {
        ledger_->paths.push_back(request.uri);
        completion(released_ ? std::string(unavailableResponse)
                             : "HTTP/1.1 200 OK\r\nContent-Type: text/html\r\n\r\n<title>answered " + request.uri +
                                   "</title>");
    }
    void release() override
    {
        // The flag belongs to this answerer, the count to all of them together. Each call adds
        // one, so an answerer given back twice would show up as a count too high.
        released_ = true;
        ++ledger_->released;
    }

private:
    std::shared_ptr<AnswerLedger> ledger_;
    bool released_ = false;
};

std::string titleOf(const Shown &shown)
{
    test::spinUntil([&] { return webkit_web_view_get_title(shown.view()) != nullptr; }, std::chrono::seconds(5));
    const char *title = webkit_web_view_get_title(shown.view());
    // The title may still be null after the wait, and a std::string must not be built from a null
    // pointer; an empty one makes the comparison fail readably instead.
    return title ? title : "";
}

TEST(WebviewWidget, APhpViewIsServedByAnAnswererOfItsOwnGivenBackWithIt)
{
    auto ledger = std::make_shared<AnswerLedger>();
    WebviewElementServices services;
    services.makeAnswerer = [ledger]() -> std::shared_ptr<RequestAnswerer> {
        ++ledger->made;
        return std::make_shared<TitlingAnswerer>(ledger);
    };
    // Has to come before the views are made, as they get their answerers from this factory.
    setWebviewElementServices(services);
    {
        auto first = show(GenericProps({{"php", true}, {"src", std::string("/first")}}));
        auto second = show(GenericProps({{"php", true}, {"src", std::string("/second")}}));
        ASSERT_TRUE(loaded(*first));
        ASSERT_TRUE(loaded(*second));
        EXPECT_EQ(titleOf(*first), "answered /first");
        EXPECT_EQ(titleOf(*second), "answered /second");
        // One answerer for each view, although both elements carry the same node id.
        EXPECT_EQ(ledger->made, 2);
        EXPECT_EQ(ledger->released, 0);
        EXPECT_NE(webviewElementRuntime(first->content->widget()), webviewElementRuntime(second->content->widget()));
        // The other fullscreen branch is a new view: the old answerer is
        // given back, a new one made.
        first->content->update(
            *test::node(7, "webview", std::nullopt, {}, std::nullopt,
                        GenericProps({{"php", true}, {"src", std::string("/first")}, {"fullscreen", true}})));
        EXPECT_EQ(ledger->made, 3);
        EXPECT_EQ(ledger->released, 1);
    }
    // The widgets went, and their answerers with them.
    EXPECT_EQ(ledger->released, 3);

    // No factory: nobody serves a PHP view, and it says so.
    setWebviewElementServices({});
    // The ledger outlives the factory, so an unchanged number of paths shows that none of the
    // earlier answerers was asked for the new view.
    const std::size_t asked = ledger->paths.size();
    std::unique_ptr<Shown> orphan;
    const std::string log = test::captureStdout([&] {
        // Assigned to the variable outside, so that the view lives on after the capture and its
        // runtime can be asked directly below.
        orphan = show(GenericProps({{"php", true}, {"src", std::string("/third")}}));
        ASSERT_TRUE(loaded(*orphan));
    });
    EXPECT_NE(log.find("[Ferrovane] webview(php): no PHP runtime for this view"), std::string::npos) << log;
    EXPECT_EQ(ledger->paths.size(), asked);
    std::string answer;
    // The answer is compared right after this call without running the main loop, so the runtime
    // of a view without an answerer has to reply before dispatch() returns.
    webviewElementRuntime(orphan->content->widget())
        ->dispatch({"GET", "/", std::nullopt, std::nullopt, {}}, [&](std::string raw) { answer = raw; });
    EXPECT_EQ(answer, RequestAnswerer::unavailableResponse);
}

} // namespace
} // namespace ferro
