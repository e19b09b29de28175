// What a node's animation props ask for, and its motion from tree to tree,
// on a stepped clock.
#include <gtest/gtest.h>

#include <cmath>

#include "node_motion.h"

namespace ferro {
namespace {

// Tests two steps that follow each other. animationSpecFor turns a node's style, its props and the
// stored shared values into a spec, and NodeMotion takes one spec after another and reports the
// values for the current time. The table test covers the first step alone. The fixture tests pass
// specs to a single NodeMotion whose clock reads a plain member, so time moves only when a test
// changes it: apply first, then step the clock, then read the values.
GenericProps props(std::vector<GenericProps::Entry> entries) { return GenericProps(std::move(entries)); }

// The values passed here, 0.25, 0.5 and 1, fit a float exactly, so the tests can compare them with
// doubles without a tolerance.
NodeStyle opacity(float o)
{
    NodeStyle s;
    s.opacity = o;
    return s;
}

TEST(NodeMotion, SpecFromProps)
{
    SharedValueStore store;
    // Rows bound to id 3 compute from this 10: mul:0.05 gives 0.5 and add:1 gives 11. Id 7 stays
    // unset, so its row starts from the literal instead: rotate 5 with mul:2 gives 10.
    store.set(3, 10);
    const struct {
        const char *what;
        std::optional<NodeStyle> style;
        GenericProps props;
        bool passThrough;
        // In order: opacity, translate x, translate y, scale, rotate. Empty braces stand for the
        // values at rest.
        AnimatableSnapshot resolved;
        // True in the rows with a duration, a loop or an opacity binding. Elsewhere the style
        // keeps its opacity and the resolved one stays 1, so the two are not both applied.
        bool ownsOpacity;
    } rows[] = {
        {"nothing", std::nullopt, props({}), true, {}, false},
        {"style opacity alone is the style's", opacity(0.5), props({}), true, {}, false},
        {"a transform", std::nullopt, props({{"translate-x", 10.0f}}), false, {1, 10, 0, 1, 0}, false},
        {"scale 1 and rotate 0 are no transform",
         std::nullopt,
         props({{"scale", 1.0f}, {"rotate", 0.0f}}),
         true,
         {},
         false},
        {"a duration owns the opacity",
         opacity(0.5),
         props({{"animate-duration", 200.0f}}),
         false,
         {0.5, 0, 0, 1, 0},
         true},
        {"a loop owns it too", opacity(0.25), props({{"animate-loop", true}}), false, {0.25, 0, 0, 1, 0}, true},
        {"bound opacity",
         opacity(0.5),
         props({{"opacity_sv", std::string("__sv:3|mul:0.05")}}),
         false,
         {0.5, 0, 0, 1, 0},
         true},
        {"binding wins over the literal",
         std::nullopt,
         props({{"translate-y", 4.0f}, {"translate-y_sv", std::string("__sv:3|add:1")}}),
         false,
         {1, 0, 11, 1, 0},
         false},
        {"no stored value: the literal is the initial",
         std::nullopt,
         props({{"rotate", 5.0f}, {"rotate_sv", std::string("__sv:7|mul:2")}}),
         false,
         {1, 0, 0, 1, 10},
         false},
        {"an expression that is none keeps the literal",
         std::nullopt,
         props({{"scale", 1.5f}, {"scale_sv", std::string("__sv:x")}}),
         false,
         {1, 0, 0, 1.5, 0},
         false},
        {"a bound value at rest still binds",
         std::nullopt,
         props({{"scale_sv", std::string("nonsense")}}),
         false,
         {},
         false},
        {"non-finite literals are rest values", std::nullopt, props({{"translate-x", float(NAN)}}), true, {}, false},
    };
    for (const auto &r : rows) {
        const AnimationSpec spec = animationSpecFor(r.style, r.props, store);
        EXPECT_EQ(spec.passThrough, r.passThrough) << r.what;
        EXPECT_EQ(spec.resolved, r.resolved) << r.what;
        EXPECT_EQ(spec.ownsOpacity, r.ownsOpacity) << r.what;
    }

    // The props count in milliseconds and the timing in seconds, so 250 becomes 0.25. The easing
    // "bounce" comes out as ease-in-out.
    const AnimationSpec timed = animationSpecFor(
        std::nullopt,
        props({{"animate-duration", 250.0f}, {"animate-easing", std::string("bounce")}, {"animate-delay", 100.0f}}),
        store);
    EXPECT_EQ(timed.timing.curve, Curve::EaseInOut);
    EXPECT_DOUBLE_EQ(timed.timing.duration, 0.25);
    EXPECT_DOUBLE_EQ(timed.timing.delay, 0.1);
    const AnimationSpec looped = animationSpecFor(
        std::nullopt, props({{"animate-loop", true}, {"animate-easing", std::string("spring")}}), store);
    EXPECT_EQ(looped.timing.curve, Curve::Spring);
    EXPECT_DOUBLE_EQ(looped.timing.duration, 0.6); // a loop without a duration
    const AnimationSpec bound = animationSpecFor(
        std::nullopt, props({{"scale_sv", std::string("__sv:9")}, {"opacity_sv", std::string("__sv:-2|mul:2")}}),
        store);
    // An id is recorded even though nothing is stored under it. Negative ids are valid, so an
    // unbound channel holds nullopt and not a special number.
    EXPECT_EQ(bound.boundIds[std::size_t(Channel::Scale)], 9);
    EXPECT_EQ(bound.boundIds[std::size_t(Channel::Opacity)], -2);
    EXPECT_EQ(bound.boundIds[std::size_t(Channel::Rotate)], std::nullopt);
}

class MotionTest : public ::testing::Test {
protected:
    // Bindings are resolved against the store during this call, so a test has to store a value
    // before it builds the spec.
    AnimationSpec spec(std::vector<GenericProps::Entry> entries, std::optional<NodeStyle> style = std::nullopt)
    {
        return animationSpecFor(style, props(std::move(entries)), store);
    }
    // In seconds. Declared ahead of motion, whose clock reads it through this, so it is
    // initialised before motion is constructed.
    double now = 100;
    SharedValueStore store;
    NodeMotion motion{[this] { return now; }};
};

TEST_F(MotionTest, FirstAppearanceShowsLaterChangesAnimate)
{
    // The first spec has nothing to animate from, so its values show at once despite the duration.
    motion.apply(spec({{"animate-duration", 300.0f}, {"translate-x", 0.0f}}), false);
    EXPECT_FALSE(motion.running());
    motion.apply(spec({{"animate-duration", 300.0f}, {"translate-x", 100.0f}}), false);
    EXPECT_EQ(motion.values().translateX, 0);
    now += 0.15;
    EXPECT_NEAR(motion.values().translateX, 50, 1e-6); // ease-in-out half way
    now += 0.15;
    // The end of a run must be the target exactly; only values on the way get a tolerance.
    EXPECT_EQ(motion.values().translateX, 100);
    EXPECT_FALSE(motion.running());

    // Without a duration a change lands at once.
    motion.apply(spec({{"translate-x", 10.0f}}), false);
    EXPECT_EQ(motion.values().translateX, 10);
    EXPECT_FALSE(motion.running());
}

TEST_F(MotionTest, LoopStartsFromRestAndRunsBackAndForth)
{
    motion.apply(spec({{"animate-loop", true}, {"scale", 1.2f}}), false);
    // Without a duration one leg takes 0.6 s. At 0.3 the scale is half way from 1 to 1.2, at 0.6
    // it turns, and at 1.2 it is back at rest.
    const struct {
        double at, scale;
    } rows[] = {{0, 1}, {0.3, 1.1}, {0.6, 1.2}, {0.9, 1.1}, {1.2, 1}, {1.5, 1.1}};
    const double start = now;
    for (const auto &r : rows) {
        // Set from the start time and not added up, so rounding errors do not pile up over the
        // rows.
        now = start + r.at;
        EXPECT_NEAR(motion.values().scale, r.scale, 1e-4) << "at " << r.at;
    }
}

TEST_F(MotionTest, LoopStartsWhenTurnedOnLater)
{
    // A node that showed first and is told to loop afterwards.
    motion.apply(spec({{"translate-x", 20.0f}}), false);
    EXPECT_EQ(motion.values().translateX, 20);
    const auto looping = spec({{"translate-x", 20.0f},
                               {"animate-loop", true},
                               {"animate-duration", 1000.0f},
                               {"animate-easing", std::string("linear")}});
    // Turning the loop on moves the node from 20 back to the rest value 0, although the target
    // itself has not changed.
    motion.apply(looping, false);
    EXPECT_TRUE(motion.looping());
    const double start = now;
    const struct {
        double at, x;
    } rows[] = {{0, 0}, {0.5, 10}, {1, 20}, {1.5, 10}, {2, 0}};
    for (const auto &r : rows) {
        now = start + r.at;
        EXPECT_NEAR(motion.values().translateX, r.x, 1e-9) << "at " << r.at;
    }
    // Off: back to the resolved value (no duration: at once) ...
    motion.apply(spec({{"translate-x", 20.0f}}), false);
    EXPECT_FALSE(motion.looping());
    EXPECT_EQ(motion.values().translateX, 20);
    // ... and on again: a new loop from rest.
    now += 10;
    motion.apply(looping, false);
    EXPECT_EQ(motion.values().translateX, 0);
    now += 0.25;
    // A quarter of a one-second linear leg towards 20.
    EXPECT_NEAR(motion.values().translateX, 5, 1e-9);
    // A republish that keeps the loop keeps its phase.
    motion.apply(looping, false);
    // A restarted loop would read 0 here.
    EXPECT_NEAR(motion.values().translateX, 5, 1e-9);
}

TEST_F(MotionTest, BoundValuesApplyBeforeTheLoopStartsAndFollowWrites)
{
    // Stored before the spec is built, which resolves translate-y to 30.
    store.set(4, 30);
    const auto s = spec({{"animate-loop", true},
                         {"animate-easing", std::string("linear")},
                         {"translate-x", 40.0f},
                         {"translate-y_sv", std::string("__sv:4")}});
    motion.apply(s, false);
    EXPECT_EQ(motion.values().translateY, 30); // bound: at once
    EXPECT_EQ(motion.values().translateX, 0);  // unbound: from rest
    now += 0.3;
    // Half of the default 0.6 s leg, linear: 20 of 40.
    EXPECT_NEAR(motion.values().translateX, 20, 1e-9);
}

TEST_F(MotionTest, ReducedMotionLandsAtOnce)
{
    motion.apply(spec({{"animate-duration", 500.0f}, {"translate-y", 0.0f}}), true);
    // The first call set 0, so this is a real change. Without the reduced motion flag it would
    // still read 0 at this moment and run for half a second.
    motion.apply(spec({{"animate-duration", 500.0f}, {"translate-y", 80.0f}}), true);
    EXPECT_EQ(motion.values().translateY, 80);
    EXPECT_FALSE(motion.running());
    motion.apply(spec({{"animate-loop", true}, {"scale", 2.0f}}), true);
    EXPECT_EQ(motion.values().scale, 2); // a loop stands at its far end
    EXPECT_FALSE(motion.running());
}

TEST_F(MotionTest, OpacityHandedOverAndAnimated)
{
    motion.apply(spec({{"animate-duration", 200.0f}}, opacity(0.5)), false);
    EXPECT_EQ(motion.values().opacity, 0.5);
    motion.apply(spec({{"animate-duration", 200.0f}}, opacity(1)), false);
    now += 0.1;
    // Half way through 200 ms, between 0.5 and 1.
    EXPECT_NEAR(motion.values().opacity, 0.75, 1e-6);
    // Back to the style: this modifier applies 1 at once.
    motion.apply(spec({{"translate-x", 1.0f}}, opacity(0.5)), false);
    // The run stood at 0.75; a spec without a duration ends it there and then. The style's 0.5
    // does not show up in these values.
    EXPECT_EQ(motion.values().opacity, 1);
    // Pass-through: nothing of ours left.
    motion.apply(spec({}), false);
    EXPECT_TRUE(motion.passThrough());
    // The translate-x of 1 from the spec before must be gone as well.
    EXPECT_EQ(motion.values(), kRestValues);
}

} // namespace
} // namespace ferro
