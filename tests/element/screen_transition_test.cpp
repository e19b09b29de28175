// Screen-swap transitions by name: insertion, swap animation, exit effect.
#include <gtest/gtest.h>

#include "screen_transition.h"

using namespace ferro;
using Curve = ScreenAnimation::Curve;
using Insertion = ScreenTransition::Insertion;

TEST(ScreenTransition, TableByName)
{
    struct Case {
        // An absent name and an empty one are separate inputs, though the table expects the same
        // fallback for both.
        std::optional<std::string_view> name;
        Insertion insertion;
        // The animation carried by the transition itself, absent for "none". It is kept apart from
        // swap because the two can differ: parallax_push has 0.55 and 0.15 here but 0.4 and 0.1
        // for the swap.
        std::optional<ScreenAnimation> attached;
        ScreenAnimation swap;
    } cases[] = {
        {"slide_from_right",
         Insertion::MoveFromTrailing,
         ScreenAnimation{Curve::EaseInOut, 0.25, 0},
         {Curve::EaseInOut, 0.25, 0}},
        {"slide_from_left",
         Insertion::MoveFromLeading,
         ScreenAnimation{Curve::EaseInOut, 0.25, 0},
         {Curve::EaseInOut, 0.25, 0}},
        {"slide_from_bottom",
         Insertion::MoveFromBottom,
         ScreenAnimation{Curve::EaseInOut, 0.25, 0},
         {Curve::EaseInOut, 0.25, 0}},
        {"fade", Insertion::Opacity, ScreenAnimation{Curve::EaseInOut, 0.3, 0}, {Curve::EaseInOut, 0.3, 0}},
        {"fade_from_bottom",
         Insertion::OpacityWithOffset,
         ScreenAnimation{Curve::EaseOut, 0.3, 0},
         {Curve::EaseInOut, 0.3, 0}},
        {"scale_from_center", Insertion::Scale, ScreenAnimation{Curve::EaseInOut, 0.3, 0}, {Curve::EaseInOut, 0.3, 0}},
        {"parallax_push",
         Insertion::MoveFromTrailing,
         ScreenAnimation{Curve::EaseInOut, 0.55, 0.15},
         {Curve::EaseInOut, 0.4, 0.1}},
        {"none", Insertion::Identity, std::nullopt, {Curve::Linear, 0, 0}},
        {std::nullopt, Insertion::Opacity, ScreenAnimation{Curve::EaseInOut, 0.3, 0}, {Curve::EaseInOut, 0.25, 0}},
        {"Fade", Insertion::Opacity, ScreenAnimation{Curve::EaseInOut, 0.3, 0}, {Curve::EaseInOut, 0.25, 0}},
        {"", Insertion::Opacity, ScreenAnimation{Curve::EaseInOut, 0.3, 0}, {Curve::EaseInOut, 0.25, 0}},
    };
    for (const auto &c : cases) {
        // An absent name still needs a printable label, and the angle brackets keep it distinct
        // from the row named "none".
        std::string label(c.name.value_or("<none>"));
        ScreenTransition t = ferroScreenTransition(c.name);
        EXPECT_EQ(t.insertion, c.insertion) << label;
        EXPECT_EQ(t.animation, c.attached) << label;
        // Only this check separates "Fade" from "fade": both give Opacity with an attached 0.3,
        // but the swap is 0.25 for the fallback and 0.3 for the real match. It therefore pins that
        // names are case-sensitive.
        EXPECT_EQ(ferroScreenSwapAnimation(c.name), c.swap) << label;
    }
    // Offsets and the starting scale have no column in the table, so they are checked here for the
    // names that use them.
    ScreenTransition fb = ferroScreenTransition("fade_from_bottom");
    EXPECT_EQ(fb.offsetX, 0);
    EXPECT_EQ(fb.offsetY, 96);
    EXPECT_FLOAT_EQ(ferroScreenTransition("scale_from_center").scaleFrom, 0.1f);
}

TEST(ScreenTransition, ExitEffectOnlyForAnExitingParallaxScreen)
{
    ScreenExitEffect on = ScreenExitModifier{true, "parallax_push"}.effect();
    // Fractions such as 0.88 have no exact binary form, so they are compared with a small
    // tolerance; the whole-number fields are compared exactly.
    EXPECT_FLOAT_EQ(on.scale, 0.88f);
    EXPECT_EQ(on.offsetX, -120);
    EXPECT_FLOAT_EQ(on.overlayOpacity, 0.4f);
    EXPECT_FLOAT_EQ(on.shadowOpacity, 0.35f);
    EXPECT_EQ(on.shadowRadius, 24);
    // The extra parentheses are needed: the preprocessor does not group by braces, so the commas
    // inside would otherwise split the macro's arguments.
    EXPECT_EQ(on.animation, (ScreenAnimation{Curve::EaseOut, 0.5, 0}));

    ScreenExitEffect neutral;
    // Each case breaks one condition of the effect above: first the exiting flag, then the name,
    // then having a name at all. Either condition failing must give the default-constructed
    // effect.
    EXPECT_EQ((ScreenExitModifier{false, "parallax_push"}.effect()), neutral);
    EXPECT_EQ((ScreenExitModifier{true, "fade"}.effect()), neutral);
    EXPECT_EQ((ScreenExitModifier{true, std::nullopt}.effect()), neutral);
    // Pins the defaults themselves; without this, the comparisons above would pass even if the
    // neutral effect shrank or darkened the screen.
    EXPECT_EQ(neutral.scale, 1);
    EXPECT_EQ(neutral.overlayOpacity, 0);
}
