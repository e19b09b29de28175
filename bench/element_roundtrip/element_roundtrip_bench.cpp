// From a PHP publish to the tree applied on the main context: the binary road
// (ferrovane_element_publish -> hand-off -> reader thread decode and diff ->
// main queue) against the same trees sent as json_encode text and parsed
// with nlohmann-json on the app side (parse -> nodes -> diff -> main queue).
// p50/p99 per tree size (100, 1,000, 3,000 nodes) and change kind (every
// node, one leaf, identical).
//
//   element_roundtrip_bench [--runs N] [--rounds R]   (R rounds of the 1,000-node full row, default 3)
#include <fcntl.h>
#include <glib.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <nlohmann/json.hpp>
#include <optional>
#include <thread>
#include <string>
#include <vector>

#include "element_bridge.h"
#include "ferro_element_api.h"
#include "flat_decoder.h"
#include "embed_layer.h"
#include "main_queue.h"
#include "node_model.h"
#include "php_engine.h"
#include "tree_diff.h"
#include "ui_bridge.h"

using namespace ferro;
using Clock = std::chrono::steady_clock;
using nlohmann::json;

namespace {

// Runs code in the embedded engine. Globals and functions outlive the call: $t is assigned in one
// call and published in the next.
std::string php(const std::string &code) { return ferro::test::evalPhp(code, "bench"); }

// ---- the JSON road's app side ------------------------------------------------------

float num(const json &j, const char *key, float fallback)
{
    // A missing key and a value of another type both give the fallback; an integer such as 14
    // counts as a number and becomes 14.0.
    auto it = j.find(key);
    return it != j.end() && it->is_number() ? it->get<float>() : fallback;
}

// Builds a node and, by recursion, its children from one JSON object. A section that is missing or
// of the wrong type leaves its defaults in place, but the node itself must be an object, since
// value() throws on anything else.
NodePtr fromJson(const json &j)
{
    NodeLayout layout;
    NodeStyle style;
    if (auto l = j.find("layout"); l != j.end() && l->is_object()) {
        // The trees carry one padding number, which goes to all four sides: 4 gives 4 on each.
        layout.paddingTop = layout.paddingRight = layout.paddingBottom = layout.paddingLeft = num(*l, "padding", 0);
        layout.gap = num(*l, "gap", 0);
        layout.flexGrow = num(*l, "flex_grow", 0);
    }
    if (auto s = j.find("style"); s != j.end() && s->is_object()) {
        // Keeps the low 32 bits of the colour and sign-extends them: 0xFFFFFFFF is stored as -1,
        // while 0x7F000000 stays positive.
        if (auto c = s->find("bg_color"); c != s->end() && c->is_string())
            style.bgColor = int64_t(int32_t(uint32_t(ColorParser::parse(c->get<std::string>()))));
        style.borderRadius = num(*s, "border_radius", 0);
    }
    std::vector<GenericProps::Entry> entries;
    if (auto p = j.find("props"); p != j.end() && p->is_object()) {
        for (auto it = p->begin(); it != p->end(); ++it) {
            const json &v = it.value();
            // Integers are tested before numbers in general, because is_number() accepts both: 14
            // is stored as int64_t and 14.5 as float. A null or an object matches no branch and is
            // dropped.
            if (v.is_boolean()) {
                entries.emplace_back(it.key(), v.get<bool>());
            } else if (v.is_number_integer()) {
                entries.emplace_back(it.key(), v.get<int64_t>());
            } else if (v.is_number()) {
                entries.emplace_back(it.key(), v.get<float>());
            } else if (v.is_string()) {
                entries.emplace_back(it.key(), v.get<std::string>());
            } else if (v.is_array()) {
                // An element that is not a string becomes an empty one, so the others keep their
                // positions.
                StringList list;
                for (const auto &e : v) list.push_back(e.is_string() ? e.get<std::string>() : std::string());
                entries.emplace_back(it.key(), std::move(list));
            }
        }
    }
    NodeList children;
    if (auto c = j.find("children"); c != j.end() && c->is_array()) {
        children.reserve(c->size());
        for (const auto &child : *c) children.push_back(fromJson(child));
    }
    return FerroUINode::make(j.value("id", 0u), j.value("type", std::string("column")), layout, style,
                             GenericProps(std::move(entries)), j.value("on_press", 0u), 0, std::move(children));
}

// Outlives the single call because FerrovaneCall passes the same state to diffAndRecord with each
// tree it parses.
DiffState g_jsonDiff;
// The tree the JSON road's apply replaced; released outside the timed span,
// as the binary road's reader releases replaced trees off the main thread.
std::optional<FerroUITree> g_jsonReplaced;

} // namespace

// The JSON road enters the app through the call bridge, as a platform
// function would: parse, build, diff, then the same main-queue apply.
extern "C" char *FerrovaneCall(const char *name, const char *params)
{
    // Answers one name and returns null for the rest. Null is also the result on success: the tree
    // reaches the bridge through the main queue, and the benchmark learns of it from its observer.
    if (std::strcmp(name, "Bench.Tree") != 0) return nullptr;
    // With exceptions turned off, bad text gives a discarded value, so no exception has to cross
    // the C interface.
    json j = json::parse(params, nullptr, false);
    if (j.is_discarded()) return nullptr;
    FerroUITree decoded{0, 0, fromJson(j)};
    FerroUITree shown = diffAndRecord(g_jsonDiff, decoded, false, false);
    // The closure runs in a later main-loop iteration, after this call has returned, so it holds
    // the tree by value. It saves the old tree before setting the new one; the other order would
    // save the new tree.
    MainQueue::async([shown] {
        g_jsonReplaced = FerroUIBridge::shared().currentTree();
        FerroUIBridge::shared().setCurrentTree(shown);
    });
    return nullptr;
}
extern "C" int32_t FerrovaneCan(const char *) { return 1; }

namespace {

struct Figures {
    double p50 = 0, p99 = 0;
};

// Sorts a copy and picks the nearest index, round(q * (n - 1)). For 200 samples p50 is index 100
// (99.5 + 0.5) and p99 index 197 (197.01 + 0.5, cut). The list must not be empty.
Figures figures(std::vector<double> v)
{
    std::sort(v.begin(), v.end());
    auto at = [&](double q) { return v[std::min(v.size() - 1, size_t(q * double(v.size() - 1) + 0.5))]; };
    return {at(0.50), at(0.99)};
}

// Each full row uses 11 nodes, itself and ten leaves, and the last row takes what is left. For
// 1,000 nodes, 999 remain after the root: 90 full rows use 990, and the last has 8 leaves, so 1 +
// 91 + 908 = 1,000. Leaves and rows draw on one counter, with leaves moved up by 1,000,000. The
// leaf that 'leaf' changes is the second of the first row, where the counter is 3.
const char *kTrees = R"PHP(
// A root column of rows of ten text leaves: 'n' nodes in all. 'serial'
// changes every node's text, 'leaf' one leaf's.
function bench_tree($n, $serial, $leaf) {
    $rows = []; $id = 2; $left = $n - 1;
    while ($left > 0) {
        $k = min(10, $left - 1); $left -= 1 + $k;
        $leaves = [];
        for ($i = 0; $i < $k; $i++, $id++) {
            $text = "node $id / $serial" . ($id == 3 ? " leaf $leaf" : '');
            $leaves[] = ['id' => $id + 1000000, 'type' => 'text',
                         'props' => ['text' => $text, 'font_size' => 14, 'color' => '#333333', 'max_lines' => 2],
                         'layout' => ['padding' => 4], 'style' => ['border_radius' => 2]];
        }
        $rows[] = ['id' => $id++, 'type' => 'row', 'layout' => ['gap' => 8, 'padding' => 2],
                   'style' => ['bg_color' => '#FFFFFF'], 'props' => ['horizontal' => true], 'children' => $leaves];
    }
    return ['id' => 1, 'type' => 'column', 'layout' => ['flex_grow' => 1], 'props' => ['title' => 'bench'],
            'children' => $rows];
}
)PHP";

} // namespace

int main(int argc, char **argv)
{
    int runs = 200;
    int rounds = 3;
    for (int i = 1; i + 1 < argc; i++) {
        if (std::strcmp(argv[i], "--runs") == 0) runs = std::max(5, std::atoi(argv[i + 1]));
        if (std::strcmp(argv[i], "--rounds") == 0) rounds = std::max(1, std::atoi(argv[i + 1]));
    }

    // Log lines (ours on stdout, the extension's timing lines on stderr) are
    // noise here: figures go to the saved stdout.
    int out = dup(1);
    int devnull = open("/dev/null", O_WRONLY);
    // Descriptors 1 and 2 are redirected before the engine starts, so from here on anything meant
    // for the reader has to go to report.
    dup2(devnull, 1);
    dup2(devnull, 2);
    FILE *report = fdopen(out, "w");

    if (test_engine_start() != 0) {
        std::fprintf(report, "engine did not start\n");
        return 1;
    }
    // Holding the default context keeps this thread its owner between iterations too, so no other
    // thread can run its sources.
    g_main_context_acquire(g_main_context_default());
    php("ferrovane_element_init();");
    // Defined once; the later publishes call bench_tree by name.
    php(kTrees);

    int applied = 0;
    Clock::time_point appliedAt;
    // Stamps the apply itself, so the time the pump needs to return is not measured. The counter
    // and the stamp are locals of main captured by reference.
    FerroUIBridge::shared().observeCurrentTree([&](const std::optional<FerroUITree> &, const Animation &) {
        applied++;
        appliedAt = Clock::now();
    });
    // Runs the main loop until the count passes 'before', or gives up after five seconds and
    // returns false. The caller must read the count before it publishes; an apply that has already
    // happened then ends the wait at once.
    auto pumpUntilApplied = [&](int before) {
        // Block in the main loop (as the app does) rather than spin: a
        // spinning main thread would compete with the reader thread.
        bool timedOut = false;
        // The timer also wakes the blocking iteration, which could otherwise sleep on when no tree
        // comes.
        guint timer = g_timeout_add(
            5000,
            [](gpointer flag) -> gboolean {
                *static_cast<bool *>(flag) = true;
                return G_SOURCE_REMOVE;
            },
            &timedOut);
        while (applied == before && !timedOut) g_main_context_iteration(nullptr, TRUE);
        // A timer that fired has removed itself, and removing it again would make GLib complain.
        // One that has not fired must go now, because it points at a local variable.
        if (!timedOut) g_source_remove(timer);
        return applied > before;
    };

    // Written by the hook on the reader thread and read here, hence atomic. It holds raw clock
    // ticks, turned back into a time point below.
    std::atomic<int64_t> takenAt{0};
    FerroElementBridge::setReaderHookForTesting([&] { takenAt = Clock::now().time_since_epoch().count(); });
    std::vector<double> wake, rest;
    std::fprintf(report, "element round trip, publish -> applied on the main context (ms), %d runs per row\n", runs);
    std::fprintf(report, "%-6s %-10s | %-9s %-9s %-9s | %-9s %-9s | %s\n", "nodes", "change", "bin p50", "bin p99",
                 "call p50", "json p50", "json p99", "json/bin p50");
    std::fprintf(report, "(call = the PHP publish call alone: build, compare, commit and hand-off)\n");
    // One row: both roads over 'runs' frames of one size and change kind.
    struct Row {
        Figures bin, json, call;
    };
    // Fills one row, first the binary road, then the JSON road, with 'runs' samples each. Returns
    // false as soon as an expected tree does not arrive, and main then ends the run.
    auto measureRow = [&](int nodes, const char *change, Row &row) {
        std::vector<double> bin, js, call;
        for (int road = 0; road < 2; road++) {
            for (int r = 0; r < runs + 3; r++) { // the first three warm up
                // In a "full" row the serial follows r, so every text differs from the frame
                // before; in "one_leaf" only the leaf number does. In "identical" both stay 0.
                int serial = std::strcmp(change, "full") == 0 ? r : 0;
                int leaf = std::strcmp(change, "one_leaf") == 0 ? r : 0;
                // The array is built before the clock starts.
                php("$t = bench_tree(" + std::to_string(nodes) + ", " + std::to_string(serial) + ", " +
                    std::to_string(leaf) + ");");
                // Read before the publish, as pumpUntilApplied() needs.
                int before = applied;
                auto t0 = Clock::now();
                if (road == 0) {
                    php("ferrovane_element_publish($t);");
                } else {
                    // Parsing, building and diffing happen inside this call, through
                    // FerrovaneCall; only the apply is left for the main loop.
                    php("ferrovane_call('Bench.Tree', json_encode($t));");
                }
                auto t1 = Clock::now();
                // The first identical frame (r = 0) still differs from the last one of the row
                // before, so it is sent and waited for. The JSON road has no such skip, so its
                // frames are all waited for.
                bool skipped = road == 0 && std::strcmp(change, "identical") == 0 && r > 0;
                double ms;
                if (skipped) {
                    // The extension skips an identical frame: nothing is sent.
                    ms = std::chrono::duration<double, std::milli>(t1 - t0).count();
                } else {
                    if (!pumpUntilApplied(before)) {
                        std::fprintf(report, "no tree applied (%d nodes, %s, road %d)\n", nodes, change, road);
                        return false;
                    }
                    ms = std::chrono::duration<double, std::milli>(appliedAt - t0).count();
                }
                // Warm-up runs go through the same steps, and only their figures are dropped.
                if (r >= 3) (road == 0 ? bin : js).push_back(ms);
                // Releases the old tree now that the time has been taken.
                g_jsonReplaced.reset();
                if (r >= 3 && road == 0) call.push_back(std::chrono::duration<double, std::milli>(t1 - t0).count());
                // Splits the road into two legs for the 1,000-node full row alone. The pump has
                // succeeded by now, so the reader has stored its time for this frame.
                if (r >= 3 && road == 0 && !skipped && nodes == 1000 && std::strcmp(change, "full") == 0) {
                    Clock::time_point took{Clock::duration(takenAt.load())};
                    // Negative when the reader took the frame before the PHP call returned: 0.02
                    // ms earlier counts as -0.02.
                    wake.push_back(std::chrono::duration<double, std::milli>(took - t1).count());
                    rest.push_back(std::chrono::duration<double, std::milli>(appliedAt - took).count());
                }
            }
        }
        // The order follows the fields of Row: binary, JSON, call.
        row = {figures(bin), figures(js), figures(call)};
        return true;
    };
    double ratio1000Full = 0;
    for (int nodes : {100, 1000, 3000}) {
        for (const char *change : {"full", "one_leaf", "identical"}) {
            Row row;
            if (!measureRow(nodes, change, row)) return 1;
            const Figures &b = row.bin, &j = row.json, &c = row.call;
            // The last column divides the JSON median by the binary one: 6 ms against 1.2 ms
            // prints 5.0x.
            std::fprintf(report, "%-6d %-10s | %-9.3f %-9.3f %-9.3f | %-9.3f %-9.3f | %.1fx\n", nodes, change, b.p50,
                         b.p99, c.p50, j.p50, j.p99, j.p50 / b.p50);
            if (nodes == 1000 && std::strcmp(change, "full") == 0) ratio1000Full = j.p50 / b.p50;
        }
    }
    std::fprintf(report, "1000 full, p50: call end -> reader took it %.3f ms; reader took it -> applied %.3f ms\n",
                 figures(wake).p50, figures(rest).p50);
    // The goal row again, both roads side by side in each round.
    std::vector<double> ratios{ratio1000Full};
    // Starts at 1 because the table's own row is the first round: with the default of 3, two more
    // are measured.
    for (int round = 1; round < rounds; round++) {
        Row row;
        if (!measureRow(1000, "full", row)) return 1;
        ratios.push_back(row.json.p50 / row.bin.p50);
        std::fprintf(report, "round %d: 1000 full, bin p50 %.3f ms, json p50 %.3f ms, json/bin %.1fx\n", round + 1,
                     row.bin.p50, row.json.p50, ratios.back());
    }
    // Sorted so that the ends are the minimum and maximum and index size / 2 the median: index 1
    // of three. The goal line at the end also relies on this order.
    std::sort(ratios.begin(), ratios.end());
    std::fprintf(report, "1000 full, json/bin p50 over %d rounds: min %.1fx median %.1fx max %.1fx\n", rounds,
                 ratios.front(), ratios[ratios.size() / 2], ratios.back());
    // The reader's stages on their own, over frames PHP published: decode of
    // the records and blobs, and the diff against the previous tree.
    std::fprintf(report, "\nreader stages (ms, p50): decode | diff full change | diff one leaf\n");
    for (int nodes : {100, 1000, 3000}) {
        // Publishes one tree and copies the active buffers, because the next call publishes
        // another frame.
        auto grab = [&](int serial, int leaf) {
            php("ferrovane_element_reset(); ferrovane_element_publish(bench_tree(" + std::to_string(nodes) + ", " +
                std::to_string(serial) + ", " + std::to_string(leaf) + "));");
            uint32_t fs = 0, ps = 0;
            const uint8_t *f = frvn_get_active_flat_buffer(&fs);
            const uint8_t *p = frvn_get_active_prop_buffer(&ps);
            return std::pair{std::vector<uint8_t>(f, f + fs), std::vector<uint8_t>(p, p + ps)};
        };
        // a is the base, b changes every text through the serial, and c differs from a in one
        // leaf.
        auto a = grab(1, 0), b = grab(2, 0), c = grab(1, 1);
        // The current count as argument asks for one more apply, which lets the frames just
        // published run through before the stages are timed.
        pumpUntilApplied(applied);
        auto types = FerroElementBridge::readTypeTable(FerroElementBridge::registeredRegion());
        auto decodeOf = [&](const std::pair<std::vector<uint8_t>, std::vector<uint8_t>> &fr) {
            return *readTreeFromFlatBuffer(fr.first.data(), fr.first.size(), fr.second.data(), fr.second.size(), types,
                                           int64_t(fr.first.size() / 161), nullptr)
                        .tree;
        };
        std::vector<double> dec, dfull, dleaf;
        // Every run decodes anew, so the diffs work on freshly built trees. Only the decode of a
        // is timed; b and c are decoded between t1 and t2, outside the spans.
        for (int r = 0; r < runs; r++) {
            auto t0 = Clock::now();
            FerroUITree ta = decodeOf(a);
            auto t1 = Clock::now();
            FerroUITree tb = decodeOf(b), tc = decodeOf(c);
            auto t2 = Clock::now();
            // The results are kept until the end of the iteration, so releasing them falls outside
            // both diff spans.
            NodePtr m1 = diffNode(ta.root, tb.root);
            auto t3 = Clock::now();
            NodePtr m2 = diffNode(ta.root, tc.root);
            auto t4 = Clock::now();
            (void)t2;
            dec.push_back(std::chrono::duration<double, std::milli>(t1 - t0).count());
            dfull.push_back(std::chrono::duration<double, std::milli>(t3 - t2).count());
            dleaf.push_back(std::chrono::duration<double, std::milli>(t4 - t3).count());
        }
        std::fprintf(report, "%-6d %.3f | %.3f | %.3f\n", nodes, figures(dec).p50, figures(dfull).p50,
                     figures(dleaf).p50);
    }

    auto s = FerroElementBridge::stats();
    std::fprintf(report, "reader: parked=%llu replaced=%llu decoded=%llu applied=%llu\n", (unsigned long long)s.parked,
                 (unsigned long long)s.replaced, (unsigned long long)s.decoded, (unsigned long long)s.applied);
    // The smallest ratio decides: if it reaches 5, every round did. Ratios of 4.8, 5.6 and 6.1
    // print NOT met.
    std::fprintf(report, "goal: binary >= 5x faster than JSON at 1,000 nodes (full change) in every round: %.1fx %s\n",
                 ratios.front(), ratios.front() >= 5 ? "met" : "NOT met");
    std::fflush(report);
    // The PHP side is shut down while the engine can still run code.
    php("ferrovane_element_shutdown();");
    test_engine_stop();
    return 0;
}
