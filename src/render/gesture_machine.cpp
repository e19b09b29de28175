/*
 * Holds the gesture logic without GTK or a clock of its own: callers pass in positions, velocities
 * and the current time. TapMachine turns press, motion, release and tick calls into tap, double
 * tap and long press results, and its deadline says when the next tick matters. PressSpring
 * follows a changing target, and look maps a progress value to scale, opacity and shift. The rest
 * turns pinch magnification into a bounded scale and swipe velocity into a direction.
 */
#include "gesture_machine.h"

#include <algorithm>

#include "easing.h"

namespace ferro {

// ---- tap, double tap, long press -------------------------------------------------

void TapMachine::configure(const TapConfig &config)
{
    config_ = config;
    if (!config_.doubleTap && state_ == State::WaitingSecond) {
        state_ = State::Idle; // nothing left to wait for
    }
}

std::vector<TapResult> TapMachine::press(TouchPoint at, double now)
{
    // Overdue results come first: with an interval of 0.3, a release at 1.0 and a press at 1.4,
    // the wait ends as a tap and this press starts afresh instead of making a double tap.
    std::vector<TapResult> out = tick(now);
    if (state_ == State::WaitingSecond && !far(at, firstTap_)) {
        state_ = State::SecondDown;
    } else {
        if (state_ == State::WaitingSecond && config_.tap) {
            out.push_back(TapResult::Tap); // a second press elsewhere: the first was a tap
        }
        state_ = State::Down;
    }
    origin_ = at;
    pressedAt_ = now;
    moved_ = false;
    longFired_ = false;
    return out;
}

std::vector<TapResult> TapMachine::motion(TouchPoint at, double now)
{
    std::vector<TapResult> out = tick(now);
    if ((state_ == State::Down || state_ == State::SecondDown) && far(at, origin_)) {
        // Stays set until the next press or a cancel, so moving back to the origin does not make
        // it a tap again.
        moved_ = true;
    }
    return out;
}

std::vector<TapResult> TapMachine::release(TouchPoint at, double now)
{
    // Treats the release point as a last motion, so a jump at release or a long press just due is
    // noticed before the state is judged.
    std::vector<TapResult> out = motion(at, now);
    switch (state_) {
    case State::Down:
        if (longFired_ || moved_) {
            state_ = State::Idle;
        } else if (config_.doubleTap) {
            state_ = State::WaitingSecond;
            firstTap_ = origin_;
            releasedAt_ = now;
        } else {
            state_ = State::Idle;
            if (config_.tap) {
                out.push_back(TapResult::Tap);
            }
        }
        break;
    case State::SecondDown:
        state_ = State::Idle;
        if (longFired_) {
            break;
        }
        if (moved_) {
            if (config_.tap) {
                out.push_back(TapResult::Tap); // the first one stood alone
            }
        } else {
            out.push_back(TapResult::DoubleTap);
        }
        break;
    case State::Idle:
    case State::WaitingSecond:
        break;
    }
    return out;
}

void TapMachine::cancel()
{
    state_ = State::Idle;
    moved_ = false;
    longFired_ = false;
}

std::vector<TapResult> TapMachine::tick(double now)
{
    std::vector<TapResult> out;
    const std::optional<double> due = deadline();
    if (!due || now < *due) {
        return out;
    }
    if (state_ == State::WaitingSecond) {
        state_ = State::Idle;
        if (config_.tap) {
            out.push_back(TapResult::Tap);
        }
    } else {
        // Also switches the deadline off, so a held press reports one long press.
        longFired_ = true;
        out.push_back(TapResult::LongPress);
    }
    return out;
}

std::optional<double> TapMachine::deadline() const
{
    switch (state_) {
    case State::Down:
    case State::SecondDown:
        if (config_.longPress && !moved_ && !longFired_) {
            return pressedAt_ + config_.longPressDuration;
        }
        return std::nullopt;
    case State::WaitingSecond:
        return releasedAt_ + config_.doubleTapInterval;
    case State::Idle:
        break;
    }
    return std::nullopt;
}

// ---- press feedback ----------------------------------------------------------------

void PressSpring::at(double t, double &offset, double &speed) const
{
    const SpringState s = springAt(response_, damping_, offset0_, velocity0_, std::max(0.0, t));
    offset = s.offset;
    speed = s.velocity;
}

void PressSpring::setTarget(double target, double now)
{
    // Read before the fields change, because both depend on the old target and start. At 0.4 on
    // the way to 1, a new target of 0 gives an offset of 0.4, so the value does not jump and the
    // speed carries over.
    const double x = value(now);
    const double v = velocity(now);
    target_ = target;
    start_ = now;
    offset0_ = x - target;
    velocity0_ = v;
}

double PressSpring::value(double now) const
{
    double offset = 0, speed = 0;
    at(now - start_, offset, speed);
    return target_ + offset;
}

double PressSpring::velocity(double now) const
{
    double offset = 0, speed = 0;
    at(now - start_, offset, speed);
    return speed;
}

bool PressSpring::settled(double now) const
{
    double offset = 0, speed = 0;
    at(now - start_, offset, speed);
    // Both must be small: a spring crossing its target has no offset but still moves.
    return std::abs(offset) < 1e-3 && std::abs(speed) < 1e-2;
}

PressLook PressFeedbackProps::look(double progress) const
{
    PressLook l;
    if (scale > 0) {
        l.scale = 1 + (scale - 1) * progress;
    }
    if (opacity > 0) {
        // The spring overshoots; opacity has nowhere to go past its ends.
        l.opacity = std::clamp(1 + (opacity - 1) * progress, 0.0, 1.0);
    }
    l.translateY = translateY * progress;
    return l;
}

// ---- gesture area ------------------------------------------------------------------

double PinchTracker::clamp(double x) const
{
    // A bound of 0 or less is off; if the two conflict, the maximum wins.
    if (min_ > 0) {
        x = std::max(min_, x);
    }
    if (max_ > 0) {
        x = std::min(max_, x);
    }
    return x;
}

std::optional<double> PinchTracker::change(double magnification, double current)
{
    // A zero or broken magnification would poison the stored scale for good.
    if (!(std::isfinite(magnification) && magnification > 0)) {
        return std::nullopt;
    }
    // The step is the ratio to the last magnification: from 1.5 to 1.8 is a factor of 1.2, so a
    // scale of 2 becomes 2.4. last_ moves on even when the result is clamped, so pinching back
    // shrinks the scale at once.
    const double delta = magnification / last_;
    last_ = magnification;
    return clamp(current * delta);
}

const char *swipeName(SwipeDirection direction)
{
    switch (direction) {
    case SwipeDirection::Left:
        return "left";
    case SwipeDirection::Right:
        return "right";
    case SwipeDirection::Up:
        return "up";
    case SwipeDirection::Down:
        return "down";
    }
    return "";
}

std::optional<SwipeDirection> swipeDirection(double vx, double vy, double minSpeed)
{
    if (!std::isfinite(vx) || !std::isfinite(vy)) {
        return std::nullopt;
    }
    // The faster axis decides and a tie counts as horizontal: vx -300 with vy 200 is a left swipe
    // if minSpeed is at most 300.
    if (std::abs(vx) >= std::abs(vy)) {
        if (std::abs(vx) < minSpeed) {
            return std::nullopt;
        }
        return vx < 0 ? SwipeDirection::Left : SwipeDirection::Right;
    }
    if (std::abs(vy) < minSpeed) {
        return std::nullopt;
    }
    return vy < 0 ? SwipeDirection::Up : SwipeDirection::Down;
}

} // namespace ferro
