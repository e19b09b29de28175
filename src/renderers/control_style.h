// What the text inputs, toggle, checkbox and button add to the controls'
// shared look helpers (control_look.h): colours at an opacity, fonts as
// CSS, a style sheet bound to its widget once, and a scoped block of one
// signal handler. Main thread.
#pragma once

#include <gtk/gtk.h>

#include <string>

#include "control_look.h"
#include "scaled_font.h"
#include "theme_tokens.h"

namespace ferro {

// "rgba(r,g,b,a)" of an ARGB colour, with 'opacity' applied to its alpha.
std::string cssColorAt(Argb argb, double opacity = 1.0);
// font-family, font-size (px), font-weight and font-style of a font.
std::string cssFont(const ScaledFont &font);

// A style sheet of one widget, named once.
class BoundCss {
public:
    explicit BoundCss(GtkWidget *widget) : widget_(widget) {}
    void set(const std::string &css) { css_.set(widget_, css); }

private:
    GtkWidget *widget_;
    WidgetCss css_;
};

// Blocks one signal handler of an instance for a scope: a value the widget
// sets itself is no user change.
class SignalBlock {
public:
    SignalBlock(gpointer instance, gulong handler) : instance_(instance), handler_(handler)
    {
        if (handler_) {
            g_signal_handler_block(instance_, handler_);
        }
    }
    ~SignalBlock()
    {
        if (handler_) {
            g_signal_handler_unblock(instance_, handler_);
        }
    }
    SignalBlock(const SignalBlock &) = delete;
    SignalBlock &operator=(const SignalBlock &) = delete;

private:
    gpointer instance_;
    gulong handler_;
};

} // namespace ferro
