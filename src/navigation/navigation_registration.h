// The navigation layer's part of the start-up registration: the app chrome
// (the root hosts and the chrome font hook). Main thread, once, before the
// first tree.
#pragma once

namespace ferro {

// The drawer host ("ferro-ui.drawer", consuming "ferro_drawer"), then the
// floating overlay host ("ferro-ui.floating-overlay", consuming
// "floating_overlay"), so the overlay encloses the drawer; then the chrome
// font hook onto the bundle font resolver. A second call registers both
// hosts again.
void registerFerroUIChrome();

// Hands every root the tree renderer mounts through the root hosts.
void installRootHosts();

} // namespace ferro
