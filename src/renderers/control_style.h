// What the text inputs, toggle, checkbox and button add to the controls'
// shared look helpers (control_look.h): a scoped block of one signal
// handler. Main thread.
#pragma once

#include <gtk/gtk.h>

#include "control_look.h"

namespace ferro {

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
