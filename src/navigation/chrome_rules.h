// The decisions of the in-tree chrome and the tab toolbar, without the
// toolkit: the bar's colour scheme from its text colour, the top bar's
// accessibility labels and bottom rule, which bottom-navigation items show
// their label, and when a modal tells PHP it was dismissed. The widgets
// only feed these and draw what they decide.
#pragma once

#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <string_view>

#include "theme_tokens.h"

namespace ferro {

// The scheme a bar draws in for its text colour (ARGB): none for 0 (the
// platform decides); else dark when the luminance 0.299 R + 0.587 G +
// 0.114 B (channels over 255, alpha ignored) is above 0.5, light otherwise.
std::optional<ColorScheme> barSchemeForText(int64_t textArgb);

// A top-bar action's accessibility label: "a11y_label", else "label", else
// the icon name with "_" and "-" read as spaces. Empty: no label.
std::string topBarActionLabel(std::string_view a11yLabel, std::string_view label, std::string_view icon);

// The height of the top bar's bottom rule for its "elevation": none for 0,
// a negative value or not a number; else max(0.5, elevation / 4) points.
std::optional<double> topBarRuleHeight(double elevation);

// Whether a bottom-navigation item shows its label: never with
// "unlabeled", only the active one with "selected", else every one (the
// modes compare exactly).
bool bottomNavShowsLabel(std::string_view labelVisibility, bool active);

// The modal's cover and its dismiss presses. PHP shows and hides the cover
// ("visible"); the close button sends the dismiss press at once and leaves
// the cover up; a cover that goes away after PHP hid it sends it once more.
// So a close tap followed by PHP hiding the modal sends two presses with
// the same ids: PHP's handler must be idempotent.
class ModalDismissal {
public:
    using SendPress = std::function<void(uint32_t callbackId, uint32_t nodeId)>;

    explicit ModalDismissal(SendPress send) : send_(std::move(send)) {}

    // A published node: its "visible", "on_dismiss" and node id. True when
    // the cover should be up now.
    bool published(bool visible, uint32_t onDismiss, uint32_t nodeId);
    // The close button was pressed.
    void closeTapped();
    // The cover has gone (its hiding finished) after PHP hid it.
    void presentationEnded();
    // The modal left the tree: a cover that was up, or still going, ends
    // its presentation now and sends the press once.
    void removed();

    bool presented() const { return presented_; }

private:
    void dismiss() const;

    SendPress send_;
    uint32_t onDismiss_ = 0;
    uint32_t nodeId_ = 0;
    bool presented_ = false;
    bool hiding_ = false;
};

} // namespace ferro
