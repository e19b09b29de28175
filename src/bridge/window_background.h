// The app-wide window background that PHP sets with "UI.SetBackground": an
// observable colour that the root view and the stack screens draw behind
// their content, and the window host paints onto the app's own windows.
#pragma once

#include <cstdint>
#include <optional>
#include <string_view>

#include "bridge_registry.h"
#include "observable.h"

namespace ferro {

// 0xAARRGGBB.
using ArgbColor = std::uint32_t;

// "#RGB", "#RRGGBB" or "#AARRGGBB" (alpha first), with white space around it
// allowed; anything else gives nothing.
std::optional<ArgbColor> parseFerrovaneHex(std::string_view text);

class WindowBackgroundState {
public:
    static WindowBackgroundState &shared();

    // Absent: no colour chosen, each reader uses its own default. Main
    // thread only.
    Observable<std::optional<ArgbColor>> color;

private:
    WindowBackgroundState() = default;
};

namespace UIFunctions {

// Parses on the calling PHP thread and applies on the main queue without
// waiting, so the reply comes before the change is visible.
class SetBackground : public BridgeFunction {
public:
    nlohmann::json execute(const nlohmann::json &parameters) override;
};

} // namespace UIFunctions

} // namespace ferro
