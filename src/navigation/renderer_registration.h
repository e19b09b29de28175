// The start-up registration of every element type's renderer: the root
// types first, then the element types in the vocabulary's order, then the
// app chrome. The bridge's registerBridgeFunctions runs the three steps in
// its place once installRendererRegistration has handed them to it. Main
// thread, before the first tree.
#pragma once

namespace ferro {

// "ferro_root_stack", "ferro_root_tabs", and "bottom_bar" as an empty view.
void registerRootRenderers();
// The element types of the vocabulary, in its order: each gets the routine
// that draws it (an empty one for the types a parent or a root host reads).
void registerPluginRenderers();

// Sets the bridge's registration steps to the routines above and the
// chrome hosts (with the tree renderer's root wrapper).
void installRendererRegistration();

// For what draws element trees without the program's start-up (tests,
// benchmarks): the same steps, run once however often it is called.
void registerNativeRenderers();

} // namespace ferro
