// The node benchmark's 1,000-node screen as HTML in the app's web view (its
// web context, network session and page scripts), from the navigation to
// the first paint: load_html on the app's origin, then the page's second
// animation frame, the first that follows a presented frame. Also the time
// to the load's end. Prints figures for five loads; asserts nothing.
#include <gtk/gtk.h>
#include <webkit/webkit.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "bench_tree.h"
#include "main_loop.h"
#include "webview.h"

using namespace ferro;
using Clock = std::chrono::steady_clock;

namespace {

// Filled in by the two signal handlers and read by main's wait loops, all on the main thread. The
// end of the load and the page's paint message are separate events with no fixed order, so each
// has its own time and flag.
struct Load {
    Clock::time_point start, finished, painted;
    bool done = false, paintSeen = false;
};

double ms(Clock::duration d) { return std::chrono::duration<double, std::milli>(d).count(); }

} // namespace

int main()
{
    gtk_init();
    bench::TreeShape shape;
    const NodePtr root = bench::thousandNodeTree(shape);
    std::string body;
    bench::appendHtml(*root, body);
    // The script sits at the end of the body, so all the nodes are parsed before it runs. The
    // outer callback runs ahead of the first frame and the inner one ahead of the next, so the
    // message is sent once the first has gone by.
    const std::string page =
        "<!DOCTYPE html><html><head><meta charset=\"utf-8\"><style>body{margin:0;font:14px sans-serif}</style>"
        "</head><body>" +
        body +
        "<script>requestAnimationFrame(()=>requestAnimationFrame(()=>"
        "window.webkit.messageHandlers.bench.postMessage('painted')));</script></body></html>";

    // The manager, context and session are construct-only properties of the view, so they go into
    // g_object_new and can't be set later.
    WebKitUserContentManager *manager = webkit_user_content_manager_new();
    auto *view = WEBKIT_WEB_VIEW(g_object_new(WEBKIT_TYPE_WEB_VIEW, "web-context", WebView::webContext(),
                                              "network-session", WebView::dataStore(), "user-content-manager", manager,
                                              nullptr));
    WebView::addFerroHelper(view);
    Load load;
    // The name "bench" has to match in three places: here, in the signal's detail below and in the
    // page's messageHandlers call.
    webkit_user_content_manager_register_script_message_handler(manager, "bench", nullptr);
    g_signal_connect(manager, "script-message-received::bench",
                     G_CALLBACK(+[](WebKitUserContentManager *, JSCValue *, gpointer p) {
                         auto *l = static_cast<Load *>(p);
                         l->painted = Clock::now();
                         l->paintSeen = true;
                     }),
                     &load);
    // This signal comes at several stages of one load; only the last stage sets the time.
    g_signal_connect(view, "load-changed", G_CALLBACK(+[](WebKitWebView *, WebKitLoadEvent e, gpointer p) {
                         if (e == WEBKIT_LOAD_FINISHED) {
                             auto *l = static_cast<Load *>(p);
                             l->finished = Clock::now();
                             l->done = true;
                         }
                     }),
                     &load);

    GtkWidget *window = gtk_window_new();
    gtk_window_set_default_size(GTK_WINDOW(window), 390, 844);
    gtk_window_set_child(GTK_WINDOW(window), GTK_WIDGET(view));
    gtk_window_present(GTK_WINDOW(window));
    // A first blank page starts the web process, which a running app has
    // already done.
    webkit_web_view_load_html(view, "<html><body></body></html>", "php://127.0.0.1/");
    // The blank page has no script and posts no message, so only the end of its load is awaited.
    test::spinUntil([&] { return load.done; }, std::chrono::seconds(30));

    std::vector<double> paint, finish;
    for (int round = 0; round < 5; ++round) {
        // Assigning in place keeps the address that the handlers hold. It must come before the
        // load starts: flags left from the round before would end the wait at once.
        load = {};
        load.start = Clock::now();
        webkit_web_view_load_html(view, page.c_str(), "php://127.0.0.1/");
        const bool ok = test::spinUntil([&] { return load.done && load.paintSeen; }, std::chrono::seconds(30));
        if (!ok) {
            std::printf("round %d: no paint within 30 s\n", round);
            return 1;
        }
        paint.push_back(ms(load.painted - load.start));
        finish.push_back(ms(load.finished - load.start));
        test::spinFor(std::chrono::milliseconds(200));
    }
    std::sort(paint.begin(), paint.end());
    std::sort(finish.begin(), finish.end());
    std::printf("GSK renderer: %s\n", std::getenv("GSK_RENDERER") ? std::getenv("GSK_RENDERER") : "unset");
    std::printf("html screen: %u nodes, %zu bytes of HTML\n", root->subtreeSize(), page.size());
    // Index 2 is the middle of five sorted values, so it must change with the number of rounds.
    // With 12, 14, 15, 20 and 40 ms the median is 15.
    std::printf("navigation to first paint: median %.2f ms (min %.2f, max %.2f); to load end: median %.2f ms\n",
                paint[2], paint.front(), paint.back(), finish[2]);
    gtk_window_destroy(GTK_WINDOW(window));
    return 0;
}
