// The app bundle's bundle_meta.json: what the bundle declares about itself
// (runtime mode, entry mode, platform-screen routes, version). Read whole at
// each call; a file that is missing, unreadable, not JSON or not an object
// counts as none, so every caller falls back the same way.
#pragma once

#include <nlohmann/json.hpp>

#include <optional>
#include <string>

namespace ferro {

// The JSON object in the file at 'path'; none without a path or for a file
// that is missing, unreadable, not JSON or not an object.
std::optional<nlohmann::json> readJsonObjectFile(const std::optional<std::string> &path);

// Where the app bundle keeps its bundle_meta.json; none when it has none.
std::optional<std::string> bundleMetaPath();
// The app bundle's own bundle_meta.json, through readJsonObjectFile.
std::optional<nlohmann::json> readBundleMeta();

} // namespace ferro
