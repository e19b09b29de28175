// The page's console, as the console-capture script posts it. Main thread.
#pragma once

#include <nlohmann/json.hpp>

namespace ferro {

// Prints the page's console messages: "JS <type>: <message>".
class ConsoleLogger {
public:
    void didReceive(const nlohmann::json &body) const;
};

} // namespace ferro
