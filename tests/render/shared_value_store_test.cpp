// Shared values and the "__sv:" expressions that bind to them.
#include <gtest/gtest.h>

#include <cmath>
#include <string>
#include <vector>

#include "shared_value_store.h"

namespace ferro {
namespace {

TEST(SharedValueStore, EvaluatesExpressions)
{
    SharedValueStore store;
    store.set(3, 10);
    const struct {
        const char *expression;
        double initial;
        std::optional<double> result;
    } rows[] = {
        {"__sv:3", 0, 10},
        {"__sv:3|mul:2", 0, 20},
        {"__sv:3|add:-4", 0, 6},
        {"__sv:3|clamp:0,5", 0, 5},
        {"__sv:3|interp:0,20:0,1", 0, 0.5},
        {"__sv:3|interp:0,20:0,1|mul:100", 0, 50},
        {"__sv:3|interp:20,40:1,0", 0, 1}, // at or below the lower end
        {"__sv:7|add:1", 1, 2},            // nothing stored: the initial value
        {"__sv:7", 1, 1},
        {"__sv:3|scale:2", 0, 10}, // unknown operation: skipped
        {"__sv:3|mul:x", 0, 10},   // bad number: skipped
        {"__sv:3|mul:2|", 0, 20},  // a trailing "|" changes nothing
        {"__sv:3||mul:2", 0, 20},
        {"__sv:3|mul:2:3", 0, 10},            // wrong number of arguments
        {"__sv:3|interp:0,x,20:0,1", 0, 0.5}, // unconvertible parts dropped first
        {"__sv:3|interp:5,5:1,2", 0, 2},      // equal bounds: above gives d
        {"__sv:3|interp:10,10:1,2", 0, 1},    // equal bounds: at gives c
        {"__sv:3|interp:30,0:1,2", 0, 1},     // reversed: the lower end is tested first
        {"__sv:3|interp:0,20:0", 0, 10},      // a range needs two numbers
        {"__sv:3|clamp:5,0", 0, 5},           // lo > hi: lo
        {"__sv:3|add:1e1", 0, 20},
        {"__sv:3|add:inf", 0, 10}, // not decimal text
        {"__sv:+3", 0, 10},
        {"__sv:x", 0, std::nullopt},
        {"__sv:", 0, std::nullopt},
        {"__sv:|3", 0, std::nullopt},
        {"__sv:+-3", 0, std::nullopt},
        {"__sv:3 ", 0, std::nullopt}, // no spaces anywhere
        {" __sv:3", 0, std::nullopt},
        {"sv:3", 0, std::nullopt},
        {"", 0, std::nullopt},
    };
    for (const auto &r : rows) {
        const std::optional<double> got = store.evaluate(r.expression, r.initial);
        ASSERT_EQ(got.has_value(), r.result.has_value()) << r.expression;
        if (got) {
            EXPECT_DOUBLE_EQ(*got, *r.result) << r.expression;
        }
    }
    // A negative id is an id like any other.
    store.set(-1, 4);
    EXPECT_EQ(store.evaluate("__sv:-1|mul:2"), 8);
    // A NaN value is "at or below" the lower end of an interpolation.
    store.set(5, std::nan(""));
    EXPECT_EQ(store.evaluate("__sv:5|interp:0,1:7,9"), 7);
}

TEST(SharedValueStore, SetAlwaysNotifiesSeedOnlyOnChangeAndOnlyTheId)
{
    SharedValueStore store;
    EXPECT_EQ(store.value(42), 0);
    EXPECT_FALSE(store.has(42));
    int heard = 0;
    int other = 0;
    const auto token = store.observe(42, [&](int64_t id, double v) {
        EXPECT_EQ(id, 42);
        EXPECT_EQ(v, 5);
        ++heard;
    });
    store.observe(43, [&](int64_t, double) { ++other; });

    store.seed(42, 5); // nothing stored: stored and told
    EXPECT_EQ(heard, 1);
    store.seed(42, 5); // the same number: nobody told
    EXPECT_EQ(heard, 1);
    store.set(42, 5); // set tells even when unchanged
    EXPECT_EQ(heard, 2);
    EXPECT_EQ(other, 0);
    store.unobserve(token);
    store.set(42, 5);
    EXPECT_EQ(heard, 2);
    EXPECT_EQ(store.value(42), 5);
    EXPECT_EQ(expressionId("__sv:42|mul:2"), 42);
    EXPECT_EQ(expressionId("42"), std::nullopt);
}

TEST(SharedValueStore, ObserversOfOneIdComeAndGoOnTheirOwn)
{
    SharedValueStore store;
    std::vector<std::string> heard;
    SharedValueStore::Token second = 0;
    // The first observer leaves during the write it hears, and takes the
    // second with it: both heard this write, neither hears the next.
    SharedValueStore::Token first = store.observe(8, [&](int64_t, double) {
        heard.push_back("first");
        store.unobserve(first);
        store.unobserve(second);
    });
    second = store.observe(8, [&](int64_t, double) { heard.push_back("second"); });
    const SharedValueStore::Token third = store.observe(9, [&](int64_t, double) { heard.push_back("third"); });
    store.set(8, 1);
    store.set(8, 2);
    store.unobserve(12345); // never handed out
    store.set(9, 1);
    store.unobserve(third);
    store.set(9, 2);
    EXPECT_EQ(heard, (std::vector<std::string>{"first", "second", "third"}));
}

} // namespace
} // namespace ferro
