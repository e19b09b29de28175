/*
 * Flattens a RequestData into the plain struct the embedding layer takes; its pointers lead into
 * the caller's request and this object's own members, so those are filled before any pointer is
 * taken.
 */
#include "dispatch_request.h"

#include "runtime_context.h"

namespace ferro {

DispatchRequest::DispatchRequest(const RequestData &request)
    : uri_(request.uri), script_(frontControllerPath(RuntimeContext::shared().appPath()))
{
    // Path "/notes" with query "a=1" becomes "/notes?a=1".
    if (request.query && !request.query->empty()) {
        uri_ += "?" + *request.query;
    }
    headers_.reserve(request.headers.size());
    for (const auto &[name, value] : request.headers) {
        headers_.push_back({name.c_str(), value.c_str()});
    }
    auto header = [&](const char *name) -> const std::string * {
        auto it = request.headers.find(name);
        return it == request.headers.end() ? nullptr : &it->second;
    };
    const std::string *cookie = header("Cookie");
    const std::string *contentType = header("Content-Type");
    // The map matches names by exact case, so the lower-case spelling needs its own lookup.
    if (!contentType) {
        contentType = header("content-type");
    }
    request_.method = request.method.c_str();
    request_.uri = uri_.c_str();
    // A missing body is null with length 0.
    request_.body = request.data ? request.data->data() : nullptr;
    request_.body_length = request.data ? request.data->size() : 0;
    request_.script_filename = script_.c_str();
    request_.cookie = cookie ? cookie->c_str() : "";
    request_.content_type = contentType ? contentType->c_str() : "";
    request_.headers = headers_.data();
    request_.header_count = headers_.size();
}

} // namespace ferro
