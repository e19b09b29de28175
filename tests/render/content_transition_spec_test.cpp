// Which content transition a node's props ask for, and the numeric roll's
// direction.
#include <gtest/gtest.h>

#include "content_transition_spec.h"

namespace ferro {
namespace {

GenericProps props(std::vector<GenericProps::Entry> entries) { return GenericProps(std::move(entries)); }

TEST(ContentTransitionSpec, KindValueAndTiming)
{
    using K = ContentTransitionKind;
    const struct {
        GenericProps props;
        K kind;
        std::optional<double> value;
        Curve curve;
        double duration;
    } rows[] = {
        {props({{"text", std::string("42")}, {"animate-duration", 300.0f}}), K::None, std::nullopt, Curve::EaseInOut,
         0.6},
        {props({{"content_transition", std::string("numeric")}, {"text", std::string("42")}}), K::Numeric, 42,
         Curve::EaseInOut, 0.35},
        {props({{"content_transition", std::string("numeric")}, {"text", std::string("-1.5e2")}}), K::Numeric, -150,
         Curve::EaseInOut, 0.35},
        {props({{"content_transition", std::string("numeric")}, {"text", std::string("12 items")}}), K::Numeric,
         std::nullopt, Curve::EaseInOut, 0.35},
        {props({{"content_transition", std::string("numeric")}, {"text", std::string(" 7")}}), K::Numeric, std::nullopt,
         Curve::EaseInOut, 0.35},
        {props({{"content_transition", std::string("interpolate")}, {"animate-duration", 0.0f}}), K::Interpolate,
         std::nullopt, Curve::EaseInOut, 0.35},
        {props({{"content_transition", std::string("fade")},
                {"animate-duration", 500.0f},
                {"animate-easing", std::string("linear")}}),
         K::Fade, std::nullopt, Curve::Linear, 0.5},
        {props({{"content_transition", std::string("Numeric")},
                {"animate-easing", std::string("spring")},
                {"animate-duration", 200.0f}}),
         K::Fade, std::nullopt, Curve::Spring, 0.2},
    };
    for (const auto &r : rows) {
        const ContentTransitionSpec spec = contentTransitionFor(r.props);
        EXPECT_EQ(spec.kind, r.kind) << r.props.getString("content_transition");
        EXPECT_EQ(spec.value, r.value) << r.props.getString("text");
        if (spec.kind != K::None) {
            EXPECT_EQ(spec.timing.curve, r.curve);
            EXPECT_DOUBLE_EQ(spec.timing.duration, r.duration);
        }
    }
}

TEST(ContentTransitionSpec, NumericRollCountsUpUnlessTheValueFalls)
{
    const auto numeric = [](const char *text) {
        return contentTransitionFor(
            props({{"content_transition", std::string("numeric")}, {"text", std::string(text)}}));
    };
    const struct {
        const char *from, *to;
        bool up;
    } rows[] = {{"1", "2", true},   {"2", "1", false},  {"-3", "-4", false},   {"5", "5", true},
                {"9", "ten", true}, {"ten", "9", true}, {"1.5", "1.25", false}};
    for (const auto &r : rows) {
        EXPECT_EQ(countsUp(numeric(r.from), numeric(r.to)), r.up) << r.from << " -> " << r.to;
    }
}

} // namespace
} // namespace ferro
