// The coordinators' path rules from one table: each row is a sequence of
// published URIs, user back navigation, clock steps and resets, run
// against the stack coordinator and against a tab coordinator rooted at
// the row's root, with the path observer reporting every change at once
// (the strictest binding a view can make). Rows marked for one kind hold
// that kind's own rules (rooting by the first URI, reset, empty tab root).
#include <gtest/gtest.h>

#include <algorithm>
#include <map>
#include <memory>
#include <string>
#include <variant>
#include <vector>

#include "navigation_coordinator.h"

namespace ferro {
namespace {

using namespace std::chrono_literals;

// Steps of a row. A node tag names one node object: the same tag is the
// same object, a new tag a new one.
struct Receive {
    // On a Receive step apply() first caches the node under this URI and then publishes it, so one
    // step makes two calls with the same node object. An empty URI must leave both the path and
    // the cache as they were.
    std::string uri;
    std::string tag;
};
// Stores a node without publishing its URI, so the cache can hold an entry that no path level
// names. With "/z" cached this way and "/b" then pushed, the pass 600 ms later drops "/z" and
// keeps "/a" and "/b".
struct Cache {
    std::string uri;
    std::string tag;
};
struct UserPath { // the platform stack writes a path (back button, swipe, back menu)
    // The whole new path, not a change to the old one, and without the root: UserPath{{}} means
    // the user went back to the root.
    NavigationPath path;
};
struct Advance {
    std::chrono::milliseconds by;
};
// Carries no data and has no branch of its own in apply(): it is what remains after the other
// four. A step type added to the variant needs its own branch there, or it would run as a reset.
struct Reset {};
using Step = std::variant<Receive, Cache, UserPath, Advance, Reset>;

// Selects the coordinators a row runs against. A row marked both runs twice, each time with a new
// RowRun, and must give the same results for both.
enum class Kinds { both, stackOnly, tabOnly };

struct Row {
    const char *name;
    Kinds kinds;
    // Rows for both kinds set this to "/a", the first URI they receive, so both coordinators end
    // up with the same root and can share one set of expected values. With an empty root even the
    // first URI is pushed as a level.
    std::string tabRoot; // the tab coordinator's root; the stack roots itself
    std::vector<Step> steps;
    // The path expected after the last step. The root is not part of it: receiving "/a", "/b" and
    // "/c" on root "/a" gives {"/b", "/c"}.
    NavigationPath path;
    // The expected phpSnapshot() after the last step. In each row it equals the path, as every row
    // ends with the two in step again.
    NavigationPath snapshot;
    // One event for each level that a user path drops. Levels dropped because a URI was received,
    // or by a reset, count nothing.
    int backEvents;
    // Keys expected in the cache after the last step, the root's included. A popped level still
    // belongs here until a pass has run after the pop.
    std::vector<std::string> cacheKeys; // sorted
};

const std::vector<Row> &rows()
{
    // Rows are filled by position, in the order of Row's fields, so a new field in the middle
    // shifts every row. To read a timed row, add up its Advance steps. In "the pass keeps the path
    // as it is when it runs", "/b" is pushed at 0 ms and "/c" at 300 ms. The pass at 600 ms still
    // finds "/c" on the path and keeps it; the user then pops it, and the pass that its push
    // queued drops it at 900 ms.
    static const std::vector<Row> table = {
        {"empty uri changes nothing",
         Kinds::both,
         "/a",
         {Receive{"/a", "a"}, Receive{"", "x"}, Cache{"", "y"}},
         {},
         {},
         0,
         {"/a"}},
        {"push then push; the echo sends nothing",
         Kinds::both,
         "/a",
         {Receive{"/a", "a"}, Receive{"/b", "b"}, Receive{"/c", "c"}},
         {"/b", "/c"},
         {"/b", "/c"},
         0,
         {"/a", "/b", "/c"}},
        {"pop back to a level on the path",
         Kinds::both,
         "/a",
         {Receive{"/a", "a"}, Receive{"/b", "b"}, Receive{"/c", "c"}, Receive{"/b", "b2"}},
         {"/b"},
         {"/b"},
         0,
         {"/a", "/b", "/c"}},
        {"pop to the root, then the root again with a new node",
         Kinds::both,
         "/a",
         {Receive{"/a", "a"}, Receive{"/b", "b"}, Receive{"/c", "c"}, Receive{"/a", "a2"}, Receive{"/a", "a3"}},
         {},
         {},
         0,
         {"/a", "/b", "/c"}},
        {"the same node object twice only re-stores the cache",
         Kinds::both,
         "/a",
         {Receive{"/a", "a"}, Receive{"/b", "b"}, UserPath{{}}, Receive{"/b", "b"}},
         {},
         {},
         1,
         {"/a", "/b"}},
        {"a new node for the top level refreshes without moving",
         Kinds::both,
         "/a",
         {Receive{"/a", "a"}, Receive{"/b", "b"}, Receive{"/b", "b2"}},
         {"/b"},
         {"/b"},
         0,
         {"/a", "/b"}},
        {"user pops three levels to the root: three events, the answer moves nothing",
         Kinds::both,
         "/a",
         {Receive{"/a", "a"}, Receive{"/b", "b"}, Receive{"/c", "c"}, Receive{"/d", "d"}, UserPath{{}},
          Receive{"/a", "a2"}},
         {},
         {},
         3,
         {"/a", "/b", "/c", "/d"}},
        {"user pops one level; PHP answers with the screen below",
         Kinds::both,
         "/a",
         {Receive{"/a", "a"}, Receive{"/b", "b"}, Receive{"/c", "c"}, UserPath{{"/b"}}, Receive{"/b", "b2"}},
         {"/b"},
         {"/b"},
         1,
         {"/a", "/b", "/c"}},
        {"a longer or equally long user path is adopted silently",
         Kinds::both,
         "/a",
         {Receive{"/a", "a"}, Receive{"/b", "b"}, UserPath{{"/x"}}, UserPath{{"/x", "/y"}}},
         {"/x", "/y"},
         {"/x", "/y"},
         0,
         {"/a", "/b"}},
        {"popped level stays cached 0.6 s, then goes",
         Kinds::both,
         "/a",
         {Receive{"/a", "a"}, Receive{"/b", "b"}, Receive{"/c", "c"}, Receive{"/b", "b2"}, Advance{599ms}},
         {"/b"},
         {"/b"},
         0,
         {"/a", "/b", "/c"}},
        {"popped level gone once 0.6 s have passed",
         Kinds::both,
         "/a",
         {Receive{"/a", "a"}, Receive{"/b", "b"}, Receive{"/c", "c"}, Receive{"/b", "b2"}, Advance{600ms}},
         {"/b"},
         {"/b"},
         0,
         {"/a", "/b"}},
        {"a node cached for a URI never received goes at the next pass",
         Kinds::both,
         "/a",
         {Receive{"/a", "a"}, Cache{"/z", "z"}, Receive{"/b", "b"}, Advance{600ms}},
         {"/b"},
         {"/b"},
         0,
         {"/a", "/b"}},
        {"the pass keeps the path as it is when it runs",
         Kinds::both,
         "/a",
         {Receive{"/a", "a"}, Receive{"/b", "b"}, Advance{300ms}, Receive{"/c", "c"}, Advance{300ms}, UserPath{{"/b"}},
          Advance{300ms}},
         {"/b"},
         {"/b"},
         1,
         {"/a", "/b"}},
        {"a pushed URI equal to a deeper level pops back to its first place",
         Kinds::both,
         "/a",
         {Receive{"/a", "a"}, Receive{"/b", "b"}, Receive{"/c", "c"}, Receive{"/d", "d"}, Receive{"/c", "c2"}},
         {"/b", "/c"},
         {"/b", "/c"},
         0,
         {"/a", "/b", "/c", "/d"}},
        // The stack coordinator's own rules.
        {"first URI roots the stack: no path, no eviction",
         Kinds::stackOnly,
         "",
         {Receive{"/a", "a"}, Advance{5000ms}},
         {},
         {},
         0,
         {"/a"}},
        {"reset unroots; the next URI is the new root",
         Kinds::stackOnly,
         "",
         {Receive{"/a", "a"}, Receive{"/b", "b"}, Reset{}, Receive{"/login", "l"}, Receive{"/home", "h"}},
         {"/home"},
         {"/home"},
         0,
         {"/home", "/login"}},
        {"reset sends no back events for the levels it drops",
         Kinds::stackOnly,
         "",
         {Receive{"/a", "a"}, Receive{"/b", "b"}, Receive{"/c", "c"}, Reset{}},
         {},
         {},
         0,
         {}},
        {"a rooted stack never moves its root: another URI is pushed",
         Kinds::stackOnly,
         "",
         {Receive{"/a", "a"}, Receive{"/login", "l"}},
         {"/login"},
         {"/login"},
         0,
         {"/a", "/login"}},
        // The tab coordinator's own rules.
        {"tab: first URI that is not the tab's url is pushed",
         Kinds::tabOnly,
         "/home",
         {Receive{"/home/item/7", "i"}},
         {"/home/item/7"},
         {"/home/item/7"},
         0,
         {"/home/item/7"}},
        {"tab: back to its url drops the pushed entry after 0.6 s",
         Kinds::tabOnly,
         "/home",
         {Receive{"/home/item/7", "i"}, Receive{"/home", "h"}, Advance{600ms}},
         {},
         {},
         0,
         {"/home"}},
        {"tab: an empty root pushes every URI",
         Kinds::tabOnly,
         "",
         {Receive{"/a", "a"}, Receive{"/b", "b"}, Receive{"/a", "a2"}, Receive{"", "e"}},
         {"/a"},
         {"/a"},
         0,
         {"/a", "/b"}},
    };
    return table;
}

// Everything one run of one row needs, made anew for each kind so that no time, node or count
// carries over. The observer and the back callback refer to this object by address, so it must not
// be copied or moved once they are set.
struct RowRun {
    // Both kinds are driven and checked through this base pointer; only a reset needs the concrete
    // stack type.
    std::shared_ptr<NavigationPathRules> coordinator;
    std::shared_ptr<NavigationCoordinator> stack; // set for the stack kind
    // Time moves only by Advance steps, which lets the rows test 599 ms and 600 ms exactly without
    // waiting.
    std::shared_ptr<ManualClock> clock = std::make_shared<ManualClock>();
    // Raised by the callback that the test hands to the coordinator's make().
    int backEvents = 0;
    int observed = 0;
    std::map<std::string, NodePtr> nodes;

    NodePtr node(const std::string &tag)
    {
        // Looking up a new tag creates an empty pointer, which is filled below and returned for
        // the same tag from then on.
        auto &n = nodes[tag];
        if (!n) {
            // All nodes are built from equal arguments, so "b" and "b2" differ only as objects. A
            // row that expects a refresh for one and a plain repeat for the other therefore tests
            // object identity, not content.
            n = FerroUINode::make(1, "ferro_root_stack", std::nullopt, std::nullopt, GenericProps{}, 0, 0, {});
        }
        return n;
    }

    // Plays the view's part: every change of the path is handed back to the coordinator, whether
    // receive() made it or a UserPath step did. The coordinator has to tell the echo of its own
    // write, which sends no back event, from a user's pop, which does.
    void bind()
    {
        coordinator->path.observe([this](const NavigationPath &p, const Animation &) {
            ++observed;
            coordinator->onPathChange(p);
        });
    }

    void apply(const Step &step)
    {
        if (auto *r = std::get_if<Receive>(&step)) {
            // Both calls look the tag up again and get the same object, so receive() finds the
            // node it is given already cached under that URI.
            coordinator->cache(r->uri, node(r->tag));
            coordinator->receive(r->uri, node(r->tag));
        } else if (auto *c = std::get_if<Cache>(&step)) {
            coordinator->cache(c->uri, node(c->tag));
        } else if (auto *u = std::get_if<UserPath>(&step)) {
            // Written straight to the path, past receive(), so the coordinator learns of it only
            // through the observer set in bind(). Going from {"/b", "/c", "/d"} to {} this way
            // drops 3 - 0 = 3 levels and must raise three back events.
            coordinator->path.set(u->path);
        } else if (auto *a = std::get_if<Advance>(&step)) {
            // Runs the passes that have come due, those due exactly at the new time included: a
            // level popped at 0 ms is still cached at 599 ms and gone at 600 ms.
            clock->advance(a->by);
        } else {
            // A failed ASSERT leaves only apply(), not the test: the test is marked as failed and
            // the row's next step still runs. It also keeps the null stack pointer of a tab run
            // from being used.
            ASSERT_TRUE(stack) << "reset is the stack coordinator's";
            stack->reset();
        }
    }

    std::vector<std::string> keys() const
    {
        std::vector<std::string> out;
        for (const auto &[k, v] : coordinator->rootNodeCache()) {
            out.push_back(k);
        }
        // Sorted so that the comparison does not depend on the order in which the cache yields its
        // entries.
        std::sort(out.begin(), out.end());
        return out;
    }
};

void check(const Row &row, RowRun &run, const char *kind)
{
    // The observer must be in place before the first step, or the first pushes would reach the
    // path without being reported back.
    run.bind();
    for (const Step &s : row.steps) {
        run.apply(s);
    }
    // All rows fail on the same four lines below, so the kind and the row's name are added to each
    // message.
    SCOPED_TRACE(std::string(kind) + ": " + row.name);
    EXPECT_EQ(run.coordinator->path.get(), row.path);
    EXPECT_EQ(run.coordinator->phpSnapshot(), row.snapshot);
    EXPECT_EQ(run.backEvents, row.backEvents);
    EXPECT_EQ(run.keys(), row.cacheKeys);
}

TEST(NavigationPathRules, TableAgainstBothCoordinators)
{
    for (const Row &row : rows()) {
        if (row.kinds != Kinds::tabOnly) {
            RowRun run;
            // The coordinator gets the run's own clock, the one that Advance steps move. The
            // callback holds the run by reference, which is fine as both live to the end of this
            // block.
            run.stack = NavigationCoordinator::make({run.clock, [&run] { ++run.backEvents; }});
            run.coordinator = run.stack;
            check(row, run, "stack");
        }
        if (row.kinds != Kinds::stackOnly) {
            RowRun run;
            // The root is given here and not taken from the first URI. The stack pointer stays
            // null, so a Reset step in such a row fails the test.
            run.coordinator = PerTabNavigationCoordinator::make(row.tabRoot, {run.clock, [&run] { ++run.backEvents; }});
            check(row, run, "tab");
        }
    }
}

TEST(NavigationPathRules, StackRootsOnFirstReceiveAndQueuesNoEviction)
{
    auto clock = std::make_shared<ManualClock>();
    auto c = NavigationCoordinator::make({clock, [] {}});
    EXPECT_FALSE(c->rootUri());
    auto n = FerroUINode::make(1, "ferro_root_stack", std::nullopt, std::nullopt, GenericProps{}, 0, 0, {});
    c->receive("/a", n);
    EXPECT_EQ(c->rootUri(), std::optional<std::string>("/a"));
    // The first URI only becomes the root and pushes nothing, so there is no pass to wait for.
    EXPECT_EQ(clock->pending(), 0u);
    // The root again (a new node): path stays empty, and a pass is queued anyway.
    c->receive("/a", FerroUINode::make(1, "ferro_root_stack", std::nullopt, std::nullopt, GenericProps{}, 0, 0, {}));
    EXPECT_EQ(clock->pending(), 1u);
}

// How often the path is written (and so observed) tells pushes from
// refreshes: a refresh, a repeat of the same node and a pop to an already
// empty path write nothing.
TEST(NavigationPathRules, PathWritesPerPublish)
{
    struct Case {
        std::vector<std::pair<std::string, int>> publishes; // uri, node number
        int writes;
    };
    // The last case traced: "/a" becomes the root without a write, "/b" and "/c" are pushed with
    // one write each, and "/a" pops both levels in a single write, which makes 3. In the second
    // case only the push of "/b" writes; node 3 is first a refresh and then a repeat.
    const std::vector<Case> cases = {
        {{{"/a", 1}, {"/b", 2}}, 1},
        {{{"/a", 1}, {"/b", 2}, {"/b", 3}, {"/b", 3}}, 1},
        {{{"/a", 1}, {"/a", 2}, {"/a", 3}}, 0},
        {{{"/a", 1}, {"/b", 2}, {"/c", 3}, {"/a", 4}}, 3},
    };
    for (const Case &k : cases) {
        auto c = NavigationCoordinator::make({std::make_shared<ManualClock>(), [] {}});
        int writes = 0;
        // The coordinator is captured by reference because the observer is kept by its own path: a
        // copied shared pointer would make the coordinator keep itself alive.
        c->path.observe([&](const NavigationPath &p, const Animation &) {
            ++writes;
            c->onPathChange(p);
        });
        std::map<int, NodePtr> nodes;
        for (auto &[uri, n] : k.publishes) {
            auto &node = nodes[n];
            if (!node) {
                node = FerroUINode::make(1, "x", std::nullopt, std::nullopt, GenericProps{}, 0, 0, {});
            }
            c->receive(uri, node);
        }
        EXPECT_EQ(writes, k.writes) << k.publishes.size() << " publishes";
    }
}

TEST(TabCoordinatorBag, KeepsACoordinatorWhileItsUrlStaysTheSame)
{
    auto clock = std::make_shared<ManualClock>();
    TabCoordinatorBag bag({clock, [] {}});
    auto first = bag.coordinator(2, "/orders");
    EXPECT_EQ(bag.coordinator(2, "/orders"), first);

    auto n = FerroUINode::make(1, "x", std::nullopt, std::nullopt, GenericProps{}, 0, 0, {});
    first->receive("/orders/1", n);
    // A weak pointer shows the release without preventing it. The test's own strong pointer has to
    // go first, or the coordinator would outlive its place in the bag.
    std::weak_ptr<PerTabNavigationCoordinator> old = first;
    first.reset();

    // The same tab index with another url: the bag must make a new coordinator with an empty path
    // and cache, and take over nothing from the old one.
    auto replaced = bag.coordinator(2, "/orders/open");
    EXPECT_TRUE(old.expired()) << "the replaced coordinator is released";
    EXPECT_TRUE(replaced->path.get().empty());
    EXPECT_TRUE(replaced->rootNodeCache().empty());
    clock->advance(1000ms); // the old one's queued pass finds nothing
    EXPECT_TRUE(replaced->rootNodeCache().empty());

    // Two tabs that swap urls both start over; a tab list that shrinks keeps the rest.
    auto a = bag.coordinator(0, "/a");
    auto b = bag.coordinator(1, "/b");
    // The old coordinators are still held by a and b, so a new one cannot be given their address
    // and compare equal by chance.
    EXPECT_NE(bag.coordinator(0, "/b"), a);
    EXPECT_NE(bag.coordinator(1, "/a"), b);
    bag.coordinator(3, "/d");
    // Indexes 0, 1 and 3 from here and index 2 from above; replacing a coordinator adds no entry.
    EXPECT_EQ(bag.size(), 4u);
}

TEST(PerTabNavigationCoordinator, PublishesEveryCacheWrite)
{
    auto clock = std::make_shared<ManualClock>();
    auto c = PerTabNavigationCoordinator::make("/home", {clock, [] {}});
    auto home = FerroUINode::make(1, "x", std::nullopt, std::nullopt, GenericProps{}, 0, 0, {});
    auto item = FerroUINode::make(2, "x", std::nullopt, std::nullopt, GenericProps{}, 0, 0, {});
    int writes = 0;
    c->cacheRevision.observe([&](const std::uint64_t &, const Animation &) { ++writes; });
    c->cache("/home/item", item);   // 1
    c->receive("/home/item", item); // 2 (the store), push
    c->receive("/home/item", item); // 3: the repeat still stores
    c->receive("/home", home);      // 4, pop to the root
    clock->advance(600ms);          // 5: the pushed entry goes (the push's pass and the pop's each run)
    // More than one pass has come due by 600 ms, but only the one that removes "/home/item" counts
    // as a write. A pass that finds nothing to drop must leave the revision alone, or the total
    // would exceed 5.
    EXPECT_EQ(writes, 5);
}

} // namespace
} // namespace ferro
