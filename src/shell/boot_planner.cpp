/*
 * Picks the boot entry by testing the start path against a list of route patterns. decide()
 * settles a waiting deep link first; otherwise plan() reads the bundle's metadata, has
 * freshestPatterns() choose the list and tries it through matches() until one pattern fits. Input
 * that is missing or of the wrong type falls through to webLegacy, so ferroDirect needs a positive
 * match.
 */
#include "boot_planner.h"

#include "app_paths.h"
#include "bundle_meta.h"
#include "console_log.h"

namespace ferro {

namespace {

using nlohmann::json;

// One item that is not a string rejects the whole list, so callers never work with part of a route
// list. An empty array is still a valid result, distinct from none.
std::optional<std::vector<std::string>> stringArray(const json &object, const char *key)
{
    auto it = object.find(key);
    if (it == object.end() || !it->is_array()) {
        return std::nullopt;
    }
    std::vector<std::string> items;
    for (const json &item : *it) {
        if (!item.is_string()) {
            return std::nullopt;
        }
        items.push_back(item.get<std::string>());
    }
    return items;
}

// The parts are views into the given text, which must outlive them. "/a//b" gives "a" and "b"; "/"
// gives no parts at all.
std::vector<std::string_view> segments(std::string_view text)
{
    std::vector<std::string_view> parts;
    std::size_t start = 0;
    while (start <= text.size()) {
        std::size_t end = text.find('/', start);
        if (end == std::string_view::npos) {
            end = text.size();
        }
        if (end > start) {
            parts.push_back(text.substr(start, end - start));
        }
        start = end + 1;
    }
    return parts;
}

bool isParameter(std::string_view segment)
{
    return segment.size() >= 2 && segment.front() == '{' && segment.back() == '}';
}

// The question mark sits just before the closing brace, as in "{id?}"; three characters is the
// least that can hold both braces and the mark.
bool isOptionalParameter(std::string_view segment)
{
    return isParameter(segment) && segment.size() >= 3 && segment[segment.size() - 2] == '?';
}

} // namespace

BootPlanner::Sources BootPlanner::Sources::fromApp()
{
    return {ferro::bundleMetaPath(), AppPaths::supportDir() + "/storage/framework/ferro_routes.json"};
}

const char *BootPlanner::logName(Entry entry) { return entry == Entry::ferroDirect ? "FERRO_DIRECT" : "WEB_LEGACY"; }

std::optional<std::vector<std::string>> BootPlanner::freshestPatterns(const nlohmann::json &meta,
                                                                      const std::optional<std::string> &manifestPath)
{
    auto bundleList = stringArray(meta, "ferro_routes");
    std::string bundleVersion;
    if (auto it = meta.find("version"); it != meta.end() && it->is_string()) {
        bundleVersion = it->get<std::string>();
    }
    auto manifest = readJsonObjectFile(manifestPath);
    if (!manifest) {
        return bundleList;
    }
    // The manifest counts only for the same version, so routes left by another bundle version
    // cannot steer this boot. An empty manifest version matches a bundle that declares none.
    auto version = manifest->find("version");
    if (version == manifest->end() || !version->is_string() || version->get<std::string>() != bundleVersion) {
        return bundleList;
    }
    // An empty "routes" array still replaces the bundle's list; only a missing or ill-typed one
    // falls back to it.
    if (auto routes = stringArray(*manifest, "routes")) {
        return routes;
    }
    return bundleList;
}

bool BootPlanner::matches(std::string_view pattern, std::string_view path)
{
    const auto p = segments(pattern);
    const auto q = segments(path);
    for (std::size_t i = 0; i < p.size(); ++i) {
        if (i >= q.size()) {
            // The path has run out: "/users/{id?}" matches "/users", while "/a/{x?}/b" fails on
            // "/a/b", because "{x?}" has already taken "b".
            for (std::size_t j = i; j < p.size(); ++j) {
                if (!isOptionalParameter(p[j])) {
                    return false;
                }
            }
            return true;
        }
        if (isParameter(p[i])) {
            continue;
        }
        if (p[i] != q[i]) {
            return false;
        }
    }
    // Path segments left over mean no match: "/users/{id}" has two segments, "/users/7/edit"
    // three.
    return q.size() == p.size();
}

BootPlanner::Entry BootPlanner::plan(const std::string &startPath) { return plan(startPath, Sources::fromApp()); }

BootPlanner::Entry BootPlanner::plan(const std::string &startPath, const Sources &sources)
{
    auto meta = readJsonObjectFile(sources.bundleMetaPath);
    if (!meta) {
        consoleLog("[BootPlanner] No bundle_meta.json — legacy WebView boot");
        return Entry::webLegacy;
    }
    // Only the exact string "web" forces the web view; other values leave the choice to the
    // patterns.
    if (auto mode = meta->find("entry_mode"); mode != meta->end() && mode->is_string() && *mode == "web") {
        consoleLog("[BootPlanner] entry_mode=web — forcing legacy WebView boot");
        return Entry::webLegacy;
    }
    auto patterns = freshestPatterns(*meta, sources.manifestPath);
    if (!patterns) {
        consoleLog("[BootPlanner] No ferro-route manifest — legacy WebView boot");
        return Entry::webLegacy;
    }
    // Patterns describe paths only, so "/home?tab=2" is matched as "/home"; without a "?" the
    // whole string is kept.
    const std::string path = startPath.substr(0, startPath.find('?'));
    Entry entry = Entry::webLegacy;
    for (const std::string &pattern : *patterns) {
        if (matches(pattern, path)) {
            entry = Entry::ferroDirect;
            break;
        }
    }
    consoleLog("[BootPlanner] Boot plan for " + path + ": " + logName(entry) + " (" + std::to_string(patterns->size()) +
               " ferro patterns)");
    return entry;
}

BootPlanner::Entry BootPlanner::decide(bool deepLinkPending, const std::string &startPath)
{
    return decide(deepLinkPending, startPath, Sources::fromApp());
}

BootPlanner::Entry BootPlanner::decide(bool deepLinkPending, const std::string &startPath, const Sources &sources)
{
    if (deepLinkPending) {
        return Entry::webLegacy;
    }
    return plan(startPath, sources);
}

} // namespace ferro
