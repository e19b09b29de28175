// The list under Xvfb: a list of 1,000 list items (swipe actions on each)
// shown, then republished with one row's text changed (the main thread's
// apply, and how many row node widgets were updated and made), then with
// 50 rows appended while scrolled to the middle (the apply, rows made, and
// whether the scroll position moved). Unchanged rows keep their node
// objects, as the element reader's diff keeps them. Prints figures;
// asserts nothing.
#include <gtk/gtk.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "bench_window.h"
#include "renderer_registration.h"
#include "list_renderer.h"
#include "main_loop.h"
#include "node_tree.h"
#include "node_widget.h"
#include "tree_renderer.h"

using namespace ferro;
using Clock = std::chrono::steady_clock;

namespace {

double ms(Clock::duration d) { return std::chrono::duration<double, std::milli>(d).count(); }

// The headline also feeds the monogram, so a changed headline alters two properties of the row.
// The row's id serves as the callback number of its swipe action: row 1005 gets "cb":1005.
NodePtr item(uint32_t id, const std::string &headline)
{
    const std::string actions = R"([{"cb":)" + std::to_string(id) +
                                R"(,"label":"Archive","icon":"archivebox","tint":"#34C759","role":""}])";
    return test::node(id, "list_item", std::nullopt, {}, std::nullopt,
                      GenericProps({{"headline", headline},
                                    {"supporting", std::string("Row ") + std::to_string(id)},
                                    {"leading_type", std::string("monogram")},
                                    {"leading_value", headline},
                                    {"trailing_actions_json", actions},
                                    {"on_swipe_delete", int64_t(7)}}));
}

// Each call makes a new column and a new list node, but takes the row pointers from the caller, so
// rows left alone are the same objects in two successive trees. The ids 1 and 2 stay fixed across
// renders, and main looks the list up by id 2.
NodePtr tree(const NodeList &rows)
{
    GenericProps props({{"separator", true}, {"on_end_reached", int64_t(3)}});
    return test::node(1, "column", std::nullopt,
                      {test::node(2, "list", test::fixedSize(400, 700), rows, std::nullopt, props)});
}

// Sorts its own copy, so the caller keeps the order of runs. With five runs it takes index 2; an
// even count gives the upper of the two middle values.
double median(std::vector<double> v)
{
    std::sort(v.begin(), v.end());
    return v.empty() ? 0 : v[v.size() / 2];
}

} // namespace

int main()
{
    // The last argument 0 keeps a renderer already chosen in the environment. It has to come
    // before gtk_init, and it leaves getenv below a value to print.
    setenv("GSK_RENDERER", "cairo", 0);
    gtk_init();
    registerNativeRenderers();
    std::printf("GSK renderer: %s\n", getenv("GSK_RENDERER"));

    std::vector<double> firsts, changes, appends;
    // Unlike the timings, these are overwritten in each run, so the figures printed are those of
    // the last run.
    int64_t updated = 0, made = 0, appendMade = 0;
    double moved = 0;
    for (int run = 0; run < 5; ++run) {
        bench::BenchWindow shown;
        NodeList rows;
        for (uint32_t i = 0; i < 1000; ++i) {
            rows.push_back(item(1000 + i, "Sender " + std::to_string(i)));
        }
        // The rows are built before the clock starts, but the list and column nodes are made
        // inside the timed span, which here also includes the first paint.
        Clock::time_point start = Clock::now();
        shown.renderer()->render(FerroUITree{1, 0, tree(rows)});
        shown.waitForPaint();
        firsts.push_back(ms(Clock::now() - start));

        GtkWidget *content = shown.renderer()->find(2)->contentWidget();
        GtkAdjustment *adj = gtk_scrolled_window_get_vadjustment(GTK_SCROLLED_WINDOW(listProbe(content).scrolled));
        gtk_adjustment_set_value(adj, gtk_adjustment_get_upper(adj) / 2);
        shown.waitForPaint();
        // Gives the rows brought in by the jump time to settle, so that their creation is not
        // counted against the change below.
        test::spinFor(std::chrono::milliseconds(50));
        // A row on show gets a new text.
        const ListProbe before = listProbe(content);
        uint32_t shownRow = 0;
        // Ids start at 1000 and match positions in the vector: the first id with a swipe row, say
        // 1500, is replaced at index 500.
        for (uint32_t id = 1000; id < 2000; ++id) {
            if (listSwipeRow(content, id)) {
                shownRow = id;
                break;
            }
        }
        rows[shownRow - 1000] = item(shownRow, "Changed");
        start = Clock::now();
        shown.renderer()->render(FerroUITree{2, 0, tree(rows)});
        // Stops before the paint, so this is the apply alone.
        changes.push_back(ms(Clock::now() - start));
        // Read before the main loop runs again, so the differences count only what the render call
        // did itself.
        const ListProbe afterChange = listProbe(content);
        updated = afterChange.rowsUpdated - before.rowsUpdated;
        made = afterChange.rowsCreated - before.rowsCreated;
        shown.waitForPaint();

        const double at = gtk_adjustment_get_value(adj);
        // Continues the numbering at ids 2000 to 2049, so no appended row shares an id with an
        // existing one.
        for (uint32_t i = 1000; i < 1050; ++i) {
            rows.push_back(item(1000 + i, "Appended " + std::to_string(i)));
        }
        const ListProbe beforeAppend = listProbe(content);
        start = Clock::now();
        shown.renderer()->render(FerroUITree{3, 0, tree(rows)});
        appends.push_back(ms(Clock::now() - start));
        shown.waitForPaint();
        // Read after the paint, unlike the counts for the change, since rows made for display
        // would otherwise be missed.
        appendMade = listProbe(content).rowsCreated - beforeAppend.rowsCreated;
        moved = gtk_adjustment_get_value(adj) - at;
    }
    std::printf("first show, 1,000 list items: median %.2f ms (of 5)\n", median(firsts));
    std::printf("one row's text changed: apply median %.3f ms; row widgets updated %lld, made %lld\n", median(changes),
                static_cast<long long>(updated), static_cast<long long>(made));
    std::printf("50 rows appended below: apply median %.3f ms; row widgets made %lld (rows are made when shown); "
                "scroll position moved %.1f px\n",
                median(appends), static_cast<long long>(appendMade), moved);
    return 0;
}
