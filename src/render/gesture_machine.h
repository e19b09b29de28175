// The decisions behind a node's touch handling, without a toolkit: which
// presses are taps, double taps or long presses, when a press starts and
// ends, the press-feedback spring, the gesture area's pan and pinch values
// and the direction of a swipe. Time is whatever clock the owner injects, in
// seconds; the widgets only feed these and act on what they answer.
//
// A cancelled touch (another gesture took it, the grab broke, the window
// lost the focus) ends a press exactly as a release does where a release
// reports an end (press up, feedback, pan, pinch), and recognises nothing.
#pragma once

#include <cmath>
#include <optional>
#include <vector>

namespace ferro {

struct TouchPoint {
    double x = 0;
    double y = 0;
    TouchPoint() = default;
    TouchPoint(double px, double py) : x(px), y(py) {}
};

// ---- tap, double tap, long press -------------------------------------------------

struct TapConfig {
    bool tap = false;
    bool doubleTap = false;
    bool longPress = false;
    double longPressDuration = 0.5; // seconds held
    double tolerance = 10;          // movement that fails a tap or long press
    double doubleTapInterval = 0.4; // from the first release to the second press
};

enum class TapResult { Tap, DoubleTap, LongPress };

// One pointer's presses on one node. With a double tap configured a single
// tap is reported only once the interval has passed without a second press.
// A tap that follows a long press that fired is not reported.
class TapMachine {
public:
    explicit TapMachine(TapConfig config = {}) : config_(config) {}
    void configure(const TapConfig &config);
    const TapConfig &config() const { return config_; }

    std::vector<TapResult> press(TouchPoint at, double now);
    std::vector<TapResult> motion(TouchPoint at, double now);
    std::vector<TapResult> release(TouchPoint at, double now);
    // Forgets the touch in progress and any tap waiting for a second one.
    void cancel();
    // Runs what is due by 'now' (the long press, a single tap's wait).
    std::vector<TapResult> tick(double now);
    // When tick() next has something to do, if ever.
    std::optional<double> deadline() const;

    bool idle() const { return state_ == State::Idle; }

private:
    enum class State { Idle, Down, WaitingSecond, SecondDown };
    bool far(TouchPoint a, TouchPoint b) const { return std::hypot(a.x - b.x, a.y - b.y) > config_.tolerance; }

    TapConfig config_;
    State state_ = State::Idle;
    TouchPoint origin_{};    // where the current press went down
    TouchPoint firstTap_{};  // where the first of a double tap was
    double pressedAt_ = 0;   // when the current press went down
    double releasedAt_ = 0;  // when the first tap ended
    bool moved_ = false;     // the current press moved too far
    bool longFired_ = false; // the current press was a long press
};

// ---- press down and up ---------------------------------------------------------

// Pairs every start of a press with at most one end: begin() is true only
// for the first report of a touch, end() only once after a begin().
class PressPairing {
public:
    bool begin()
    {
        if (pressed_) {
            return false;
        }
        pressed_ = true;
        return true;
    }
    bool end()
    {
        if (!pressed_) {
            return false;
        }
        pressed_ = false;
        return true;
    }
    bool pressed() const { return pressed_; }

private:
    bool pressed_ = false;
};

// ---- press feedback ----------------------------------------------------------------

// A damped spring (response in seconds: the period undamped; damping the
// fraction of critical) from 0 toward a target of 0 or 1; a new target
// mid-flight keeps the current position and velocity.
class PressSpring {
public:
    PressSpring(double response = 0.22, double damping = 0.7) : response_(response), damping_(damping) {}

    void setTarget(double target, double now);
    double target() const { return target_; }
    double value(double now) const;
    double velocity(double now) const;
    // Close enough to rest at the target to stop drawing frames.
    bool settled(double now) const;

private:
    // Offset from the target and its velocity, t seconds after the start.
    void at(double t, double &offset, double &speed) const;

    double response_;
    double damping_;
    double target_ = 0;
    double start_ = 0;
    double offset0_ = 0; // value - target at the start
    double velocity0_ = 0;
};

struct PressLook {
    double scale = 1;
    double opacity = 1;
    double translateY = 0;
    bool operator==(const PressLook &) const = default;
};

// What "press-scale", "press-opacity" and "press-translate-y" ask for.
struct PressFeedbackProps {
    double scale = 0;
    double opacity = 0;
    double translateY = 0;
    bool active() const { return scale > 0 || opacity > 0 || translateY != 0; }
    // The look at 'progress' of the way from rest (0) to pressed (1).
    PressLook look(double progress) const;
};

// ---- gesture area ------------------------------------------------------------------

// The vertical pan: the value written while dragging is where the last drag
// ended plus the translation. An end, or a cancel, takes the stored value
// as the next start, so the next drag does not jump.
class PanTracker {
public:
    void setStart(double start) { start_ = start; }
    double start() const { return start_; }
    double update(double translationY) const { return start_ + translationY; }
    void end(double storedValue) { start_ = storedValue; }

private:
    double start_ = 0;
};

// The pinch: each change scales the current value by the ratio to the last
// magnification, clamped. An end or a cancel starts the next pinch from 1.
class PinchTracker {
public:
    PinchTracker(double minScale = 0, double maxScale = 0) : min_(minScale), max_(maxScale) {}
    void setBounds(double minScale, double maxScale)
    {
        min_ = minScale;
        max_ = maxScale;
    }
    double clamp(double x) const;
    // The new value for a magnification m (relative to the pinch's start);
    // none for a magnification that is not a positive finite number.
    std::optional<double> change(double magnification, double current);
    void end() { last_ = 1; }
    double lastMagnification() const { return last_; }

    // The scale kept when no shared value holds it.
    double localScale = 1;

private:
    double min_;
    double max_;
    double last_ = 1;
};

enum class SwipeDirection { Left, Right, Up, Down };
const char *swipeName(SwipeDirection direction);

// The direction of a swipe from its end velocity (pixels per second): along
// the larger axis, none below 'minSpeed'.
std::optional<SwipeDirection> swipeDirection(double vx, double vy, double minSpeed = 300);

// ---- keyboard dismissal ---------------------------------------------------------------

// Whether the end of a tap ends text editing: not when the tap ended on a
// text field, nor when the field editing now took the focus during this
// very tap.
inline bool dismissesKeyboard(bool releasedOnEditable, bool focusChangedToEditableDuringTap)
{
    return !releasedOnEditable && !focusChangedToEditableDuringTap;
}

} // namespace ferro
