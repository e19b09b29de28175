// Turns each reload notification into a reload of the running PHP app
// without restarting the program: the persistent runtime, the queue worker
// and the async pool are restarted on the runtime's queue, compiled views
// are cleared, and the app is shown again: the web page is loaded anew with
// a "_cb=" stamp, or, while platform screens show, the address the app left
// in storage/framework/.hot_restart (else the page's path, else the start
// path) is requested again. Requests during a reload collapse into one
// pending reload. Main-thread state; the step runs on the runtime's queue.
#pragma once

#include <chrono>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "notification_center.h"
#include "request_data.h"

namespace ferro {

// What the coordinator uses of the rest of the app. The live set is
// liveHotReloadServices(); tests give their own.
struct HotReloadServices {
    // The shared web view, while one exists.
    struct WebView {
        virtual ~WebView() = default;
        virtual std::optional<std::string> address() = 0; // absolute, none before the first load
        virtual void stopLoading() = 0;
        virtual void load(const std::string &url) = 0;
    };

    // Main thread.
    std::function<bool()> isActive;           // platform screens are the UI
    std::function<bool()> screenFromWebPage;  // ... reached from a web page's link (may be empty)
    std::function<void(bool)> setReloading;   // the reload pill
    std::function<void()> sendHotReloadEvent; // asks PHP to leave its event loop
    std::function<std::shared_ptr<WebView>()> webView;
    std::function<std::string()> startPath;
    // Main queue: always deferred, FIFO.
    std::function<void(std::function<void()>)> post;
    std::function<void(std::chrono::milliseconds, std::function<void()>)> postAfter;

    // The persistent runtime's serial queue and what runs on it.
    std::function<void(std::function<void()>)> executeOnPHPThreadAsync;
    std::function<bool()> isBooted;
    // Whether the app runs in the persistent runtime (not a bundle set to
    // classic mode): then a reload after a failed boot boots it again.
    std::function<bool()> persistentMode;
    std::function<bool()> reboot;
    std::function<std::string(const std::string &)> artisan;
    std::function<std::string(const RequestData &)> dispatch;
    std::function<void()> workerStopAndWait, workerStart, poolStop, poolStart;
    std::function<void(bool preserveTree)> stopWatching;
    std::function<void()> unregisterRegion;
    // The classic runner's artisan; empty when there is no app object.
    std::function<void(const std::vector<std::string> &)> classicArtisan;
    // storage/framework/.hot_restart under Application Support.
    std::function<std::string()> hotRestartPath;

    std::function<std::int64_t()> nowMs; // milliseconds since 1970
    std::function<void(std::string_view)> log;
};

// ---- the coordinator's rules, apart --------------------------------------------

// The web view's next address: base (or "php://127.0.0.1/" when none) with
// "_cb=<stamp>" appended after "?" or, when base has a query, "&".
std::string cacheBustedAddress(const std::optional<std::string> &base, std::int64_t stampMs);
// The "uri" of a .hot_restart text: a non-empty string member of a JSON
// object; nothing otherwise (missing file, not JSON, not an object).
std::optional<std::string> hotRestartAddress(const std::optional<std::string> &fileText);
// The path of an absolute address ("" when it has none or cannot be read).
std::string addressPath(const std::string &address);
// The reload's GET: the address split at its first "?" into path and query.
RequestData reloadRequest(const std::string &address);

class HotReloadCoordinator {
public:
    static constexpr int retriggerLimit = 60;
    static constexpr std::chrono::milliseconds retriggerInterval{500};

    static HotReloadCoordinator &shared();

    explicit HotReloadCoordinator(HotReloadServices services);
    ~HotReloadCoordinator();
    HotReloadCoordinator(const HotReloadCoordinator &) = delete;
    HotReloadCoordinator &operator=(const HotReloadCoordinator &) = delete;

    // The shared coordinator's services; set once before activate().
    void setServices(HotReloadServices services) { services_ = std::move(services); }

    // Observes the reload notification (once; removed with the coordinator).
    void activate();
    // Main thread: begins a reload, or marks one pending.
    void reload();

    bool reloadInProgress() const { return reloadInProgress_; }
    bool reloadPending() const { return reloadPending_; }

private:
    struct Step {
        bool platformMode;
        std::string fallbackPath;
        // The screen on show came from a web page's link: the web view's own
        // request brings it back (PHP answers it with itself, followed after
        // the reboot), so nothing is requested here.
        bool screenFromWebPage = false;
    };
    void finishReload();
    void startEventRetrigger();
    void stopEventRetrigger();
    void scheduleEventRetrigger(std::int64_t generation, int attempt);
    void runStep(const Step &step);
    void webStep();

    HotReloadServices services_;
    // Deferred steps hold this weakly: they do nothing once it is gone.
    std::function<void()> guarded(std::function<void(HotReloadCoordinator &)> work);
    std::shared_ptr<HotReloadCoordinator *> self_;
    bool reloadInProgress_ = false;
    bool reloadPending_ = false;
    bool activated_ = false;
    NotificationCenter::Token observer_ = 0;
    std::int64_t retriggerGeneration_ = 0;
};

} // namespace ferro
