// The widget the renderers of this folder hand to the node widget: a plain
// widget that asks its C++ owner how to measure, place and draw, with at
// most one GTK child (a label, a spinner) it places. The owner is the node
// content, which outlives the widget's use; it detaches itself when it goes.
#pragma once

#include <gtk/gtk.h>

#include "theme_tokens.h"

namespace ferro {

class ContentBoxOwner {
public:
    virtual ~ContentBoxOwner() = default;
    // Defaults: the child's own size, the child over the whole box, the
    // child drawn as it is.
    virtual void measure(GtkWidget *box, GtkOrientation orientation, int forSize, int *minimum, int *natural);
    virtual void allocate(GtkWidget *box, int width, int height);
    virtual void snapshot(GtkWidget *box, GtkSnapshot *snapshot);
};

// A new box (floating reference) drawn by 'owner', with 'child' (may be null).
GtkWidget *contentBoxNew(ContentBoxOwner *owner, GtkWidget *child, const char *cssName);
// The box's child, or null.
GtkWidget *contentBoxChild(GtkWidget *box);
// Puts 'child' (may be null) in the place of the box's child, which goes.
void contentBoxSetChild(GtkWidget *box, GtkWidget *child);
void contentBoxDetach(GtkWidget *box);
// A box its owner holds a reference of its own to: the node view may let the
// box go before the owner, which still detaches from it. The owner's
// destructor calls releaseContentBox (detach, then drop that reference).
GtkWidget *ownedContentBox(ContentBoxOwner *owner, GtkWidget *child, const char *cssName);
void releaseContentBox(GtkWidget *box);

// The colour scheme of the screen the widget is on (the node view it belongs
// to); light when it is on none.
ColorScheme schemeOf(GtkWidget *widget);

inline GdkRGBA rgbaOf(Argb argb)
{
    return GdkRGBA{float((argb >> 16) & 0xFF) / 255.f, float((argb >> 8) & 0xFF) / 255.f, float(argb & 0xFF) / 255.f,
                   float((argb >> 24) & 0xFF) / 255.f};
}

} // namespace ferro
