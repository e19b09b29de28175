// What the root view shows, without the toolkit: which layer (platform
// screens, the web view or the bare background), the screens stacked during
// a swap, and the shadow of the incoming screen.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "node_model.h"

namespace ferro {

enum class RootLayer { Screens, Web, Background };

// Platform screens while the element UI is active and has a tree; else the
// web view while the boot allows it; else the background.
RootLayer chooseRootLayer(bool elementUIActive, bool hasCurrentTree, bool webViewAllowed);

struct OutgoingScreenInfo {
    int64_t key = 0;
    std::optional<std::string> transition;
};

struct ActiveFerroScreen {
    int64_t id = 0;
    const FerroUITree *tree = nullptr;
    bool isOutgoing = false;
};

// One layer, or two during a swap: the outgoing screen (when its key is not
// the current one) first, the current screen second.
std::vector<ActiveFerroScreen> activeScreens(const FerroUITree &current, int64_t screenKey,
                                             const std::optional<OutgoingScreenInfo> &outgoing,
                                             const FerroUITree *outgoingTree);

// 0.45 for the incoming screen of a "parallax_push" swap, else 0.
double incomingShadowOpacity(const ActiveFerroScreen &screen, const std::optional<OutgoingScreenInfo> &outgoing);

} // namespace ferro
