// One request in the embedding layer's terms, for the persistent and the
// web-view runtimes alike: the app's front controller as the script, the
// query joined to the path, the cookie and the content type picked out, and
// every header passed on (the persistent dispatch hands them to the request
// text as values of its own $_SERVER, never through the process environment
// that every PHP thread shares; the web-view dispatch takes none).
#pragma once

#include <string>
#include <vector>

#include "persistent_thread.h"
#include "request_data.h"

namespace ferro {

class DispatchRequest {
public:
    // Points into 'request' as well as into itself: keep both alive and in
    // place while the embedding layer uses get().
    explicit DispatchRequest(const RequestData &request);
    DispatchRequest(const DispatchRequest &) = delete;
    DispatchRequest &operator=(const DispatchRequest &) = delete;

    const ferro_dispatch_request *get() const { return &request_; }
    // The path with its "?query" (none when the query is empty).
    const std::string &uri() const { return uri_; }

private:
    std::string uri_;
    std::string script_;
    std::vector<ferro_header> headers_;
    ferro_dispatch_request request_{};
};

} // namespace ferro
