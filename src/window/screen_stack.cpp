/*
 * Works out from its arguments alone which layer shows, which screens are stacked and how strong
 * the incoming shadow is, keeping no state.
 */
#include "screen_stack.h"

namespace ferro {

RootLayer chooseRootLayer(bool elementUIActive, bool hasCurrentTree, bool webViewAllowed)
{
    if (elementUIActive && hasCurrentTree) {
        return RootLayer::Screens;
    }
    return webViewAllowed ? RootLayer::Web : RootLayer::Background;
}

std::vector<ActiveFerroScreen> activeScreens(const FerroUITree &current, int64_t screenKey,
                                             const std::optional<OutgoingScreenInfo> &outgoing,
                                             const FerroUITree *outgoingTree)
{
    std::vector<ActiveFerroScreen> screens;
    // An equal key would list the same screen twice.
    if (outgoing && outgoingTree && outgoing->key != screenKey) {
        screens.push_back({outgoing->key, outgoingTree, true});
    }
    // The entries only point at the trees, so the caller must keep both alive while using the
    // result.
    screens.push_back({screenKey, &current, false});
    return screens;
}

double incomingShadowOpacity(const ActiveFerroScreen &screen, const std::optional<OutgoingScreenInfo> &outgoing)
{
    // A missing transition name compares unequal and gives no shadow.
    if (!screen.isOutgoing && outgoing && outgoing->transition == std::optional<std::string>("parallax_push")) {
        return 0.45;
    }
    return 0.0;
}

} // namespace ferro
