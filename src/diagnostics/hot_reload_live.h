// The hot-reload coordinator's services over the real app: the UI and
// element bridges, the persistent runtime, the queue worker, the async pool,
// the shared web view and the main queue. The shell gives what it owns.
#pragma once

#include <functional>
#include <string>
#include <vector>

#include "hot_reload_coordinator.h"

namespace ferro {

HotReloadServices liveHotReloadServices(std::function<std::string()> startPath,
                                        std::function<void(const std::vector<std::string> &)> classicArtisan);

} // namespace ferro
