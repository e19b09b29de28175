/*
 * A failure sticks until the next start, so after a failed first load it is a later good one that
 * marks initialisation.
 */
#include "page_load_tracker.h"

namespace ferro {

void PageLoadTracker::loadStarted() { failed_ = false; }

void PageLoadTracker::loadFailed() { failed_ = true; }

PageLoadTracker::Finish PageLoadTracker::loadFinished()
{
    Finish finish;
    if (failed_) {
        return finish;
    }
    finish.fadeIn = true;
    if (!hasCompletedInitialLoad_) {
        hasCompletedInitialLoad_ = true;
        finish.markInitialized = true;
    }
    return finish;
}

} // namespace ferro
