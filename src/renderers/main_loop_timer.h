// The debounce timer of a control's widget: one main-loop source, owned by
// the timer and removed when the timer goes, so it never fires into a
// control that is gone. Main thread.
#pragma once

#include <glib.h>

#include "control_value.h"

namespace ferro {

class MainLoopTimer final : public DebounceTimer {
public:
    MainLoopTimer() = default;
    ~MainLoopTimer() override { cancel(); }
    MainLoopTimer(const MainLoopTimer &) = delete;
    MainLoopTimer &operator=(const MainLoopTimer &) = delete;

    void start(uint32_t ms, std::function<void()> fire) override
    {
        cancel();
        fire_ = std::move(fire);
        source_ = g_timeout_add(
            ms,
            +[](gpointer data) {
                auto *self = static_cast<MainLoopTimer *>(data);
                self->source_ = 0;
                auto due = std::move(self->fire_);
                self->fire_ = nullptr;
                if (due) {
                    due();
                }
                return gboolean(G_SOURCE_REMOVE);
            },
            this);
    }
    void cancel() override
    {
        if (source_) {
            g_source_remove(source_);
            source_ = 0;
        }
        fire_ = nullptr;
    }
    bool running() const { return source_ != 0; }

private:
    guint source_ = 0;
    std::function<void()> fire_;
};

} // namespace ferro
