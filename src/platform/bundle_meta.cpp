/*
 * Turns a bundle file into a JSON object or nothing, by way of path lookup, whole-file read and
 * parse; each step that fails ends in none.
 */
#include "bundle_meta.h"

#include "app_paths.h"
#include "atomic_file.h"

namespace ferro {

std::optional<nlohmann::json> readJsonObjectFile(const std::optional<std::string> &path)
{
    if (!path) {
        return std::nullopt;
    }
    auto text = readTextFile(*path);
    if (!text) {
        return std::nullopt;
    }
    // With exceptions turned off, bad JSON comes back as a discarded value, which is tested next.
    nlohmann::json value = nlohmann::json::parse(*text, nullptr, false);
    if (value.is_discarded() || !value.is_object()) {
        return std::nullopt;
    }
    return value;
}

std::optional<std::string> bundleMetaPath() { return AppPaths::bundleResource("bundle_meta", "json"); }

std::optional<nlohmann::json> readBundleMeta() { return readJsonObjectFile(bundleMetaPath()); }

} // namespace ferro
