/*
 * Runs a reload as a chain of steps that hop between two threads. reload() reads the main-thread
 * state, puts it in a Step and queues runStep() on the runtime's queue; that restarts PHP and
 * posts back to the main queue, where finishReload() ends the reload or begins the pending one. In
 * platform mode an event is sent again and again until the step gets its turn, because PHP's event
 * loop can hold the queue the step waits in. Any path through the step has to reach
 * finishReload(), or later requests would just be marked pending.
 */
#include "hot_reload_coordinator.h"

#include <glib.h>

#include <fstream>
#include <nlohmann/json.hpp>
#include <sstream>

#include "hot_reload_server.h"
#include "notification_center.h"

namespace ferro {

// ---- rules -----------------------------------------------------------------------------

std::string cacheBustedAddress(const std::optional<std::string> &base, std::int64_t stampMs)
{
    const std::string address = base.value_or("php://127.0.0.1/");
    const char *separator = address.find('?') != std::string::npos ? "&" : "?";
    return address + separator + "_cb=" + std::to_string(stampMs);
}

std::optional<std::string> hotRestartAddress(const std::optional<std::string> &fileText)
{
    if (!fileText) {
        return std::nullopt;
    }
    // The last argument turns exceptions off, so a half-written or empty file gives a discarded
    // value instead of a throw.
    const nlohmann::json value = nlohmann::json::parse(*fileText, nullptr, false);
    if (!value.is_object()) {
        return std::nullopt; // also a parse error (discarded)
    }
    const auto uri = value.find("uri");
    if (uri == value.end() || !uri->is_string() || uri->get_ref<const std::string &>().empty()) {
        return std::nullopt;
    }
    return uri->get<std::string>();
}

std::string addressPath(const std::string &address)
{
    // The ENCODED flag leaves percent escapes in the path as they were, so the path can be
    // requested again unchanged.
    GUri *uri = g_uri_parse(address.c_str(), G_URI_FLAGS_ENCODED, nullptr);
    if (!uri) {
        return "";
    }
    std::string path = g_uri_get_path(uri);
    g_uri_unref(uri);
    return path;
}

RequestData reloadRequest(const std::string &address)
{
    RequestData request;
    request.method = "GET";
    const auto mark = address.find('?');
    // Without a "?" mark is npos and substr takes the whole address. "/a?b=1?c" splits into "/a"
    // and "b=1?c".
    request.uri = address.substr(0, mark);
    if (mark != std::string::npos) {
        request.query = address.substr(mark + 1);
    }
    return request;
}

namespace {

std::optional<std::string> readFile(const std::string &path)
{
    std::ifstream in(path, std::ios::binary);
    if (!in) {
        return std::nullopt;
    }
    std::ostringstream text;
    text << in.rdbuf();
    if (in.bad()) {
        return std::nullopt;
    }
    return text.str();
}

bool validURL(const std::string &text) { return g_uri_is_valid(text.c_str(), G_URI_FLAGS_ENCODED, nullptr); }

} // namespace

// ---- the coordinator ----------------------------------------------------------------

HotReloadCoordinator &HotReloadCoordinator::shared()
{
    // The services start out empty, and calling an empty std::function throws, so setServices()
    // has to come before the first reload.
    static HotReloadCoordinator *coordinator = new HotReloadCoordinator(HotReloadServices{}); // never ends
    return *coordinator;
}

HotReloadCoordinator::HotReloadCoordinator(HotReloadServices services)
    : services_(std::move(services)), self_(std::make_shared<HotReloadCoordinator *>(this))
{
}

// Clearing the shared slot makes callbacks that are still queued find null and return.
HotReloadCoordinator::~HotReloadCoordinator()
{
    *self_ = nullptr;
    if (activated_) {
        NotificationCenter::defaultCenter().removeObserver(observer_);
    }
}

// Wraps work for a queue that may outlive the coordinator. The closure holds the slot weakly and
// looks through it when it runs, not when it is posted.
std::function<void()> HotReloadCoordinator::guarded(std::function<void(HotReloadCoordinator &)> work)
{
    return [weak = std::weak_ptr<HotReloadCoordinator *>(self_), work = std::move(work)] {
        if (auto self = weak.lock(); self && *self) {
            work(**self);
        }
    };
}

void HotReloadCoordinator::activate()
{
    // A second observer would turn one notification into two reload() calls, the second marked
    // pending, so PHP would restart twice.
    if (activated_) {
        return;
    }
    activated_ = true;
    // Held weakly too: a post that began before this coordinator went does nothing.
    observer_ = NotificationCenter::defaultCenter().addObserver(
        reloadWebViewNotification,
        [run = guarded([](HotReloadCoordinator &self) { self.reload(); })](const Notification &) { run(); });
}

void HotReloadCoordinator::reload()
{
    if (reloadInProgress_) {
        reloadPending_ = true;
        return;
    }
    reloadInProgress_ = true;
    reloadPending_ = false;
    // Read once and carried in the Step, so the whole reload follows one mode even if the UI
    // changes meanwhile.
    const bool platformMode = services_.isActive();
    // The page's path, else the start path; an empty path (a page at the
    // bare origin, or none at all) is the start path too.
    std::string fallback;
    if (auto view = services_.webView()) {
        if (auto address = view->address()) {
            fallback = addressPath(*address);
        }
    }
    if (fallback.empty()) {
        fallback = services_.startPath();
    }
    if (platformMode) {
        services_.post([setReloading = services_.setReloading] { setReloading(true); });
        // Sent at once, and repeated by the retrigger in case PHP misses it; the step queued below
        // can't run until PHP gives up the queue.
        services_.sendHotReloadEvent();
        startEventRetrigger();
    }
    Step step{platformMode, fallback, platformMode && services_.screenFromWebPage && services_.screenFromWebPage()};
    services_.executeOnPHPThreadAsync([weak = std::weak_ptr<HotReloadCoordinator *>(self_), step] {
        if (auto self = weak.lock(); self && *self) {
            (*self)->runStep(step);
        }
    });
}

// The flag is no count: three requests during one reload give a single further reload. It is
// posted, so it starts on a fresh turn of the main queue.
void HotReloadCoordinator::finishReload()
{
    reloadInProgress_ = false;
    if (reloadPending_) {
        reloadPending_ = false;
        services_.post(guarded([](HotReloadCoordinator &self) { self.reload(); }));
    }
}

void HotReloadCoordinator::startEventRetrigger()
{
    // Posted before the step is queued, so in the FIFO main queue this start runs ahead of the
    // stop that runStep() posts. The other way round, the stop would miss the chain.
    services_.post(guarded([](HotReloadCoordinator &self) {
        self.retriggerGeneration_ += 1;
        self.scheduleEventRetrigger(self.retriggerGeneration_, 0);
    }));
}

// Cancels without touching the timer: one waiting with generation 3 finds 4 when it fires and ends
// its chain.
void HotReloadCoordinator::stopEventRetrigger() { retriggerGeneration_ += 1; }

void HotReloadCoordinator::scheduleEventRetrigger(std::int64_t generation, int attempt)
{
    services_.postAfter(retriggerInterval, guarded([generation, attempt](HotReloadCoordinator &self) {
                            if (self.retriggerGeneration_ != generation) {
                                return;
                            }
                            // Attempts 0 to 59 each send an event, the first after 0.5 s and the
                            // last after 30 s; attempt 60 logs and ends the chain.
                            if (attempt >= retriggerLimit) {
                                self.services_.log(
                                    "⚠️ Hot reload retrigger gave up after 30s — PHP never left its event loop");
                                return;
                            }
                            self.services_.sendHotReloadEvent();
                            self.scheduleEventRetrigger(generation, attempt + 1);
                        }));
}

// On the runtime's queue.
void HotReloadCoordinator::runStep(const Step &step)
{
    HotReloadServices &s = services_;
    // Reaching this point shows that PHP has left the queue, so the repeated events have done
    // their work.
    s.post(guarded([](HotReloadCoordinator &self) { self.stopEventRetrigger(); }));
    if (step.platformMode) {
        s.stopWatching(true);
        s.unregisterRegion();
    }
    if (s.isBooted()) {
        // Worker and pool are stopped before the runtime goes down and started after it is up, so
        // neither spans the reboot.
        s.workerStopAndWait();
        s.poolStop();
        (void)s.reboot(); // worker and pool start again whatever it gave
        (void)s.artisan("view:clear");
        s.workerStart();
        s.poolStart();
    } else if (s.persistentMode && s.persistentMode()) {
        // Classic only because a boot failed (a reload over a syntax error,
        // or the launch's own boot): the fixed app boots persistent again,
        // with its worker and async slots.
        s.workerStopAndWait();
        s.poolStop();
        // Unlike the branch above, a failed boot here leaves worker and pool stopped, and the
        // views are cleared through the classic runner if there is one.
        if (s.reboot()) {
            s.log("🔄 Hot reload booted the persistent runtime again");
            (void)s.artisan("view:clear");
            s.workerStart();
            s.poolStart();
        } else if (s.classicArtisan) {
            s.classicArtisan({"view:clear"});
        }
    } else if (s.classicArtisan) {
        s.classicArtisan({"view:clear"});
    }
    if (!step.platformMode) {
        s.post(guarded([](HotReloadCoordinator &self) { self.webStep(); }));
        return;
    }
    // Posted ahead of the dispatch, so a new reload need not wait for it to return;
    // reloadInProgress_ would otherwise stay set as long as PHP holds this queue.
    s.post(guarded([](HotReloadCoordinator &self) { self.finishReload(); }));
    if (step.screenFromWebPage) {
        s.log("🔄 Hot reload: the web view's request shows the native screen again");
        return;
    }
    const std::string address = hotRestartAddress(readFile(s.hotRestartPath())).value_or(step.fallbackPath);
    // The answer is not looked at: PHP answers by publishing a tree, and
    // the first one applied takes the reload pill away.
    (void)s.dispatch(reloadRequest(address));
}

void HotReloadCoordinator::webStep()
{
    // Asked for again, since the view may have gone or been replaced while the step ran.
    auto view = services_.webView();
    if (!view) {
        finishReload();
        return;
    }
    view->stopLoading();
    const std::string next = cacheBustedAddress(view->address(), services_.nowMs());
    if (validURL(next)) {
        view->load(next);
    }
    finishReload();
}

} // namespace ferro
