/*
 * Binds each service the coordinator calls to the app's shared objects, with small lambdas that
 * look most of them up at call time. The web view is wrapped in a port, so the coordinator itself
 * needs no WebKit. The start path and the classic runner come from the caller and are passed
 * through as given.
 */
#include "hot_reload_live.h"

#include <webkit/webkit.h>

#include <chrono>

#include "app_paths.h"
#include "async_executor.h"
#include "console_log.h"
#include "content_view.h"
#include "gobject_ref.h"
#include "gobject_ref.h"
#include "element_bridge.h"
#include "main_queue.h"
#include "persistent_runtime.h"
#include "queue_worker.h"
#include "shared_webview.h"
#include "ui_bridge.h"

namespace ferro {

namespace {

// Holds its own reference, so the view stays alive as long as the port does, even if the shared
// one is dropped meanwhile.
class SharedWebViewPort : public HotReloadServices::WebView {
public:
    explicit SharedWebViewPort(WebKitWebView *view) : view_(retainRef(view)) {}

    std::optional<std::string> address() override
    {
        const char *uri = webkit_web_view_get_uri(view_.get());
        // Null and empty both count as no address, which lets cacheBustedAddress() fall back to
        // its default.
        if (!uri || !*uri) {
            return std::nullopt;
        }
        return std::string(uri);
    }
    void stopLoading() override { webkit_web_view_stop_loading(view_.get()); }
    void load(const std::string &url) override { webkit_web_view_load_uri(view_.get(), url.c_str()); }

private:
    GRef<WebKitWebView> view_;
};

} // namespace

HotReloadServices liveHotReloadServices(std::function<std::string()> startPath,
                                        std::function<void(const std::vector<std::string> &)> classicArtisan)
{
    HotReloadServices s;
    s.isActive = [] { return FerroUIBridge::shared().isActive(); };
    s.screenFromWebPage = [] { return nativeScreenFromWebPage(); };
    s.setReloading = [](bool reloading) { FerroUIBridge::shared().isReloading.set(reloading); };
    s.sendHotReloadEvent = [] { FerroUIBridge::sendHotReloadEvent(); };
    s.webView = []() -> std::shared_ptr<HotReloadServices::WebView> {
        WebKitWebView *view = SharedWebView::shared().webView();
        return view ? std::make_shared<SharedWebViewPort>(view) : nullptr;
    };
    s.startPath = std::move(startPath);
    // The coordinator relies on this queue's order: the retrigger's start must run before its
    // stop.
    s.post = [](std::function<void()> work) { MainQueue::async(std::move(work)); };
    s.postAfter = [](std::chrono::milliseconds delay, std::function<void()> work) {
        MainQueue::asyncAfter(delay, std::move(work));
    };
    // The lambdas capture the runtime object itself, not this local name, so they stay valid after
    // the function returns.
    PersistentPHPRuntime &runtime = PersistentPHPRuntime::shared();
    s.executeOnPHPThreadAsync = [&runtime](std::function<void()> work) {
        runtime.executeOnPHPThreadAsync(std::move(work));
    };
    s.isBooted = [&runtime] { return runtime.isBooted(); };
    s.reboot = [&runtime] { return runtime.reboot(); };
    s.artisan = [&runtime](const std::string &command) { return runtime.artisan(command); };
    s.dispatch = [&runtime](const RequestData &request) { return runtime.dispatch(request); };
    s.workerStopAndWait = [] { PHPQueueWorker::shared().stopAndWait(); };
    s.workerStart = [] { PHPQueueWorker::shared().start(); };
    s.poolStop = [] { AsyncTaskExecutor::shared().stop(); };
    s.poolStart = [] { AsyncTaskExecutor::shared().start(); };
    s.stopWatching = [](bool preserveTree) { FerroElementBridge::stopWatching(preserveTree); };
    s.unregisterRegion = [] { FerroElementBridge::unregisterRegion(); };
    // Moved in bare, not wrapped in a lambda: an empty function must stay empty, as the
    // coordinator tests it before calling.
    s.classicArtisan = std::move(classicArtisan);
    s.hotRestartPath = [] { return AppPaths::supportDir() + "/storage/framework/.hot_restart"; };
    s.nowMs = [] {
        // Wall-clock time, so stamps also differ from those of an earlier run of the program.
        return std::int64_t(
            std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::system_clock::now().time_since_epoch())
                .count());
    };
    s.log = [](std::string_view line) { consoleLog(line); };
    return s;
}

} // namespace ferro
