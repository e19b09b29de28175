/*
 * Answers the web view's loads from asset files or from PHP. startLoading tries the asset folder
 * first; otherwise the stored cookies are read, produce hands the request to one of three PHP back
 * ends, and the result returns through the main queue to handleAnswer, which stores the new
 * cookies and then answers, fails or sends a redirect round the same loop. The table of active
 * tasks ties the stages together: stop only removes the entry, and later stages look the task up
 * before they act on it. settingsLock_ guards the settings that may change between loads.
 */
#include "scheme_handler.h"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <thread>

#include "asset_files.h"
#include "canned_answer.h"
#include "classic_runner.h"
#include "console_log.h"
#include "companion_session.h"
#include "main_queue.h"
#include "malloc_text.h"
#include "notification_center.h"
#include "persistent_runtime.h"
#include "remote_forward.h"
#include "request_answerer.h"
#include "runtime_context.h"
#include "script_stop.h"

namespace ferro {

namespace {

// The lookup respects letter case, so callers try each spelling they accept. The pointer leads
// into the request's map and holds only while that entry stays.
const std::string *findHeader(const RequestData &request, const char *name)
{
    auto it = request.headers.find(name);
    return it == request.headers.end() ? nullptr : &it->second;
}

using Clock = std::chrono::steady_clock;

double msBetween(Clock::time_point from, Clock::time_point to)
{
    return std::chrono::duration<double, std::milli>(to - from).count();
}

} // namespace

// A load's road, stage by stage (main thread, except the runtime's points):
// a load over kSlowMs is told with where its time went, so that a slow one
// says whether it waited for the cookie store, for PHP (its runtime's queue
// or the script) or for the main loop.
struct PHPSchemeHandler::LoadTiming {
    static constexpr double kSlowMs = 500;
    Clock::time_point started = Clock::now();
    // A point still at its default, the clock's epoch, was not recorded. tellIfSlow relies on this
    // for phpBegan, which only the shared runtime's road in produce sets.
    Clock::time_point cookiesRead, handedOver, phpBegan, phpEnded, onMain, cookiesStored;
    int redirects = 0;
    std::mutex lock; // the runtime's points are written on its thread

    // Needs handedOver, phpEnded, onMain and cookiesStored to be set, so handleAnswer calls it
    // only at the end of a road; loads that fail or leave for an external URL are not reported. A
    // total of exactly 500 ms is.
    void tellIfSlow(const RequestData &request)
    {
        const Clock::time_point done = Clock::now();
        const double total = msBetween(started, done);
        if (total < kSlowMs) {
            return;
        }
        std::lock_guard<std::mutex> guard(lock);
        char line[1024];
        // The runtime's points: a dedicated runtime's answer only says when it
        // left (its queue and the script are one figure there).
        char runtime[96];
        // With handedOver at 20 ms, phpBegan at 320 and phpEnded at 620, the text says 300 ms
        // waiting and 300 ms PHP; without phpBegan it is one figure of 600 ms.
        if (phpBegan != Clock::time_point{}) {
            std::snprintf(runtime, sizeof runtime, "waiting for the runtime %.0f ms, PHP %.0f ms",
                          msBetween(handedOver, phpBegan), msBetween(phpBegan, phpEnded));
        } else {
            std::snprintf(runtime, sizeof runtime, "the runtime's queue and PHP %.0f ms",
                          msBetween(handedOver, phpEnded));
        }
        const std::string after = redirects ? ", after " + std::to_string(redirects) + " redirect(s)" : "";
        std::snprintf(
            line, sizeof line,
            "[Ferrovane] ⏱️ slow load %s %s: %.0f ms (cookies read %.0f ms, %s, answer waiting for the main "
            "loop %.0f ms, cookies stored %.0f ms%s)",
            request.method.c_str(), request.uri.c_str(), total, msBetween(started, cookiesRead), runtime,
            msBetween(phpEnded, onMain), msBetween(onMain, cookiesStored), after.c_str());
        consoleLog(line);
    }
};

std::vector<CookieProperties> cookiesOfAnswer(std::string_view raw)
{
    std::vector<CookieProperties> cookies;
    for (const std::string &text : setCookieValues(raw)) {
        CookieProperties cookie = parseSetCookieHeader(text, kServeDomain);
        if (cookie.usable()) {
            cookies.push_back(std::move(cookie));
        }
    }
    return cookies;
}

std::shared_ptr<PHPSchemeHandler> PHPSchemeHandler::create(std::shared_ptr<CookieStore> cookies)
{
    // shared_from_this and weak_from_this work only on a handler already owned by a shared_ptr, so
    // building one any other way would break startLoading, forwardToPHP, handleAnswer and produce.
    return std::shared_ptr<PHPSchemeHandler>(new PHPSchemeHandler(std::move(cookies)));
}

PHPSchemeHandler::PHPSchemeHandler(std::shared_ptr<CookieStore> cookies) : cookies_(std::move(cookies)) {}

void PHPSchemeHandler::setDedicatedRuntime(std::shared_ptr<RequestAnswerer> runtime)
{
    std::lock_guard<std::mutex> guard(settingsLock_);
    dedicatedRuntime_ = std::move(runtime);
}

// Hands out a copy of the pointer, so a runtime replaced during a dispatch stays alive until that
// call returns. produce asks anew for each request: a redirect's next hop can go to a different
// runtime than the first.
std::shared_ptr<RequestAnswerer> PHPSchemeHandler::dedicatedRuntime() const
{
    std::lock_guard<std::mutex> guard(settingsLock_);
    return dedicatedRuntime_;
}

void PHPSchemeHandler::setRedirectHandler(std::function<void(const std::string &)> handler)
{
    std::lock_guard<std::mutex> guard(settingsLock_);
    redirectHandler_ = std::move(handler);
}

void PHPSchemeHandler::setOrphanedExitHandler(std::function<void(const std::string &)> handler)
{
    std::lock_guard<std::mutex> guard(settingsLock_);
    orphanedExitHandler_ = std::move(handler);
}

void PHPSchemeHandler::setRemoteTimeout(long seconds)
{
    std::lock_guard<std::mutex> guard(settingsLock_);
    remoteTimeout_ = seconds;
}

// ---- tasks --------------------------------------------------------------------

void PHPSchemeHandler::start(std::shared_ptr<SchemeTask> task)
{
    {
        std::lock_guard<std::mutex> guard(taskLock_);
        // Registered before loading starts, since finish and failTask drop a task that is not in
        // the table. The lock ends with this block because startLoading can reach finish at once,
        // and that locks the same non-recursive mutex.
        activeTasks_[task.get()] = task;
    }
    startLoading(task);
}

// Takes the task out of the table and nothing more: a running script is not interrupted, and its
// answer is sorted out in handleAnswer, where the cookies are still stored. Stopping a task that
// is absent only logs.
void PHPSchemeHandler::stop(SchemeTask *task)
{
    std::shared_ptr<SchemeTask> kept; // the table may hold the last reference
    {
        std::lock_guard<std::mutex> guard(taskLock_);
        auto it = activeTasks_.find(task);
        if (it != activeTasks_.end()) {
            kept = std::move(it->second);
            activeTasks_.erase(it);
        }
    }
    consoleLog("Canceling scheme task: " + task->description());
}

bool PHPSchemeHandler::isTaskActive(const SchemeTask *task) const
{
    std::lock_guard<std::mutex> guard(taskLock_);
    return activeTasks_.count(task) != 0;
}

void PHPSchemeHandler::removeTask(const SchemeTask *task)
{
    std::lock_guard<std::mutex> guard(taskLock_);
    activeTasks_.erase(task);
}

std::size_t PHPSchemeHandler::activeTaskCount() const
{
    std::lock_guard<std::mutex> guard(taskLock_);
    return activeTasks_.size();
}

void PHPSchemeHandler::finish(const std::shared_ptr<SchemeTask> &task, SchemeResponse response)
{
    if (!isTaskActive(task.get())) {
        // An unsent response still owns its open descriptor, and nobody else would close it.
        if (response.file) {
            ::close(response.file->fd);
        }
        return;
    }
    // Removed before responding, so a second finish or failTask for the same task finds no entry
    // and sends nothing; failTask keeps the same order.
    removeTask(task.get());
    task->respond(std::move(response));
}

void PHPSchemeHandler::failTask(const std::shared_ptr<SchemeTask> &task, const ServeError &error)
{
    consoleLog("ERROR: " + error.description);
    if (!isTaskActive(task.get())) {
        return;
    }
    removeTask(task.get());
    task->fail(error);
}

// ---- the road of one load -------------------------------------------------------

void PHPSchemeHandler::startLoading(const std::shared_ptr<SchemeTask> &task)
{
    if (task->request().url.empty()) {
        failTask(task, ServeError{400, "Invalid request"});
        return;
    }
    auto extracted = extractRequestData(task->request(), domain);
    if (auto *error = std::get_if<ServeError>(&extracted)) {
        failTask(task, *error);
        return;
    }
    auto &request = std::get<ExtractedRequest>(extracted);
    if (request.assetComponents && serveAsset(task, request.request, *request.assetComponents)) {
        return;
    }
    auto self = shared_from_this();
    auto timing = std::make_shared<LoadTiming>();
    cookies_->getAll(
        [self, task, timing, data = std::move(request.request)](std::vector<StoredCookie> cookies) mutable {
            if (!self->isTaskActive(task.get())) {
                return;
            }
            timing->cookiesRead = Clock::now();
            applyCookieHeaders(data, cookies, self->domain);
            self->forwardToPHP(std::move(data), task, 0, timing);
        });
}

// Returns true only after finish has taken the task. No matching file or a failed open gives false
// with no response sent, and startLoading then passes the request on to PHP.
bool PHPSchemeHandler::serveAsset(const std::shared_ptr<SchemeTask> &task, const RequestData &request,
                                  const std::vector<std::string> &components)
{
    const std::string publicDir = RuntimeContext::shared().appPath() + "/public";
    const std::string *range = findHeader(request, "Range");
    if (!range) {
        range = findHeader(request, "range");
    }
    auto answer = planAsset(publicDir, components, range ? std::optional<std::string_view>(*range) : std::nullopt);
    if (!answer) {
        return false;
    }
    SchemeResponse response;
    response.status = answer->status;
    response.headers = std::move(answer->headers);
    // A 416 answer, for a range outside the file, has no file body, so no descriptor is opened.
    // Otherwise the descriptor belongs to the response from here on, and finish either passes it
    // on or closes it.
    if (answer->status != 416) {
        int fd = ::open(answer->path.c_str(), O_RDONLY | O_CLOEXEC);
        if (fd < 0) {
            consoleLog(std::string("⚠️ Error serving asset: ") + std::strerror(errno));
            return false;
        }
        response.file = FileSegment{fd, answer->offset, answer->length};
    }
    finish(task, std::move(response));
    return true;
}

void PHPSchemeHandler::forwardToPHP(RequestData request, std::shared_ptr<SchemeTask> task, int redirectCount,
                                    std::shared_ptr<LoadTiming> timing)
{
    auto self = shared_from_this();
    // produce takes its request by reference while the lambda argument moves the record away, so
    // without the copy it would read an emptied one. The moved original goes to handleAnswer,
    // where decideNextStep bases a redirect's next request on it.
    RequestData copy = request;
    produce(copy, timing,
            [self, request = std::move(request), task, redirectCount, timing](ProducedAnswer answer) mutable {
                self->handleAnswer(std::move(request), std::move(task), redirectCount, std::move(answer),
                                   std::move(timing));
            });
}

void PHPSchemeHandler::storeCookies(std::vector<CookieProperties> cookies, std::function<void()> done)
{
    // With no cookies no add callback would run, and done would never be called.
    if (cookies.empty()) {
        done();
        return;
    }
    // The full count is set before the first add, so callbacks that run at once cannot bring it to
    // zero early: with three cookies it goes 2, 1, 0 and done runs once. The counter is a plain
    // integer, so the callbacks must not run at the same time on different threads.
    auto remaining = std::make_shared<std::size_t>(cookies.size());
    auto shared = std::make_shared<std::function<void()>>(std::move(done));
    for (const CookieProperties &cookie : cookies) {
        cookies_->add(cookie, [remaining, shared] {
            if (--*remaining == 0) {
                (*shared)();
            }
        });
    }
}

void PHPSchemeHandler::handleAnswer(RequestData request, std::shared_ptr<SchemeTask> task, int redirectCount,
                                    ProducedAnswer answer, std::shared_ptr<LoadTiming> timing)
{
    auto self = shared_from_this();
    timing->onMain = Clock::now();
    std::vector<CookieProperties> cookies = std::move(answer.cookies);
    // The cookies go into the store before anything reads the answer, so a
    // redirect that follows, and the page's next request, carry them.
    storeCookies(std::move(cookies), [self, request = std::move(request), task, redirectCount, timing,
                                      answer = std::move(answer)]() mutable {
        timing->cookiesStored = Clock::now();
        // Cookies of a stopped load have been stored by now; only its answer is withheld. Without
        // raw the transport failed and there is no redirect to look for.
        if (!self->isTaskActive(task.get())) {
            if (answer.raw) {
                self->handleOrphanedFerroExit(*task, *answer.raw);
            }
            return;
        }
        if (!answer.raw) {
            self->failTask(task, answer.error);
            return;
        }
        consoleLog("Processing response...");
        ParsedResponse parsed = parseRawResponse(std::move(*answer.raw));
        // Text without a header block, such as produce's "No response from Laravel", is shown as
        // an HTML page with status 500. The length is taken before the body is moved away.
        if (!parsed.hasBlankLine) {
            SchemeResponse response;
            response.status = 500;
            response.headers = {{"Content-Type", "text/html"}, {"Content-Length", std::to_string(parsed.body.size())}};
            response.body = std::move(parsed.body);
            consoleLog("ERROR: Invalid PHP Response Format");
            self->finish(task, std::move(response));
            return;
        }
        NextStep step = decideNextStep(request, parsed, redirectCount, self->maxRedirects, self->domain);
        if (auto *follow = std::get_if<FollowInternal>(&step)) {
            // The redirect's own road is timed from here.
            auto next = std::make_shared<LoadTiming>();
            next->redirects = follow->redirectCount;
            // The store is read again, since the redirecting answer may have just added to it; the
            // first request's cookie header would miss those.
            self->cookies_->getAll(
                [self, task, next, follow = std::move(*follow)](std::vector<StoredCookie> stored) mutable {
                    if (!self->isTaskActive(task.get())) {
                        return;
                    }
                    next->cookiesRead = Clock::now();
                    refreshCookieHeader(follow.next, stored, self->domain);
                    self->forwardToPHP(std::move(follow.next), task, follow.redirectCount, next);
                });
            timing->tellIfSlow(request);
            return;
        }
        if (auto *failure = std::get_if<RedirectFailure>(&step)) {
            self->failTask(task, failure->error);
            return;
        }
        SchemeResponse response;
        response.status = parsed.status;
        response.headers = std::move(parsed.headers);
        if (auto *external = std::get_if<ExternalRedirect>(&step)) {
            consoleLog("[Ferrovane] redirect handed to the web view: " + external->url);
            std::function<void(const std::string &)> handler;
            {
                // The handler is copied and called outside the lock, so it may call a setter of
                // this class without blocking on the same mutex.
                std::lock_guard<std::mutex> guard(self->settingsLock_);
                handler = self->redirectHandler_;
            }
            if (handler) {
                handler(external->url);
            } else {
                NotificationCenter::defaultCenter().post("RedirectToURLNotification", {{"url", external->url}});
            }
            // The view loads the URL itself; this load ends with the 3xx.
            self->finish(task, std::move(response));
            return;
        }
        consoleLog("Forwarding response to WebView");
        response.body = std::move(parsed.body);
        self->finish(task, std::move(response));
        consoleLog("Done");
        timing->tellIfSlow(request);
    });
}

void PHPSchemeHandler::handleOrphanedFerroExit(const SchemeTask &task, const std::string &raw)
{
    // Only a page load hands over to the web view. A fetch, image or
    // prefetch the page cancelled (an aborted request to a route that
    // redirects to a sign-in, say) would otherwise navigate the whole view
    // away from the page the user is on.
    if (!task.isMainFrameNavigation()) {
        return;
    }
    auto path = orphanedExitPath(raw);
    if (!path) {
        return;
    }
    consoleLog("[FerroBoot] ⇄ orphaned EXIT_WEB → " + *path + " (scheme task was cancelled)");
    std::function<void(const std::string &)> handler;
    {
        std::lock_guard<std::mutex> guard(settingsLock_);
        handler = orphanedExitHandler_;
    }
    // The handler receives only the path, such as "/login", while the notification carries a full
    // URL with scheme and domain.
    if (handler) {
        handler(*path);
    } else {
        NotificationCenter::defaultCenter().post("RedirectToURLNotification", {{"url", "php://" + domain + *path}});
    }
}

// ---- runtime selection -------------------------------------------------------------

void PHPSchemeHandler::getResponse(const RequestData &request, std::function<void(ProducedAnswer)> done)
{
    // Runs one request with no cookies added, none stored and no redirect followed; its timing
    // record is dropped untold.
    produce(request, std::make_shared<LoadTiming>(), std::move(done));
}

// Picks the back end for each request in a fixed order: the dedicated runtime, then an active
// companion session, then the shared PHP thread. Whichever answers, done is called through the
// main queue. The jobs for the other two threads capture the request by value, since the reference
// may not outlast this call.
void PHPSchemeHandler::produce(const RequestData &request, const std::shared_ptr<LoadTiming> &timing,
                               std::function<void(ProducedAnswer)> done)
{
    timing->handedOver = Clock::now();
    if (auto runtime = dedicatedRuntime()) {
        std::weak_ptr<PHPSchemeHandler> weak = weak_from_this();
        runtime->dispatch(request, [weak, timing, done = std::move(done)](std::string raw) mutable {
            {
                std::lock_guard<std::mutex> guard(timing->lock);
                timing->phpEnded = Clock::now();
            }
            // The weak pointer alone does not keep the handler alive, so this can end a request
            // made through getResponse without calling done. forwardToPHP's done holds the handler
            // itself.
            if (!weak.lock()) {
                return; // the handler went with its web view
            }
            ProducedAnswer answer;
            answer.cookies = cookiesOfAnswer(raw);
            answer.raw = std::move(raw);
            MainQueue::async(
                [done = std::move(done), answer = std::move(answer)]() mutable { done(std::move(answer)); });
        });
        return;
    }
    LarkWebViewSession &lark = LarkWebViewSession::shared();
    if (lark.isActive()) {
        std::string host = lark.host();
        std::string port = lark.port();
        long timeout;
        {
            std::lock_guard<std::mutex> guard(settingsLock_);
            timeout = remoteTimeout_;
        }
        // forwardToRemote blocks, so each request gets a thread of its own. Nothing joins it,
        // hence everything it needs is captured by value.
        std::thread([request, host, port, timeout, timing, done = std::move(done)]() mutable {
            auto result = forwardToRemote(request, host, port, timeout);
            {
                std::lock_guard<std::mutex> guard(timing->lock);
                timing->phpEnded = Clock::now();
            }
            ProducedAnswer answer;
            if (auto *remote = std::get_if<RemoteAnswer>(&result)) {
                answer.raw = std::move(remote->raw);
                answer.cookies = std::move(remote->cookies);
            } else {
                answer.error = std::get<ServeError>(result);
            }
            MainQueue::async(
                [done = std::move(done), answer = std::move(answer)]() mutable { done(std::move(answer)); });
        }).detach();
        return;
    }
    PersistentPHPRuntime::shared().executeOnPHPThreadAsync([request, timing, done = std::move(done)]() mutable {
        PersistentPHPRuntime &runtime = PersistentPHPRuntime::shared();
        // Asked on the PHP thread when the job's turn comes, not when it was queued, so a boot or
        // shutdown in between counts. The label reads CLASSIC for the refused answer below as
        // well.
        const bool booted = runtime.isBooted();
        const std::string label = booted ? "PERSISTENT" : "CLASSIC";
        auto begin = std::chrono::steady_clock::now();
        {
            std::lock_guard<std::mutex> guard(timing->lock);
            timing->phpBegan = begin;
        }
        consoleLog("[Ferrovane] [" + label + "] --> " + request.method + " " + request.uri);
        std::string raw;
        if (booted) {
            raw = runtime.dispatch(request);
        } else if (embed_scripts_refused()) {
            // Queued behind the runtime's end: the app is ending, and a
            // classic run would start a whole engine while it does.
            MallocText refused(canned_503(SCRIPTS_REFUSED_TEXT, nullptr));
            // If no text comes back, raw is empty but set, so handleAnswer treats it as an answer
            // and not as a transport failure.
            raw = refused ? refused.get() : "";
        } else {
            raw = ClassicRunner::request(request).output;
            if (raw.empty()) {
                raw = "No response from Laravel";
            }
        }
        {
            std::lock_guard<std::mutex> guard(timing->lock);
            timing->phpEnded = std::chrono::steady_clock::now();
        }
        double ms = std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - begin).count();
        char elapsed[32];
        std::snprintf(elapsed, sizeof elapsed, "%.1f", ms);
        consoleLog("[Ferrovane] [" + label + "] <-- " + std::string(statusLineOf(raw)) + " (" + elapsed + "ms)");
        ProducedAnswer answer;
        answer.cookies = cookiesOfAnswer(raw);
        answer.raw = std::move(raw);
        MainQueue::async([done = std::move(done), answer = std::move(answer)]() mutable { done(std::move(answer)); });
    });
}

} // namespace ferro
