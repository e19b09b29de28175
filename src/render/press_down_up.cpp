/*
 * Passes a watched press on to the element bridge, with pairing_ deciding which edges count. set()
 * swaps ids and listener together.
 */
#include "press_down_up.h"

#include "element_bridge.h"
#include "gesture_press_watch.h"

namespace ferro {

void PressDownUp::set(const ClickIds &ids, const ClickIds &old)
{
    ids_ = ids;
    const bool wanted = ids_.pressDown || ids_.pressUp;
    PressWatch *watch = wanted ? &PressWatch::on(widget_) : PressWatch::find(widget_);
    if (!watch) {
        return;
    }
    if (!wanted) {
        // Callbacks gone mid-press: the press they saw start still ends.
        if (pairing_.end() && old.pressUp) {
            // ids_ already holds the new ids here, so the closing up goes to the old callback and
            // node.
            send(old.pressUp, old.node);
        }
        watch->setListener(PressWatch::Client::DownUp, {});
        return;
    }
    watch->setListener(PressWatch::Client::DownUp, [this](bool pressed, bool) {
        if (pressed) {
            // begin() runs even without a down callback, so that the release still finds its
            // start.
            if (pairing_.begin() && ids_.pressDown) {
                send(ids_.pressDown, ids_.node);
            }
        } else if (pairing_.end() && ids_.pressUp) {
            send(ids_.pressUp, ids_.node);
        }
    });
}

void PressDownUp::send(uint32_t callback, uint32_t node) { FerroElementBridge::sendPressEvent(callback, node); }

} // namespace ferro
