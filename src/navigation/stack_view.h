// A navigation stack of levels, one widget per level (bottom first), over
// a GtkStack with slide transitions: a deeper top slides in from the
// trailing side, a shallower one slides back straight to its level however
// many levels go. Changes made within one main-loop turn are coalesced
// into one transition; with GTK's animations off nothing slides. The user
// goes back with the level's back button (a right-click on it offers the
// levels below, to go back several at once), Alt+Left, the mouse's back
// button and a drag from the leading edge; the view then drops the levels
// itself and tells its owner how many it kept. There is no forward: a
// dropped level is gone. A change that arrives during an edge drag waits
// for the drag to end. Main thread.
#pragma once

#include <gtk/gtk.h>

#include <cstddef>
#include <functional>
#include <memory>
#include <string>
#include <vector>

namespace ferro {

class StackView {
public:
    struct Level {
        std::string key;             // the level's URI
        GtkWidget *widget = nullptr; // the view holds a reference while the level is shown
    };

    struct Hooks {
        // The user went back: 'kept' levels remain (at least 1).
        std::function<void(std::size_t kept)> userBack;
        // A transition (or a change without one) has ended and the view
        // shows its levels.
        std::function<void()> transitionFinished;
    };

    // The GtkStack implementation.
    static std::unique_ptr<StackView> create(Hooks hooks);
    virtual ~StackView() = default;

    // The view's widget (owned by the view until put in a parent).
    virtual GtkWidget *widget() const = 0;

    // The levels to show, bottom first; an unchanged level keeps its widget.
    virtual void setLevels(std::vector<Level> levels) = 0;
    // One level on top.
    virtual void push(Level level) = 0;
    // Keeps the first 'depth' levels (at least 1).
    virtual void popTo(std::size_t depth) = 0;

    // What the view holds now (changes of this turn included).
    virtual std::size_t depth() const = 0;
    virtual const Level &level(std::size_t index) const = 0;
    // The level on screen (the target of a running transition), or null.
    virtual GtkWidget *visibleWidget() const = 0;
    virtual bool transitionRunning() const = 0;
    virtual bool swiping() const = 0;

    // Back by the user, as the back button does: keeps 'kept' levels.
    virtual void userBack(std::size_t kept) = 0;

    // A back button for a pushed level's bar: goes back one level; a
    // right-click lists the levels below ('titleOf' names them).
    virtual GtkWidget *makeBackButton(std::function<std::string(std::size_t index)> titleOf) = 0;
};

// Whether a stack view on show under 'top' holds a level above its first,
// so that the user's back (Alt+Left, the mouse's back button) stays within
// it.
bool stackOnShowCanGoBack(GtkWidget *top);

} // namespace ferro
