// "modal": takes no room where it stands; while PHP publishes "visible"
// true its children show in a cover over the whole window (the outermost
// overlay around the screen, above the root hosts), on the theme's
// background, sliding up, with a close button unless "dismissible" is
// false. The cover takes every pointer event, so nothing below it can be
// used. The close button sends the "on_dismiss" press and leaves the cover
// up; when PHP hides the cover, it sends that press once more after it has
// gone (see ModalDismissal). A cover shown when its node leaves the tree
// goes with it and sends that press too.
#pragma once

#include <memory>

#include "node_renderer.h"

namespace ferro {

std::unique_ptr<NodeContent> makeModalContent(const FerroUINode &node);

// For tests: the cover of a modal, found from its anchor (the content
// widget); null while it is not on screen.
GtkWidget *modalCoverOf(GtkWidget *anchor);
GtkWidget *modalCloseButtonOf(GtkWidget *anchor);

} // namespace ferro
