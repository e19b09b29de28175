// Puts the element renderers of this folder into the shared node renderer
// registry (and the stack's layout into the container layouts). Call once
// at start-up, after the built-in renderers; a second call changes nothing.
// Main thread.
#pragma once

namespace ferro {

void registerElementRenderers();

} // namespace ferro
