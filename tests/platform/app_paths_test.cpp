// Where the app's folders are, with and without the overriding variables.
#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sys/stat.h>

#include "files.h"
#include "app_paths.h"

using namespace ferro;
namespace fs = std::filesystem;

namespace {

// Checks which folder AppPaths reports for documents, support files, cache, temporary files and
// bundle resources as the environment changes. SetUp clears the overriding variables and points
// HOME into a fresh sandbox, so a test starts from the defaults and then sets one variable after
// another. Both the environment and the bundle folder belong to the whole process, so state is
// reset before a test rather than trusted from the last one. The tests ask again after each
// change, so an answer remembered from an earlier call would fail them.
class AppPathsTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        for (const char *name :
             {"FERROVANE_BUNDLE_DIR", "FERROVANE_DOCUMENTS_DIR", "FERROVANE_SUPPORT_DIR", "FERROVANE_TMP_DIR",
              "FERROVANE_HOME", "XDG_DATA_HOME", "FERROVANE_CACHE_DIR", "XDG_CACHE_HOME"}) {
            unsetenv(name);
        }
        root = ferro::test::freshSandbox("ferro-paths");
        fs::create_directories(root);
        setenv("HOME", (root / "home").c_str(), 1);
        // The folder given to setBundleDir is not an environment variable, so the loop above
        // cannot undo an earlier test's call.
        AppPaths::setBundleDir("");
    }
    void TearDown() override { fs::remove_all(root); }
    fs::path root;
};

} // namespace

TEST_F(AppPathsTest, DefaultsFollowXdgAndKeepDocumentsAndSupportApart)
{
    const std::string id = AppPaths::appId();
    ASSERT_FALSE(id.empty());
    EXPECT_EQ(AppPaths::documentsDir(), (root / "home/.local/share" / id / "Documents").string());
    EXPECT_EQ(AppPaths::supportDir(), (root / "home/.local/share" / id / "ApplicationSupport").string());

    // The trailing slash is deliberate: results are compared as text, so a doubled slash in
    // "xdg//<id>/Documents" would fail.
    setenv("XDG_DATA_HOME", (root / "xdg/").c_str(), 1);
    EXPECT_EQ(AppPaths::documentsDir(), (root / "xdg" / id / "Documents").string());
    EXPECT_EQ(AppPaths::supportDir(), (root / "xdg" / id / "ApplicationSupport").string());

    // A relative XDG_DATA_HOME is invalid by the XDG rules and ignored.
    setenv("XDG_DATA_HOME", "relative/data", 1);
    EXPECT_EQ(AppPaths::documentsDir(), (root / "home/.local/share" / id / "Documents").string());

    // This folder is used as it stands, without the app id: "install-b" gives
    // "install-b/ApplicationSupport".
    setenv("FERROVANE_HOME", (root / "install-b").c_str(), 1);
    EXPECT_EQ(AppPaths::supportDir(), (root / "install-b/ApplicationSupport").string());
}

TEST_F(AppPathsTest, EachFolderCanBePointedElsewhere)
{
    setenv("FERROVANE_DOCUMENTS_DIR", (root / "docs/").c_str(), 1);
    setenv("FERROVANE_SUPPORT_DIR", (root / "support").c_str(), 1);
    setenv("FERROVANE_TMP_DIR", (root / "tmp").c_str(), 1);
    setenv("FERROVANE_BUNDLE_DIR", (root / "bundle").c_str(), 1);
    EXPECT_EQ(AppPaths::documentsDir(), (root / "docs").string());
    EXPECT_EQ(AppPaths::supportDir(), (root / "support").string());
    EXPECT_EQ(AppPaths::bundleDir(), (root / "bundle").string());

    // This call has to come before the check below, because nothing else in the test creates the
    // folder.
    EXPECT_EQ(AppPaths::tempDir(), (root / "tmp").string());
    EXPECT_TRUE(fs::is_directory(root / "tmp")) << "the temporary folder is created for PHP";

    // The command line's folder wins over the variable.
    AppPaths::setBundleDir((root / "from-argv").string());
    EXPECT_EQ(AppPaths::bundleDir(), (root / "from-argv").string());
}

TEST_F(AppPathsTest, CacheFolderFollowsXdgCacheHomeOrItsVariable)
{
    const std::string id = AppPaths::appId();
    EXPECT_EQ(AppPaths::cacheDir(), (root / "home/.cache" / id).string());
    setenv("XDG_CACHE_HOME", "relative/cache", 1);
    EXPECT_EQ(AppPaths::cacheDir(), (root / "home/.cache" / id).string());
    setenv("XDG_CACHE_HOME", (root / "xdg-cache/").c_str(), 1);
    EXPECT_EQ(AppPaths::cacheDir(), (root / "xdg-cache" / id).string());
    // XDG_CACHE_HOME is still set here, so this also shows which of the two wins; no app id is
    // appended.
    setenv("FERROVANE_CACHE_DIR", (root / "cache/").c_str(), 1);
    EXPECT_EQ(AppPaths::cacheDir(), (root / "cache").string());
}

TEST_F(AppPathsTest, DefaultTempFolderIsPrivatePerApp)
{
    setenv("TMPDIR", root.c_str(), 1);
    std::string dir = AppPaths::tempDir();
    // g_get_tmp_dir() reads TMPDIR once per process; the folder is per app either way.
    EXPECT_EQ(fs::path(dir).filename().string(), AppPaths::appId());
    struct stat st {};
    ASSERT_EQ(stat(dir.c_str(), &st), 0);
    // If GLib settled on another temporary folder earlier in the process, the result lies outside
    // the sandbox and its mode is not checked.
    if (fs::path(dir).parent_path() == root) {
        EXPECT_EQ(st.st_mode & 0777, 0700u);
    }
}

TEST_F(AppPathsTest, BundleResourcesAreFilesOfTheBundleFolder)
{
    // A neighbour whose name merely starts with "cacert.pem" must not be picked up in place of the
    // file.
    fs::create_directories(root / "bundle/cacert.pem.d");
    std::ofstream(root / "bundle/cacert.pem") << "x";
    fs::create_directories(root / "bundle/app.zip"); // a folder is not a resource
    AppPaths::setBundleDir((root / "bundle").string());
    EXPECT_EQ(AppPaths::bundleResource("cacert", "pem"), (root / "bundle/cacert.pem").string());
    EXPECT_EQ(AppPaths::bundleResource("app", "zip"), std::nullopt);
    EXPECT_EQ(AppPaths::bundleResource("bundle_meta", "json"), std::nullopt);
}
