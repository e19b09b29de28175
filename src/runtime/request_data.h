// One request for a PHP runtime.
#pragma once

#include <map>
#include <optional>
#include <string>

namespace ferro {

struct RequestData {
    std::string method;               // the HTTP method
    std::string uri;                  // the path, still percent-encoded, without the query
    std::optional<std::string> data;  // the body
    std::optional<std::string> query; // without its "?", still percent-encoded
    std::map<std::string, std::string> headers;
};

} // namespace ferro
