// When a page counts as shown, without the toolkit.
#pragma once

namespace ferro {

// The life of page loads as the view reports them. WebKitGTK reports a
// finished load also after a failed one, so a finish counts as a shown page
// only when no failure came since the load started: a failed first load
// neither marks the app initialised nor fades the view in.
class PageLoadTracker {
public:
    struct Finish {
        bool markInitialized = false; // the first shown page, once
        bool fadeIn = false;          // every shown page
    };

    void loadStarted();
    void loadFailed();
    Finish loadFinished();

    bool hasCompletedInitialLoad() const { return hasCompletedInitialLoad_; }
    bool currentLoadFailed() const { return failed_; }

private:
    bool hasCompletedInitialLoad_ = false;
    bool failed_ = false;
};

} // namespace ferro
