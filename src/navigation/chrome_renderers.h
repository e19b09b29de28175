// Puts the renderers of this folder's tab shell and in-tree chrome into the
// shared node renderer registry: "ferro_root_tabs", "top_bar",
// "bottom_nav", "side_nav" and "modal". Call once at start-up, after the
// element renderers; a second call changes nothing. Main thread.
#pragma once

namespace ferro {

void registerChromeRenderers();

} // namespace ferro
