// The root view's platform-screen layer: the tree renderer's screens. A
// tree with a new screen key comes in as a new screen, with the screen-swap
// transition the element layer computes for the pending transition name,
// while the previous screen stays beneath until the swap ends; a tree with
// the same key updates the screen on show in place. Every screen draws in
// the desktop's colour scheme (the appearance monitor's) and follows its
// changes. Main thread.
#pragma once

#include <gtk/gtk.h>

#include <cstdint>
#include <optional>
#include <string>

#include "node_model.h"

namespace ferro {

class FerroTreeRenderer;

class RootScreens {
public:
    // The layer widget (a new floating reference).
    static GtkWidget *create();

    // Shows the tree (none: the layer empties).
    static void show(GtkWidget *layer, const std::optional<FerroUITree> &tree, int64_t screenKey,
                     const std::optional<std::string> &transition);

    // The screen coming in or on show, or null.
    static FerroTreeRenderer *current(GtkWidget *layer);
    // Screens in the layer, the leaving one included while it shows.
    static int screenCount(GtkWidget *layer);
};

} // namespace ferro
