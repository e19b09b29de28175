// The desktop's motion setting: GTK's "gtk-enable-animations", off when
// the user asks for reduced motion. Main thread.
#pragma once

typedef struct _GtkWidget GtkWidget;

namespace ferro {

// Whether animations are on for this widget's display; for the default
// display when 'widget' is null (on when there is none yet).
bool animationsOn(GtkWidget *widget = nullptr);

} // namespace ferro
