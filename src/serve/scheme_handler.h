// The handler of the "php" URL scheme, without the toolkit: it tracks the
// web view's loads, serves public/ assets itself, adds the loopback cookies
// to every other request, picks who answers it (a web-view element's own
// runtime, the companion dev server, the persistent runtime or the classic
// runner), stores the answer's cookies, follows internal redirects and
// answers the load. The web view side (WebKitGTK) plugs in through
// SchemeTask and CookieStore; every call of this class and every callback
// it makes runs on the main thread.
#pragma once

#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "http_response.h"
#include "request_flow.h"
#include "set_cookie.h"

namespace ferro {

class RequestAnswerer;

// Bytes of an open file that the web view reads at its own pace, off the
// main thread. The descriptor belongs to whoever holds the segment.
struct FileSegment {
    int fd = -1;
    std::uint64_t offset = 0;
    std::uint64_t length = 0;
};

struct SchemeResponse {
    int status = 200;
    HeaderList headers;
    std::string body;                // bytes, unless 'file' is set
    std::optional<FileSegment> file; // asset bytes
};

// One load of the web view.
class SchemeTask {
public:
    virtual ~SchemeTask() = default;
    virtual const IncomingRequest &request() const = 0;
    // The load of a page into the main frame (not a subresource or fetch).
    virtual bool isMainFrameNavigation() const = 0;
    virtual std::string description() const = 0;
    // Each is called at most once, only while the task is active.
    virtual void respond(SchemeResponse response) = 0;
    virtual void fail(const ServeError &error) = 0;
};

// The web views' cookie store. Callbacks arrive on the main thread.
class CookieStore {
public:
    virtual ~CookieStore() = default;
    virtual void getAll(std::function<void(std::vector<StoredCookie>)> done) = 0;
    virtual void add(const CookieProperties &cookie, std::function<void()> done) = 0;
};

// What produced an answer: the raw HTTP text or a failure, and the cookies
// to store before the answer is read.
struct ProducedAnswer {
    std::optional<std::string> raw;
    ServeError error;
    std::vector<CookieProperties> cookies;
};

class PHPSchemeHandler : public std::enable_shared_from_this<PHPSchemeHandler> {
public:
    static std::shared_ptr<PHPSchemeHandler> create(std::shared_ptr<CookieStore> cookies);

    const std::string domain = std::string(kServeDomain);
    const int maxRedirects = kMaxRedirects;

    // When set, this handler's PHP requests go to that answerer only (a
    // web-view element's own runtime).
    void setDedicatedRuntime(std::shared_ptr<RequestAnswerer> runtime);
    std::shared_ptr<RequestAnswerer> dedicatedRuntime() const;

    // An external redirect for the web view to load (default: the
    // "RedirectToURLNotification" with the key "url").
    void setRedirectHandler(std::function<void(const std::string &url)> handler);
    // A 3xx that arrived for a stopped page load: the app hands over to the
    // web view at that path (the shell's platform-screen exit).
    void setOrphanedExitHandler(std::function<void(const std::string &path)> handler);
    // Time-out of companion requests (15 s).
    void setRemoteTimeout(long seconds);

    // The web view's entries.
    void start(std::shared_ptr<SchemeTask> task);
    void stop(SchemeTask *task);

    bool isTaskActive(const SchemeTask *task) const;
    void removeTask(const SchemeTask *task);
    std::size_t activeTaskCount() const;

    // Runs one request through the producer this handler selects; 'done'
    // runs on the main thread.
    void getResponse(const RequestData &request, std::function<void(ProducedAnswer)> done);

private:
    explicit PHPSchemeHandler(std::shared_ptr<CookieStore> cookies);
    void startLoading(const std::shared_ptr<SchemeTask> &task);
    bool serveAsset(const std::shared_ptr<SchemeTask> &task, const RequestData &request,
                    const std::vector<std::string> &components);
    struct LoadTiming; // where a load's time went, told when it was slow
    void produce(const RequestData &request, const std::shared_ptr<LoadTiming> &timing,
                 std::function<void(ProducedAnswer)> done);
    void forwardToPHP(RequestData request, std::shared_ptr<SchemeTask> task, int redirectCount,
                      std::shared_ptr<LoadTiming> timing);
    void handleAnswer(RequestData request, std::shared_ptr<SchemeTask> task, int redirectCount, ProducedAnswer answer,
                      std::shared_ptr<LoadTiming> timing);
    void storeCookies(std::vector<CookieProperties> cookies, std::function<void()> done);
    void finish(const std::shared_ptr<SchemeTask> &task, SchemeResponse response);
    void failTask(const std::shared_ptr<SchemeTask> &task, const ServeError &error);
    void handleOrphanedFerroExit(const SchemeTask &task, const std::string &raw);

    std::shared_ptr<CookieStore> cookies_;
    mutable std::mutex taskLock_;
    std::map<const SchemeTask *, std::shared_ptr<SchemeTask>> activeTasks_;
    mutable std::mutex settingsLock_;
    std::shared_ptr<RequestAnswerer> dedicatedRuntime_;
    std::function<void(const std::string &)> redirectHandler_;
    std::function<void(const std::string &)> orphanedExitHandler_;
    long remoteTimeout_ = 15;
};

// The cookie texts of a raw answer parsed for the store (domain as written,
// else 127.0.0.1); unusable ones left out.
std::vector<CookieProperties> cookiesOfAnswer(std::string_view raw);

} // namespace ferro
