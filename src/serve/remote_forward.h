// Companion forwarding: one request record sent over plain HTTP to the
// development server and its answer rebuilt as the raw response text that
// PHP would have printed. Redirects are not followed here: the 3xx and its
// cookies come back, and the scheme handler follows it as for PHP.
#pragma once

#include <string>
#include <variant>
#include <vector>

#include "request_data.h"
#include "request_flow.h"
#include "set_cookie.h"

namespace ferro {

inline constexpr long kRemoteTimeoutSeconds = 15;

struct RemoteAnswer {
    std::string raw;                       // status line, headers, blank line, body (bytes)
    std::vector<CookieProperties> cookies; // the server's cookies, moved to 127.0.0.1
};

// "http://" host ":" port uri ["?" query].
std::string remoteUrlText(const RequestData &request, const std::string &host, const std::string &port);

// Blocks until the server answered or the time-out passed; call it off the
// main thread. Errors: 400 "Bad remote URL <url>", 502 "No response from
// remote dev server", 504 for the time-out, 502 with the transport's
// message for other transport errors.
std::variant<RemoteAnswer, ServeError> forwardToRemote(const RequestData &request, const std::string &host,
                                                       const std::string &port,
                                                       long timeoutSeconds = kRemoteTimeoutSeconds);

} // namespace ferro
