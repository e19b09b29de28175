// The touch decisions without a display: taps against long presses and
// double taps on an injected clock, press pairing, the feedback spring, the
// gesture area's pan and pinch values and swipe directions.
#include <gtest/gtest.h>

#include <cmath>
#include <sstream>
#include <string>

#include "gesture_machine.h"

namespace ferro {
namespace {

// Feeds made-up points and times to the gesture classes and compares the results, so no test waits
// on a real clock. Tap cases are short scripts: run passes each step to a TapMachine and writes
// every result as a word from this function with the step's number, which lets one string check
// both what was sent and when. The press spring is compared with a numerical integration of its
// equation. The pan and pinch trackers keep state between calls, so the order of lines in their
// tests is part of what is checked.
const char *name(TapResult r)
{
    switch (r) {
    case TapResult::Tap:
        return "tap";
    case TapResult::DoubleTap:
        return "double";
    case TapResult::LongPress:
        return "long";
    }
    return "?";
}

// Runs a script of steps ("p X Y T" press, "m X Y T" motion, "r X Y T"
// release, "t T" tick, "c" cancel) and lists what came out, each with the
// number of the step that gave it.
std::string run(TapMachine &m, const std::string &script)
{
    // Words are split at any whitespace, so the double spaces in the scripts only set the steps
    // apart for the reader.
    std::istringstream in(script);
    std::string out;
    std::string op;
    int step = 0;
    while (in >> op) {
        // Steps that send nothing count too: in "p 5 5 0  r 5 5 0.1  t 9" the release is step 2,
        // hence "tap@2".
        ++step;
        std::vector<TapResult> got;
        double x = 0, y = 0, t = 0;
        if (op == "p" || op == "m" || op == "r") {
            in >> x >> y >> t;
            got = op == "p" ? m.press({x, y}, t) : op == "m" ? m.motion({x, y}, t) : m.release({x, y}, t);
        } else if (op == "t") {
            in >> t;
            got = m.tick(t);
        } else if (op == "c") {
            // A cancel returns no results, so a tap wrongly kept alive would only show up at a
            // later step. That is why those scripts go on with a release or a tick.
            m.cancel();
        }
        for (TapResult r : got) {
            out += (out.empty() ? "" : " ") + std::string(name(r)) + "@" + std::to_string(step);
        }
    }
    return out;
}

TEST(TapMachine, TellsTapsDoubleTapsAndLongPressesApart)
{
    // Fields not named keep their defaults, so these cases also pin the default tolerance,
    // long-press time and double-tap interval.
    const TapConfig tap{.tap = true};
    const TapConfig dbl{.doubleTap = true};
    const TapConfig both{.tap = true, .doubleTap = true};
    const TapConfig hold{.longPress = true};
    const TapConfig tapHold{.tap = true, .longPress = true};
    const TapConfig all{.tap = true, .doubleTap = true, .longPress = true};
    // With a double tap enabled, a single tap is held back. Released at 0.1, it is still waiting
    // at 0.45 and sent at 0.5. A late or distant second press sends it at once, even without a
    // tick: with presses at 0 and 0.6 the first tap comes out at step 3, and the second waits for
    // the tick at step 5. A nearby second press that turns into a drag sends it only on release.
    const struct {
        const char *what;
        TapConfig config;
        const char *script;
        const char *expected;
    } cases[] = {
        {"a quick tap", tap, "p 5 5 0  r 5 5 0.1  t 9", "tap@2"},
        {"a tap within the tolerance", tap, "p 5 5 0  m 14 5 0.05  r 14 5 0.1", "tap@3"},
        {"moved past 10 px: no tap", tap, "p 5 5 0  m 16 5 0.05  r 5 5 0.1", ""},
        {"moved away and back still fails", tap, "p 0 0 0  m 0 30 0.05  m 0 0 0.08  r 0 0 0.1", ""},
        {"a held tap without a long press is a tap", tap, "p 0 0 0  r 0 0 3", "tap@2"},
        {"double tap only: a single tap sends nothing", dbl, "p 0 0 0  r 0 0 0.1  t 5", ""},
        {"double tap only: two taps", dbl, "p 0 0 0  r 0 0 0.1  p 1 1 0.3  r 1 1 0.35", "double@4"},
        {"both: a double tap reports only the double", both, "p 0 0 0  r 0 0 0.1  p 0 0 0.2  r 0 0 0.3  t 9",
         "double@4"},
        {"both: the single tap waits out the interval", both, "p 0 0 0  r 0 0 0.1  t 0.45  t 0.5", "tap@4"},
        {"both: too slow for a double is two taps", both, "p 0 0 0  r 0 0 0.1  p 0 0 0.6  r 0 0 0.7  t 2",
         "tap@3 tap@5"},
        {"both: a second press far away ends the first tap", both, "p 0 0 0  r 0 0 0.1  p 50 0 0.2  r 50 0 0.3  t 2",
         "tap@3 tap@5"},
        {"both: a dragged second press leaves the first a tap", both,
         "p 0 0 0  r 0 0 0.1  p 0 0 0.2  m 0 40 0.25  r 0 40 0.3", "tap@5"},
        {"long press at 0.5 s, not before", hold, "p 0 0 0  t 0.49  t 0.5  r 0 0 0.9", "long@3"},
        {"long press: moving 11 px first sends nothing", hold, "p 0 0 0  m 11 0 0.2  t 0.6  r 0 0 0.7", ""},
        {"long press: a release at 0.3 s is none", hold, "p 0 0 0  r 0 0 0.3  t 1", ""},
        {"long press: a motion after it fired changes nothing", hold, "p 0 0 0  t 0.6  m 40 0 0.7  r 40 0 0.8",
         "long@2"},
        {"the tap after a long press that fired is not sent", tapHold, "p 0 0 0  t 0.5  r 0 0 0.8", "long@2"},
        {"a release past 0.5 s without a tick still is a long press", tapHold, "p 0 0 0  r 0 0 0.8", "long@2"},
        {"tap and long press: a quick tap", tapHold, "p 0 0 0  r 0 0 0.2  t 1", "tap@2"},
        {"all: the first press held long", all, "p 0 0 0  t 0.5  r 0 0 0.7  t 3", "long@2"},
        {"a cancel sends nothing, and the release after it neither", tapHold, "p 0 0 0  c  r 0 0 0.1  t 2", ""},
        {"a cancel forgets a tap waiting for its second", both, "p 0 0 0  r 0 0 0.1  c  t 2", ""},
        {"after a cancel the next tap counts", tap, "p 0 0 0  c  p 0 0 1  r 0 0 1.1", "tap@4"},
    };
    for (const auto &c : cases) {
        // A new machine for each row, so a tap still waiting in one case cannot leak into the
        // next.
        TapMachine m(c.config);
        EXPECT_EQ(run(m, c.script), c.expected) << c.what;
    }
}

TEST(TapMachine, DeadlinesAreWhatTheTimerMustWaitFor)
{
    TapMachine m(TapConfig{.tap = true, .doubleTap = true, .longPress = true, .doubleTapInterval = 0.25});
    EXPECT_EQ(m.deadline(), std::nullopt);
    m.press({0, 0}, 10);
    // The press at 10 waits for the default long-press time of 0.5. After the release at 10.1 the
    // wait is for the double-tap interval instead: 10.1 + 0.25 = 10.35.
    EXPECT_EQ(m.deadline(), 10.5);
    m.release({0, 0}, 10.1);
    EXPECT_EQ(m.deadline(), 10.35);
    EXPECT_TRUE(m.tick(10.34).empty());
    // The deadline itself counts as reached; a timer that fires exactly on time must not need a
    // second tick.
    EXPECT_EQ(m.tick(10.35), std::vector<TapResult>{TapResult::Tap});
    EXPECT_EQ(m.deadline(), std::nullopt);
    EXPECT_TRUE(m.idle());
    // Moved too far: nothing left to wait for.
    m.press({0, 0}, 20);
    m.motion({0, 20}, 20.1);
    // The finger is still down, but 20 px of movement has ruled out both the tap and the long
    // press.
    EXPECT_EQ(m.deadline(), std::nullopt);
}

TEST(PressPairing, EveryEndFollowsOneStart)
{
    PressPairing p;
    std::string out;
    // Both cases of a letter do the same thing; capitals mark the calls that should be sent. The
    // string e B b E e B E therefore gives 0 1 0 1 0 1 1.
    for (char op : std::string("eBbEeBE")) {
        const bool sent = (op == 'b' || op == 'B') ? p.begin() : p.end();
        out += sent ? '1' : '0';
    }
    // An end without a start, a second start and a second end send nothing.
    EXPECT_EQ(out, "0101011");
}

// x'' = -w^2 x - 2 z w x', stepped finely: what the closed forms must match.
double integrate(double response, double damping, double x, double v, double t)
{
    // The response is the period of the undamped spring in seconds, so 0.22 gives w of about 28.6.
    // Here x is the distance from the target, not the position.
    const double w = 2 * M_PI / response;
    const int steps = 200000;
    const double dt = t / steps;
    for (int i = 0; i < steps; ++i) {
        // The velocity is updated first and the position then uses the new value, which keeps an
        // oscillation from growing through step error. For t = 0.2 a step is one microsecond, far
        // finer than the 2e-3 tolerance needs.
        v += (-w * w * x - 2 * damping * w * v) * dt;
        x += v * dt;
    }
    return x;
}

TEST(PressSpring, FollowsTheDampedSpringAndKeepsItsVelocityWhenRetargeted)
{
    // Below, at and above critical damping the equation has three different solutions, so each
    // needs its own check.
    for (double damping : {0.7, 1.0, 1.6}) {
        SCOPED_TRACE(damping);
        PressSpring s(0.22, damping);
        EXPECT_EQ(s.value(0), 0);
        s.setTarget(1, 0);
        EXPECT_NEAR(s.value(0), 0, 1e-12);
        EXPECT_NEAR(s.velocity(0), 0, 1e-12);
        for (double t : {0.02, 0.05, 0.1, 0.2}) {
            // Going from 0 to a target of 1 starts at a distance of -1; adding 1 turns the
            // integrated distance back into a position.
            EXPECT_NEAR(s.value(t), 1 + integrate(0.22, damping, -1, 0, t), 2e-3) << t;
        }
        // Released mid-flight: from where it is, with the speed it has.
        const double x = s.value(0.05), v = s.velocity(0.05);
        EXPECT_GT(v, 0);
        // Retargeting starts a new motion at time 0.05 that takes over position and speed. Without
        // the speed, a quick release would make the view stop dead before it turns back.
        s.setTarget(0, 0.05);
        EXPECT_NEAR(s.value(0.05), x, 1e-12);
        EXPECT_NEAR(s.velocity(0.05), v, 1e-9);
        // Time 0.1 is 0.05 after the new start, and with the target at 0 the distance equals the
        // position, so nothing is added.
        EXPECT_NEAR(s.value(0.1), integrate(0.22, damping, x, v, 0.05), 2e-3);
        EXPECT_FALSE(s.settled(0.06));
        EXPECT_TRUE(s.settled(2));
        EXPECT_NEAR(s.value(2), 0, 1e-3);
    }
    // Underdamped, it overshoots a little before settling.
    PressSpring s;
    s.setTarget(1, 0);
    double peak = 0;
    // Samples every 5 ms; the highest sample must pass the target by more than 1 percent but less
    // than 20.
    for (double t = 0; t < 0.5; t += 0.005) {
        peak = std::max(peak, s.value(t));
    }
    EXPECT_GT(peak, 1.01);
    EXPECT_LT(peak, 1.2);
}

TEST(PressFeedback, LooksFollowTheThreeProperties)
{
    // Zero means not set, which leaves scale and opacity at 1 and not at 0. Negative values are
    // ignored for those two, but a negative translateY is a real offset.
    const struct {
        PressFeedbackProps props;
        bool active;
        PressLook pressed;
    } cases[] = {
        {{0, 0, 0}, false, {1, 1, 0}},        {{0.96, 0, 0}, true, {0.96, 1, 0}}, {{0, 0.5, 0}, true, {1, 0.5, 0}},
        {{0, 0, -2}, true, {1, 1, -2}},       {{-0.5, -1, 0}, false, {1, 1, 0}}, // zero or negative: ignored
        {{0.9, 0.8, 3}, true, {0.9, 0.8, 3}},
    };
    for (const auto &c : cases) {
        EXPECT_EQ(c.props.active(), c.active) << c.props.scale << " " << c.props.opacity << " " << c.props.translateY;
        EXPECT_EQ(c.props.look(1), c.pressed);
        EXPECT_EQ(c.props.look(0), (PressLook{1, 1, 0}));
    }
    // Halfway, and the spring's overshoot never pushes opacity past 0..1.
    const PressFeedbackProps p{0.5, 0.5, 10};
    // Each property moves from neutral by the progress: 1 + (0.5 - 1) * 0.5 = 0.75, and 10 * 0.5 =
    // 5.
    EXPECT_EQ(p.look(0.5), (PressLook{0.75, 0.75, 5}));
    EXPECT_EQ(p.look(-0.5).opacity, 1);
    // At progress 1.5 the formula gives 1 + (0.2 - 1) * 1.5 = -0.2, which is held at 0.
    EXPECT_EQ((PressFeedbackProps{0, 0.2, 0}.look(1.5).opacity), 0);
}

TEST(PanTracker, EachDragStartsWhereTheValueIs)
{
    PanTracker pan;
    pan.setStart(100);
    EXPECT_EQ(pan.update(10), 110);
    EXPECT_EQ(pan.update(30), 130); // the translation since the drag began
    // Ending stores the value reached as the base of the next drag, so -50 then gives 130 - 50 =
    // 80.
    pan.end(130);
    EXPECT_EQ(pan.update(-50), 80);
    // A cancelled drag ends the same way: the next one does not jump back.
    pan.end(80);
    EXPECT_EQ(pan.update(25), 105);
    pan.end(105); // cancelled at +25
    EXPECT_EQ(pan.update(10), 115);
}

TEST(PinchTracker, ScalesByTheRatioClampedAndRestartsAfterAnEnd)
{
    PinchTracker p(0.5, 3);
    // The first argument is the magnification since the pinch began, the second the current value.
    // The value is multiplied by the ratio to the last magnification: 4 after 2 doubles 2 to 4,
    // which is then held at 3.
    EXPECT_EQ(p.change(2, 1), 2);
    EXPECT_EQ(p.change(4, 2), 3); // x2 again, held at the maximum
    EXPECT_EQ(p.lastMagnification(), 4);
    EXPECT_EQ(p.change(0, 3), std::nullopt);
    EXPECT_EQ(p.change(-1, 3), std::nullopt);
    EXPECT_EQ(p.change(NAN, 3), std::nullopt);
    EXPECT_EQ(p.change(INFINITY, 3), std::nullopt);
    EXPECT_EQ(p.lastMagnification(), 4); // a broken report changes nothing
    // Ending sets the last magnification back to 1. Otherwise the next pinch would be divided by
    // the 4 left from this one; now 3 * 0.1 = 0.3 is raised to 0.5.
    p.end();
    EXPECT_EQ(p.change(0.1, 3), 0.5); // from 1 again: x0.1, held at the minimum
    // A bound of zero or less means there is none on that side, so a minimum can apply without a
    // maximum and the other way round.
    const struct {
        double min, max, x, clamped;
    } bounds[] = {
        {0, 0, 100, 100}, {0, 0, 0.001, 0.001}, {-1, -2, 7, 7}, {0.5, 0, 0.2, 0.5}, {0, 2, 5, 2}, {1, 2, 1.5, 1.5},
    };
    for (const auto &b : bounds) {
        EXPECT_EQ((PinchTracker(b.min, b.max).clamp(b.x)), b.clamped) << b.min << " " << b.max << " " << b.x;
    }
}

TEST(Swipe, DirectionFromTheLargerAxisAboveTheSpeed)
{
    // Negative vx is left and negative vy is up. Equal speeds count as horizontal, 200 is too slow
    // while 500 is enough, and a NaN on one axis gives no swipe even when the other axis is fast.
    const struct {
        double vx, vy;
        std::optional<SwipeDirection> d;
    } cases[] = {
        {-800, 100, SwipeDirection::Left}, {800, -100, SwipeDirection::Right}, {100, -900, SwipeDirection::Up},
        {-100, 900, SwipeDirection::Down}, {200, 100, std::nullopt},           {0, 0, std::nullopt},
        {NAN, 900, std::nullopt},          {500, 500, SwipeDirection::Right},
    };
    for (const auto &c : cases) {
        EXPECT_EQ(swipeDirection(c.vx, c.vy), c.d) << c.vx << " " << c.vy;
    }
    EXPECT_STREQ(swipeName(SwipeDirection::Left), "left");
    EXPECT_STREQ(swipeName(SwipeDirection::Down), "down");
}

} // namespace
} // namespace ferro
