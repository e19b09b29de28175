// The bundle's bundle_meta.json: an object or nothing, whatever is on disk.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>

#include "app_paths.h"
#include "bundle_meta.h"
#include "files.h"

using namespace ferro;
namespace fs = std::filesystem;

// Checks that readJsonObjectFile gives a value only for a file holding a JSON object, and that
// readBundleMeta finds such a file through the folder set in AppPaths. One path is reused
// throughout, so what stood there before is removed ahead of each new state.
TEST(BundleMeta, OnlyAJsonObjectCounts)
{
    const fs::path root = ferro::test::freshSandbox("ferro-bundle-meta");
    fs::create_directories(root);
    const struct {
        const char *name;
        std::optional<std::string> text; // none: no file
        bool object;
    } cases[] = {
        {"no file", std::nullopt, false},
        {"empty", "", false},
        {"not JSON", "{\"runtime_mode\": ", false},
        {"an array", "[\"classic\"]", false},
        {"a string", "\"classic\"", false},
        {"an object", R"({"runtime_mode": "classic", "ferro_routes": ["/"]})", true},
    };
    const std::string path = (root / "bundle_meta.json").string();
    for (const auto &c : cases) {
        fs::remove(path);
        if (c.text) {
            // The unnamed stream closes at the end of this statement, so the text is on disk
            // before it is read.
            std::ofstream(path) << *c.text;
        }
        auto meta = readJsonObjectFile(path);
        EXPECT_EQ(meta.has_value(), c.object) << c.name;
        if (meta) {
            // value() falls back to "" for an absent key, so a match shows the content was really
            // parsed.
            EXPECT_EQ(meta->value("runtime_mode", ""), "classic") << c.name;
        }
    }
    EXPECT_EQ(readJsonObjectFile(std::nullopt), std::nullopt);
    // A folder in the file's place cannot be read.
    fs::remove(path);
    fs::create_directories(path);
    EXPECT_EQ(readJsonObjectFile(path), std::nullopt);

    // The bundle's own file, found through the bundle folder.
    fs::remove_all(path);
    AppPaths::setBundleDir(root.string());
    // With the folder set but no file in it, there is no path either.
    EXPECT_EQ(bundleMetaPath(), std::nullopt);
    EXPECT_EQ(readBundleMeta(), std::nullopt);
    std::ofstream(path) << R"({"entry_mode": "web"})";
    EXPECT_EQ(bundleMetaPath(), path);
    ASSERT_TRUE(readBundleMeta());
    EXPECT_EQ(readBundleMeta()->value("entry_mode", ""), "web");
    fs::remove_all(root);
}
