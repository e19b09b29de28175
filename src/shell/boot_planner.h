// How the PHP app first shows: as platform screens drawn from the element
// tree PHP publishes (ferroDirect), or in the web view (webLegacy). The
// choice comes from the start path and the route patterns PHP declares for
// platform screens: those in the bundle's bundle_meta.json, or those of the
// route manifest PHP keeps in its storage folder when it was written for the
// very version the bundle declares. Every unreadable or ill-typed input ends
// in the web view. Holds no state; safe on any thread.
#pragma once

#include <nlohmann/json.hpp>

#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace ferro {

class BootPlanner {
public:
    enum class Entry { ferroDirect, webLegacy };

    // Where plan() reads from. Defaults: the bundle's bundle_meta.json and
    // <Application Support>/storage/framework/ferro_routes.json.
    struct Sources {
        std::optional<std::string> bundleMetaPath;
        std::optional<std::string> manifestPath;
        static Sources fromApp();
    };

    // "FERRO_DIRECT" or "WEB_LEGACY".
    static const char *logName(Entry entry);

    static Entry plan(const std::string &startPath);
    static Entry plan(const std::string &startPath, const Sources &sources);

    // The boot's choice: a deep link waiting for delivery always gets the
    // web view (its load must be the first page); otherwise plan().
    static Entry decide(bool deepLinkPending, const std::string &startPath);
    static Entry decide(bool deepLinkPending, const std::string &startPath, const Sources &sources);

    // Segments split at "/", empty ones dropped; "{x}" matches any one
    // segment, "{x?}" also none; literals compare exactly. An optional
    // parameter matches a missing segment only when every pattern segment
    // after it is optional too.
    static bool matches(std::string_view pattern, std::string_view path);

    // The manifest's routes when its "version" equals the bundle's
    // (missing: ""), else the bundle's "ferro_routes"; none when neither
    // is an array of strings.
    static std::optional<std::vector<std::string>> freshestPatterns(const nlohmann::json &meta,
                                                                    const std::optional<std::string> &manifestPath);
};

} // namespace ferro
