// The element renderers of this folder, by element type, for the start-up
// registration to put into the shared node renderer registry in the table's
// order. Main thread.
#pragma once

#include <optional>
#include <string_view>

#include "node_renderer.h"

namespace ferro {

// The routine that draws a node of this type, or none for a type this
// folder does not draw (the containers the node view lays out itself, the
// chrome, the types that draw nothing).
std::optional<NodeRendererRoutine> elementRendererRoutine(std::string_view type);

// The "stack" layout into the container layouts. A second call changes nothing.
void registerElementContainerLayouts();

} // namespace ferro
