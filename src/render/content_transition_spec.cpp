#include "content_transition_spec.h"

#include <charconv>
#include <cmath>

namespace ferro {

namespace {

// A whole text that reads as a decimal number (sign, fraction, exponent,
// or "inf"/"nan" words), as the standard double parsing takes it.
std::optional<double> numberOf(std::string_view text)
{
    if (!text.empty() && text.front() == '+') {
        text.remove_prefix(1);
        if (!text.empty() && text.front() == '-') {
            return std::nullopt;
        }
    }
    double v = 0;
    auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), v);
    if (text.empty() || ec != std::errc{} || end != text.data() + text.size()) {
        return std::nullopt;
    }
    return v;
}

} // namespace

ContentTransitionSpec contentTransitionFor(const GenericProps &props)
{
    ContentTransitionSpec spec;
    const std::string kind = props.getString("content_transition");
    if (kind.empty()) {
        return spec;
    }
    spec.text = props.getString("text");
    if (kind == "numeric") {
        spec.kind = ContentTransitionKind::Numeric;
        spec.value = numberOf(spec.text);
    } else if (kind == "interpolate") {
        spec.kind = ContentTransitionKind::Interpolate;
    } else {
        spec.kind = ContentTransitionKind::Fade;
    }
    const double durationMs = props.getFloat("animate-duration");
    if (durationMs > 0 && std::isfinite(durationMs)) {
        spec.timing.curve = curveNamed(props.getString("animate-easing", "ease-in-out"));
        spec.timing.duration = durationMs / 1000;
    } else {
        // The toolkit's default animation: a short ease in and out.
        spec.timing.curve = Curve::EaseInOut;
        spec.timing.duration = 0.35;
    }
    spec.timing.delay = 0;
    return spec;
}

bool countsUp(const ContentTransitionSpec &from, const ContentTransitionSpec &to)
{
    if (!from.value || !to.value) {
        return true;
    }
    return !(*to.value < *from.value);
}

} // namespace ferro
