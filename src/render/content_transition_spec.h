// How a node's content changes when its "text" does: digits that roll
// (numeric), a morph (interpolate, drawn here as a cross-fade) or a
// cross-fade, with the node's duration and easing. Toolkit-free; the
// content transition modifier draws what it says.
#pragma once

#include <optional>
#include <string>

#include "animator.h"
#include "node_model.h"

namespace ferro {

enum class ContentTransitionKind { None, Numeric, Interpolate, Fade };

struct ContentTransitionSpec {
    ContentTransitionKind kind = ContentTransitionKind::None;
    std::string text;
    // Numeric: the text's value when it is a number.
    std::optional<double> value;
    Timing timing;
};

ContentTransitionSpec contentTransitionFor(const GenericProps &props);

// Whether a numeric roll from 'from' to 'to' counts up (the new digits come
// from below): when both are numbers and the value grows, or when either
// is not a number.
bool countsUp(const ContentTransitionSpec &from, const ContentTransitionSpec &to);

} // namespace ferro
