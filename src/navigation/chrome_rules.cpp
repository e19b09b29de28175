/*
 * Turns plain node values into drawing decisions and keeps a modal's dismissal state. The free
 * functions depend on their arguments alone. ModalDismissal moves between idle, presented and
 * hiding; published() stores the latest ids, and a later close tap, end of hiding or removal sends
 * those.
 */
#include "chrome_rules.h"

#include <algorithm>
#include <cmath>

namespace ferro {

std::optional<ColorScheme> barSchemeForText(int64_t textArgb)
{
    if (textArgb == 0) {
        return std::nullopt;
    }
    // Keeps the low 32 bits, so a sign-extended negative value gives the same channels. 0xFFFF0000
    // has r = 1 and luminance 0.299, hence light.
    const auto argb = static_cast<uint32_t>(textArgb);
    const double r = ((argb >> 16) & 0xFF) / 255.0;
    const double g = ((argb >> 8) & 0xFF) / 255.0;
    const double b = (argb & 0xFF) / 255.0;
    const double luminance = 0.299 * r + 0.587 * g + 0.114 * b;
    return luminance > 0.5 ? ColorScheme::dark : ColorScheme::light;
}

std::string topBarActionLabel(std::string_view a11yLabel, std::string_view label, std::string_view icon)
{
    if (!a11yLabel.empty()) {
        return std::string(a11yLabel);
    }
    if (!label.empty()) {
        return std::string(label);
    }
    std::string spoken(icon);
    std::replace(spoken.begin(), spoken.end(), '_', ' ');
    std::replace(spoken.begin(), spoken.end(), '-', ' ');
    return spoken;
}

std::optional<double> topBarRuleHeight(double elevation)
{
    if (!(elevation > 0)) { // NaN too
        return std::nullopt;
    }
    // The floor holds up to elevation 2: 1 would give 0.25 and becomes 0.5, while 8 gives 2.
    return std::max(0.5, elevation / 4);
}

bool bottomNavShowsLabel(std::string_view labelVisibility, bool active)
{
    if (labelVisibility == "unlabeled") {
        return false;
    }
    if (labelVisibility == "selected") {
        return active;
    }
    return true;
}

bool ModalDismissal::published(bool visible, uint32_t onDismiss, uint32_t nodeId)
{
    onDismiss_ = onDismiss;
    nodeId_ = nodeId;
    if (visible && !presented_) {
        presented_ = true;
        hiding_ = false; // shown again before it had gone: no dismissal
    } else if (!visible && presented_) {
        presented_ = false;
        hiding_ = true;
    }
    return presented_;
}

void ModalDismissal::closeTapped()
{
    if (presented_) {
        dismiss();
    }
}

void ModalDismissal::presentationEnded()
{
    if (hiding_) {
        // Cleared before sending, so a repeated call, even from inside the press, sends nothing
        // more.
        hiding_ = false;
        dismiss();
    }
}

void ModalDismissal::removed()
{
    if (presented_ || hiding_) {
        presented_ = hiding_ = false;
        dismiss();
    }
}

void ModalDismissal::dismiss() const
{
    // A callback id of 0 means no handler, so nothing is sent.
    if (onDismiss_ != 0 && send_) {
        send_(onDismiss_, nodeId_);
    }
}

} // namespace ferro
