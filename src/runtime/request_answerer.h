// Who answers the PHP requests of one web view on its own (a PHP web-view
// element's runtime): the scheme handler bound to it sends its requests
// here instead of choosing a runtime itself. Made for each view by the
// factory the window hands the renderers at start-up.
#pragma once

#include <functional>
#include <memory>

#include "request_data.h"

namespace ferro {

class RequestAnswerer {
public:
    // The answer of an answerer that cannot serve (released, or none there).
    static constexpr const char *unavailableResponse =
        "HTTP/1.1 503 Service Unavailable\r\nContent-Type: text/plain\r\n\r\nWebview PHP runtime unavailable.";

    virtual ~RequestAnswerer() = default;
    // The completion runs once, on a thread of the answerer's, with a whole
    // raw HTTP response text.
    virtual void dispatch(const RequestData &request, std::function<void(std::string)> completion) = 0;
    // Gives back what the answerer holds; later requests are answered
    // unavailableResponse.
    virtual void release() = 0;
};

using RequestAnswererFactory = std::function<std::shared_ptr<RequestAnswerer>()>;

} // namespace ferro
