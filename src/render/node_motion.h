// What a node's animation properties ask for, and the node's motion that
// follows them from tree to tree: translate, scale, rotate and opacity with
// duration, easing, delay and loop, each value optionally bound to a shared
// value through its "_sv" expression. Toolkit-free; the node animation
// modifier feeds it the node's props and applies what it yields.
#pragma once

#include <array>
#include <cstdint>
#include <optional>

#include "animator.h"
#include "node_model.h"
#include "shared_value_store.h"

namespace ferro {

struct AnimationSpec {
    // None of animate, a transform or a binding: the node is left alone.
    bool passThrough = true;
    bool animate = false; // a duration > 0, or a loop
    bool loop = false;
    // The values after binding; the opacity is 1 unless this modifier owns
    // it (then the style leaves it to us).
    AnimatableSnapshot resolved;
    std::array<bool, kChannels> bound{};
    // The shared-value ids the bindings read (to hear their writes).
    std::array<std::optional<int64_t>, kChannels> boundIds{};
    bool ownsOpacity = false;
    Timing timing;
};

// The rest values a loop starts from.
inline constexpr AnimatableSnapshot kRestValues{};

AnimationSpec animationSpecFor(const std::optional<NodeStyle> &style, const GenericProps &props,
                               const SharedValueStore &store);

class NodeMotion {
public:
    explicit NodeMotion(Animator::Clock clock) : animator_(std::move(clock)) {}

    // New animation settings: the first (and the first after a pass-through)
    // show their values at once, later changes animate with their own curve,
    // duration and delay; a loop starts whenever one is asked for and none
    // runs. With reduced motion every change lands at once and loops stand
    // at their far end.
    void apply(const AnimationSpec &spec, bool reduceMotion);

    AnimatableSnapshot values() const { return animator_.values(); }
    bool running() const { return animator_.running(); }
    bool looping() const { return looping_; }
    bool passThrough() const { return !shown_; }
    double now() const { return animator_.now(); }

private:
    Animator animator_;
    bool shown_ = false;
    bool looping_ = false;
    bool ownedOpacity_ = false;
};

} // namespace ferro
