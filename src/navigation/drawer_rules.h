// The side drawer's decisions, as plain functions of numbers: its width,
// where the panel sits during a drag, the scrim's strength, and whether a
// released drag opens or closes it. The drawer widget only feeds these the
// container size and the pointer, and draws what they say. Points are
// GTK's logical pixels.
#pragma once

#include <chrono>
#include <optional>
#include <string_view>

namespace ferro {

enum class DrawerMode { modal, reveal };

struct DrawerRules {
    // The opening drag must start this close to the leading edge.
    static constexpr double kStartZoneWidth = 30;
    // Pointer travel before a drag counts as one.
    static constexpr double kDragThreshold = 10;
    // A release opens (or closes) past this share of the width...
    static constexpr double kDistanceShare = 0.3;
    // ...or when the predicted rest of the travel exceeds this many points.
    static constexpr double kFlickDistance = 300;
    // The predicted rest of the travel: the release velocity carried on for
    // this long (the desktop has no platform estimate of its own).
    static constexpr double kPredictionSeconds = 0.25;
    static constexpr double kScrimOpacity = 0.45;
    static constexpr std::chrono::milliseconds kAnimation{250};

    // "reveal" exactly; anything else is modal.
    static DrawerMode mode(std::string_view prop);
    // The "width" prop when > 0 (integer part), else 0.40 of a landscape
    // container's width or 0.85 of a portrait (or square) one's.
    static double width(double widthProp, double containerWidth, double containerHeight);
    // The panel's open amount: base (W open, 0 closed) plus the drag,
    // within 0..W.
    static double offset(bool isOpen, double dragOffset, double width);
    static double progress(double offset, double width);
    static double scrimOpacity(double progress) { return kScrimOpacity * progress; }
    // Predicted rest of the travel from the release velocity (points/s).
    static double predictedRest(double velocityX) { return velocityX * kPredictionSeconds; }

    // During the opening drag: the new drag offset, or none to leave it.
    static std::optional<double> openingDragOffset(bool isOpen, double startX, double translationX, double width);
    // During the closing drag: likewise (only leading-ward moves count).
    static std::optional<double> closingDragOffset(bool isOpen, double translationX, double width);
    // Released opening drag: whether the drawer opens (strictly past either
    // threshold). 'rest' is the predicted rest of the travel.
    static bool settleOpen(double translationX, double rest, double width);
    // Released closing drag: whether the drawer stays open.
    static bool settleCloseStaysOpen(double translationX, double rest, double width);
};

} // namespace ferro
