// The animator on a stepped clock: curve values at fixed times, springs
// that keep their velocity when retargeted, delay, loops.
#include <gtest/gtest.h>

#include <cmath>

#include "animator.h"

namespace ferro {
namespace {

TEST(Animator, CurvesAtFixedTimes)
{
    // Reference values of the cubic beziers, of a critically damped spring
    // of response 1 and of the slides' and fades' polynomial eases, worked
    // out independently.
    const struct {
        Curve curve;
        double t, progress;
    } rows[] = {
        {Curve::Linear, 0, 0},
        {Curve::Linear, 0.25, 0.25},
        {Curve::Linear, 1, 1},
        {Curve::EaseIn, 0.25, 0.0935},
        {Curve::EaseIn, 0.5, 0.3154},
        {Curve::EaseIn, 0.75, 0.6219},
        {Curve::EaseOut, 0.25, 0.3781},
        {Curve::EaseOut, 0.5, 0.6846},
        {Curve::EaseOut, 0.75, 0.9065},
        {Curve::EaseInOut, 0, 0},
        {Curve::EaseInOut, 0.25, 0.1292},
        {Curve::EaseInOut, 0.5, 0.5},
        {Curve::EaseInOut, 0.75, 0.8708},
        {Curve::EaseInOut, 1, 1},
        {Curve::Spring, 0.25, 0.4656},
        {Curve::Spring, 0.5, 0.8210},
        {Curve::Spring, 1, 0.9864},
        {Curve::CubicOut, 0.25, 0.578125},
        {Curve::CubicOut, 0.5, 0.875},
        {Curve::QuadOut, 0.25, 0.4375},
        {Curve::QuadOut, 0.5, 0.75},
        {Curve::QuadInOut, 0.25, 0.125},
        {Curve::QuadInOut, 0.5, 0.5},
        {Curve::QuadInOut, 0.75, 0.875},
        {Curve::EaseIn, 2, 1}, // past the end
        {Curve::EaseOut, -1, 0},
        {Curve::CubicOut, 1.5, 1},
        {Curve::QuadInOut, -0.5, 0},
    };
    for (const auto &r : rows) {
        EXPECT_NEAR(curveProgress(r.curve, r.t), r.progress, 5e-4) << int(r.curve) << " at " << r.t;
    }
    // A tween runs between its ends along the curve and stays at them.
    EXPECT_DOUBLE_EQ(tween(10, 20, 0.5, Curve::CubicOut), 18.75);
    EXPECT_DOUBLE_EQ(tween(1, 0, 2, Curve::QuadOut), 0);
    EXPECT_DOUBLE_EQ(tween(1, 0, std::nan(""), Curve::QuadOut), 0); // not a number counts as the end
    const struct {
        const char *name;
        Curve curve;
    } names[] = {{"linear", Curve::Linear},    {"ease-in", Curve::EaseIn},
                 {"ease-out", Curve::EaseOut}, {"ease-in-out", Curve::EaseInOut},
                 {"spring", Curve::Spring},    {"bounce", Curve::EaseInOut},
                 {"", Curve::EaseInOut},       {"Linear", Curve::EaseInOut}};
    for (const auto &n : names) {
        EXPECT_EQ(curveNamed(n.name), n.curve) << n.name;
    }
}

TEST(Animator, ValuesOverTimeWithDelay)
{
    const struct {
        Curve curve;
        double duration, delay, at, value;
        bool running;
    } rows[] = {
        {Curve::Linear, 1, 0, 0, 0, true},          {Curve::Linear, 1, 0, 0.5, 50, true},
        {Curve::Linear, 1, 0, 1, 100, false},       {Curve::Linear, 1, 0, 5, 100, false},
        {Curve::EaseInOut, 0.3, 0, 0.15, 50, true}, {Curve::EaseInOut, 0.3, 0, 0.075, 12.92, true},
        {Curve::Linear, 1, 0.25, 0.2, 0, true}, // still waiting
        {Curve::Linear, 1, 0.25, 0.75, 50, true},   {Curve::Linear, 1, 0.25, 1.25, 100, false},
        {Curve::Spring, 1, 0, 1, 98.64, true},      {Curve::Spring, 1, 0, 3, 100, false}, // settled
    };
    for (const auto &r : rows) {
        AnimatedValue v(0);
        v.animateTo(100, Timing{r.curve, r.duration, r.delay}, 0);
        EXPECT_NEAR(v.value(r.at), r.value, 0.05) << int(r.curve) << " delay " << r.delay << " at " << r.at;
        EXPECT_EQ(v.running(r.at), r.running) << int(r.curve) << " at " << r.at;
    }
    // No duration: there at once.
    AnimatedValue still(3);
    still.animateTo(7, Timing{Curve::Linear, 0, 0}, 0);
    EXPECT_EQ(still.value(0), 7);
    EXPECT_FALSE(still.running(0));
}

TEST(Animator, SpringRetargetKeepsValueAndVelocity)
{
    AnimatedValue v(0);
    const Timing spring{Curve::Spring, 0.5, 0, 1};
    v.animateTo(100, spring, 0);
    const double at = 0.1;
    const double value = v.value(at), velocity = v.velocity(at);
    ASSERT_GT(velocity, 100); // well under way
    v.animateTo(-50, spring, at);
    EXPECT_NEAR(v.value(at), value, 1e-9);
    EXPECT_NEAR(v.velocity(at), velocity, 1e-6);
    // Still moving up for a moment, then heading for the new target.
    EXPECT_GT(v.value(at + 0.01), value);
    EXPECT_NEAR(v.value(at + 5), -50, 1e-9);

    // An underdamped spring overshoots and still settles.
    AnimatedValue bouncy(0);
    bouncy.animateTo(1, Timing{Curve::Spring, 0.22, 0, 0.7}, 0);
    double peak = 0;
    for (double t = 0; t < 0.5; t += 0.005) {
        peak = std::max(peak, bouncy.value(t));
    }
    EXPECT_GT(peak, 1.01);
    EXPECT_EQ(bouncy.value(3), 1);

    // A curve retargeted mid-way starts again from where it is.
    AnimatedValue curve(0);
    curve.animateTo(100, Timing{Curve::Linear, 1, 0}, 0);
    curve.animateTo(0, Timing{Curve::Linear, 1, 0}, 0.5);
    EXPECT_NEAR(curve.value(0.5), 50, 1e-9);
    EXPECT_NEAR(curve.value(1.0), 25, 1e-9);
}

TEST(Animator, LoopRunsBackAndForthWithTheDelayOnceAtTheStart)
{
    AnimatedValue v(0);
    v.loop(0, 10, Timing{Curve::Linear, 1, 0.5}, 0);
    const struct {
        double at, value;
    } rows[] = {{0.25, 0}, {0.5, 0}, {1.0, 5}, {1.5, 10}, {2.0, 5}, {2.5, 0}, {3.0, 5}, {3.5, 10}, {100.5, 0}};
    for (const auto &r : rows) {
        EXPECT_NEAR(v.value(r.at), r.value, 1e-9) << "at " << r.at;
    }
    EXPECT_TRUE(v.running(1000));
    // New ends keep the phase.
    v.retargetLoop(0, 20);
    EXPECT_NEAR(v.value(1.0), 10, 1e-9);
    // An ease-in loop plays backwards on the way back: the ends meet.
    AnimatedValue eased(0);
    eased.loop(0, 1, Timing{Curve::EaseIn, 1, 0}, 0);
    EXPECT_NEAR(eased.value(0.999), eased.value(1.001), 1e-2);
    EXPECT_NEAR(eased.value(1.25), curveProgress(Curve::EaseIn, 0.75), 1e-9);
    // A loop with nowhere to go is not running.
    AnimatedValue flat(1);
    flat.loop(1, 1, Timing{Curve::Linear, 1, 0}, 0);
    EXPECT_FALSE(flat.running(0.5));
}

TEST(Animator, NonFiniteNumbersNeverComeOut)
{
    AnimatedValue v(0);
    v.animateTo(std::nan(""), Timing{Curve::Linear, 1, 0}, 0);
    EXPECT_EQ(v.value(0.5), 0);
    v.animateTo(10, Timing{Curve::Linear, INFINITY, std::nan("")}, 0);
    EXPECT_EQ(v.value(0.5), 10);
    v.loop(0, INFINITY, Timing{Curve::Linear, 1, 0}, 0);
    EXPECT_TRUE(std::isfinite(v.value(0.5)));
}

} // namespace
} // namespace ferro
