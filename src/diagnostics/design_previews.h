// The design-time previews as a gallery: the button fixtures (each a
// "button" node drawn by whatever renderer the registry holds for it, with
// no callbacks and no element region, so nothing reaches PHP) and the
// splash. There is no design tool here; a test renders the gallery.
#pragma once

#include <gtk/gtk.h>

#include <functional>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "node_model.h"

namespace ferro {

struct DesignPreview {
    std::optional<std::string> name; // the splash entry has none
    std::function<GtkWidget *()> build;
};

// A "button" node with id 1 and these props, no layout, style or callbacks.
NodePtr previewButtonNode(std::vector<GenericProps::Entry> props);

// The eleven entries, in order: ten button previews, then the splash.
std::vector<DesignPreview> designPreviews();

// Every entry under its name, in a scrolled column.
GtkWidget *designPreviewGallery();

} // namespace ferro
