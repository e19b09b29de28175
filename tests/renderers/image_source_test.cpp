// The image loader's decisions from tables: what a source names, which
// paths may be read (real files and links in a scratch folder), the caps,
// decode and draw geometry, cache keys, coalescing and the byte budget.
#include <gtest/gtest.h>

#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>

#include "files.h"
#include "image_source.h"

namespace fs = std::filesystem;

namespace ferro {
namespace {

// Kind and location are checked as a pair. A usable source keeps its path or full URL as the
// location, a refused one keeps just its scheme, and one that names nothing loadable gives none
// with an empty location.
TEST(ImageSource, ClassifiesSources)
{
    using K = ImageSourceKind;
    // The file rows show the order of work: a parsable URL loses its query and fragment and has
    // its escapes decoded, so %20 becomes a space. When parsing fails, the raw text is kept, which
    // is why %00 stays as three characters and does not become a zero byte inside the path.
    // Schemes match in either case, but the location keeps the spelling it came with.
    struct Case {
        const char *src;
        K kind;
        const char *location;
    } cases[] = {
        {"", K::none, ""},
        {"/app/pic.png", K::local, "/app/pic.png"},
        {"file:///app/pic.png", K::local, "/app/pic.png"},
        {"file:///app/my%20pic.png", K::local, "/app/my pic.png"},
        {"file:///app/pic.png?v=2#x", K::local, "/app/pic.png"},
        {"file://localhost/app/pic.png", K::local, "/app/pic.png"},
        // Not a parsable file URL: the text after "file://".
        {"file:///app/my pic.png", K::local, "/app/my pic.png"},
        {"file:///app/100%.png", K::local, "/app/100%.png"},
        {"file:///app/a%00b.png", K::local, "/app/a%00b.png"},
        {"https://example.com/a.png", K::remote, "https://example.com/a.png"},
        {"HTTP://example.com/a.png", K::remote, "HTTP://example.com/a.png"},
        {"data:image/png;base64,iVBO", K::data, "data:image/png;base64,iVBO"},
        {"ftp://example.com/a.png", K::refused, "ftp"},
        {"php://127.0.0.1/_assets/a.png", K::refused, "php"},
        {"javascript:alert(1)", K::refused, "javascript"},
        {"relative/pic.png", K::none, ""},
        {"http://", K::none, ""},
        {"http:pic.png", K::none, ""},
        {"https://exa mple.com/a.png", K::none, ""},
        {"1http://x/a.png", K::none, ""},
    };
    for (const Case &c : cases) {
        const ImageSource s = classifyImageSource(c.src);
        EXPECT_EQ(s.kind, c.kind) << c.src;
        EXPECT_EQ(s.location, c.location) << c.src;
    }
}

// Containment goes by whole path components, not by text prefix: "/a/bc/c.png" begins with the
// characters of "/a/b" and is still outside it. A folder counts as inside itself, a trailing slash
// on the root changes nothing, and an empty or relative root contains nothing.
TEST(ImageSource, FolderContainment)
{
    struct Case {
        const char *path;
        const char *root;
        bool inside;
    } cases[] = {
        {"/a/b/c.png", "/a/b", true},   {"/a/b", "/a/b", true},       {"/a/b/c.png", "/a/b/", true},
        {"/a/bc/c.png", "/a/b", false}, {"/a/c.png", "/a/b", false},  {"/a/b/c.png", "", false},
        {"/x/y.png", "/", true},        {"/a/b/c.png", "a/b", false},
    };
    for (const Case &c : cases) {
        EXPECT_EQ(isInsideFolder(c.path, c.root), c.inside) << c.path << " in " << c.root;
    }
}

// Real files are needed here because the answer depends on where links lead, not on how the path
// is spelled.
TEST(ImageSource, ConfinesPathsToTheAppFoldersAfterResolvingLinks)
{
    const fs::path root = test::freshSandbox("ferro-image-paths");
    fs::create_directories(root / "app/sub");
    // The name "appx" extends "app", so a check by plain text prefix would wrongly let its picture
    // through.
    fs::create_directories(root / "appx");
    fs::create_directories(root / "outside");
    for (const char *f : {"app/pic.png", "app/sub/deep.png", "appx/pic.png", "outside/pic.png"}) {
        std::ofstream(root / f) << "x";
    }
    // The two links test opposite directions. link-out.png sits in the allowed folder but leads
    // outside and must be refused; link-in.png sits outside but leads to app/pic.png and is
    // accepted under its resolved name.
    fs::create_symlink(root / "outside/pic.png", root / "app/link-out.png");
    fs::create_symlink(root / "app/pic.png", root / "outside/link-in.png");
    // A device that yields bytes without end, reached through a link inside the allowed folder.
    // Reading it as a picture would not finish.
    fs::create_symlink("/dev/zero", root / "app/zero");
    // The second allowed folder is not created, so the accepted rows also show that a missing
    // entry in the list does not spoil the others.
    const std::vector<std::string> folders{(root / "app").string(), (root / "missing-folder").string()};
    // Expected results are built on the canonical folder because the scratch folder may itself lie
    // behind a link, and confinedPath returns resolved paths.
    const std::string app = fs::canonical(root / "app").string();

    struct Case {
        std::string path;
        std::optional<std::string> resolved;
    } cases[] = {
        {(root / "app/pic.png").string(), app + "/pic.png"},
        {(root / "app/sub/../sub/deep.png").string(), app + "/sub/deep.png"},
        {(root / "outside/link-in.png").string(), app + "/pic.png"},
        {(root / "app/link-out.png").string(), std::nullopt},
        {(root / "app/../outside/pic.png").string(), std::nullopt},
        {(root / "appx/pic.png").string(), std::nullopt},
        {(root / "app/zero").string(), std::nullopt},
        {(root / "app/missing.png").string(), std::nullopt},
        {"app/pic.png", std::nullopt}, // relative: never against the working folder
        {"/dev/zero", std::nullopt},
    };
    // The working folder is moved to the scratch root so that "app/pic.png" would name an
    // existing, allowed file if it were resolved against it. Without this move the relative row
    // would pass merely because the file was not found.
    const fs::path cwd = fs::current_path();
    fs::current_path(root);
    for (const Case &c : cases) {
        EXPECT_EQ(confinedPath(c.path, folders), c.resolved) << c.path;
    }
    // The working folder belongs to the whole process, so it is put back for later tests, and
    // before the folder it points at is deleted. The loop uses EXPECT, not ASSERT, so a failing
    // row still reaches this line.
    fs::current_path(cwd);
    fs::remove_all(root);
}

// The cap is inclusive: 8000 x 5000 is exactly 40,000,000 pixels and passes, while one more row
// gives 40,008,000 and fails.
TEST(ImageSource, PixelCap)
{
    // The huge sides guard the arithmetic: 2^40 x 2 does not fit in 32 bits, and 2^62 x 2^62 does
    // not fit in 64, so a plain product could come out small. The -1 x -1 row has a product of 1,
    // so the sides must be checked one by one.
    struct Case {
        int64_t w, h;
        bool ok;
    } cases[] = {
        {4000, 3000, true},
        {8000, 5000, true},
        {8000, 5001, false},
        {100000, 100000, false},
        {int64_t(1) << 40, 2, false},
        {int64_t(1) << 62, int64_t(1) << 62, false},
        {0, 10, false},
        {-1, -1, false},
        {1, 40'000'000, true},
    };
    for (const Case &c : cases) {
        EXPECT_EQ(pixelsWithinCap(c.w, c.h, ImageLimits{}.maxPixels), c.ok) << c.w << "x" << c.h;
    }
    // These pin the defaults: 50 << 20 is 52,428,800 bytes for a file and 20 << 20 is 20,971,520
    // for a body.
    const ImageLimits limits;
    EXPECT_EQ(limits.maxFileBytes, 50u << 20);
    EXPECT_EQ(limits.maxBodyBytes, 20u << 20);
    EXPECT_EQ(limits.timeoutSeconds, 60u);
}

// Completeness is judged from the end marker alone; the filler between is not valid picture data,
// so nothing here is decoded. Formats other than JPEG and PNG, and empty input, count as complete.
TEST(ImageSource, CutOffJpegAndPngAreIncomplete)
{
    const std::string png("\x89PNG\r\n\x1a\n", 8);
    const std::string jpeg("\xFF\xD8\xFF\xE0", 4);
    // A JPEG end marker must lie near the end: 200 zero bytes after it are accepted, 5000 bytes of
    // other data are not. The PNG ending is built with an explicit length of 12 because it starts
    // with zero bytes, at which a plain C string would stop.
    struct Case {
        std::string bytes;
        bool complete;
    } cases[] = {
        {jpeg + std::string(5000, 'x') + "\xFF\xD9", true},
        {jpeg + std::string(5000, 'x') + "\xFF\xD9" + std::string(200, '\0'), true}, // padded
        {jpeg + "\xFF\xD9" + std::string(5000, 'x'), false},                         // an early thumbnail's end only
        {jpeg + std::string(5000, 'x'), false},
        {png + std::string(5000, 'x') + std::string("\0\0\0\0IEND\xAE\x42\x60\x82", 12), true},
        {png + std::string(5000, 'x'), false},
        {"GIF89a" + std::string(100, 'x'), true}, // left to its decoder
        {"", true},
    };
    for (const Case &c : cases) {
        // The size is printed because the bytes are binary. The first and third rows both print
        // 5006, so the size alone does not tell them apart.
        EXPECT_EQ(pictureLooksComplete(c.bytes), c.complete) << c.bytes.size();
    }
}

TEST(ImageSource, FitModesDecodeSizesAndPlacement)
{
    // Values without a meaning of their own, negative ones included, fall back to fit.
    for (int64_t fit : {0, 1, 4, -1, 99}) {
        EXPECT_EQ(imageFitFromProp(fit), ImageFit::fit) << fit;
    }
    EXPECT_EQ(imageFitFromProp(2), ImageFit::fill);
    EXPECT_EQ(imageFitFromProp(3), ImageFit::fill);

    // Fit uses the smaller of the two ratios and fill the larger. For 4000 x 3000 into 200 x 200
    // these are 0.05 and about 0.067, giving 200 x 150 and 267 x 200. A target of zero by zero
    // means the natural size.
    struct Decode {
        PixelSize natural, target;
        ImageFit fit;
        PixelSize out;
    } decodes[] = {
        {{4000, 3000}, {200, 200}, ImageFit::fit, {200, 150}}, {{4000, 3000}, {200, 200}, ImageFit::fill, {267, 200}},
        {{40, 20}, {200, 200}, ImageFit::fit, {40, 20}}, // never upscaled
        {{4000, 3000}, {0, 0}, ImageFit::fit, {4000, 3000}},   {{10000, 10}, {100, 100}, ImageFit::fit, {100, 1}},
        {{10000, 1}, {10, 10}, ImageFit::fit, {10, 1}}, // at least one pixel
    };
    for (const Decode &d : decodes) {
        EXPECT_EQ(decodeSize(d.natural, d.target, d.fit), d.out) << d.natural.width << "x" << d.natural.height;
    }

    // Placement centres the picture and, unlike decoding, may enlarge it. A 40 x 20 picture in a
    // 100 x 100 frame is scaled by 2.5 for fit, leaving 25 above and below, and by 5 for fill,
    // which overhangs 50 on each side. A zero side yields an empty rectangle, avoiding a division
    // by zero.
    struct Place {
        double w, h;
        ImageRect frame;
        ImageFit fit;
        ImageRect out;
    } places[] = {
        {40, 20, {0, 0, 100, 100}, ImageFit::fit, {0, 25, 100, 50}},
        {40, 20, {0, 0, 100, 100}, ImageFit::fill, {-50, 0, 200, 100}},
        {20, 40, {10, 10, 100, 50}, ImageFit::fit, {47.5, 10, 25, 50}},
        {0, 40, {0, 0, 100, 100}, ImageFit::fit, {0, 0, 0, 0}},
    };
    for (const Place &p : places) {
        const ImageRect r = placedImageRect(p.w, p.h, p.frame, p.fit);
        EXPECT_DOUBLE_EQ(r.x, p.out.x);
        EXPECT_DOUBLE_EQ(r.y, p.out.y);
        EXPECT_DOUBLE_EQ(r.width, p.out.width);
        EXPECT_DOUBLE_EQ(r.height, p.out.height);
    }
}

TEST(ImageSource, CacheKeysSeparateSizesModesAndFileVersions)
{
    // Each comparison changes one ingredient of the key, so a failure names the part that was left
    // out.
    const ImageSource a = classifyImageSource("https://h/a.png");
    EXPECT_EQ(loadKey(a, {100, 50}, ImageFit::fit), loadKey(a, {100, 50}, ImageFit::fit));
    EXPECT_NE(loadKey(a, {100, 50}, ImageFit::fit), loadKey(a, {100, 51}, ImageFit::fit));
    EXPECT_NE(loadKey(a, {100, 50}, ImageFit::fit), loadKey(a, {100, 50}, ImageFit::fill));
    EXPECT_NE(loadKey(a, {100, 50}, ImageFit::fit),
              loadKey(classifyImageSource("https://h/b.png"), {100, 50}, ImageFit::fit));
    // The same path text as a local file and as a refused scheme differ.
    EXPECT_NE(loadKey(ImageSource{ImageSourceKind::local, "x"}, {1, 1}, ImageFit::fit),
              loadKey(ImageSource{ImageSourceKind::refused, "x"}, {1, 1}, ImageFit::fit));
    // The two numbers after the path tell versions of one file apart; if either were missing from
    // the key, a changed file would keep showing its old picture.
    const std::string base = localCacheKey("/app/a.png", 100, 10, {10, 10}, ImageFit::fit);
    EXPECT_EQ(base, localCacheKey("/app/a.png", 100, 10, {10, 10}, ImageFit::fit));
    EXPECT_NE(base, localCacheKey("/app/a.png", 101, 10, {10, 10}, ImageFit::fit)); // touched
    EXPECT_NE(base, localCacheKey("/app/a.png", 100, 11, {10, 10}, ImageFit::fit)); // rewritten
    EXPECT_NE(base, localCacheKey("/app/a.png", 100, 10, {10, 11}, ImageFit::fit));
}

// A true result from join tells the caller to start the load, and a true result from leave tells
// it to stop the load. Everyone else gets false.
TEST(ImageSource, CoalescerStartsOnceAndStopsWhenTheLastWaiterLeaves)
{
    LoadCoalescer c;
    EXPECT_TRUE(c.join("k", 1));
    EXPECT_FALSE(c.join("k", 2));
    EXPECT_TRUE(c.join("other", 3));
    EXPECT_FALSE(c.leave("k", 1));  // 2 still waits
    EXPECT_FALSE(c.leave("k", 99)); // never joined
    EXPECT_TRUE(c.pending("k"));
    EXPECT_TRUE(c.leave("k", 2));
    EXPECT_FALSE(c.pending("k"));
    EXPECT_TRUE(c.join("k", 4)); // a fresh load
    EXPECT_FALSE(c.join("k", 5));
    // finish hands back the waiters in the order they joined and forgets the key, so a second
    // finish is empty and a late leave has nothing to stop.
    EXPECT_EQ(c.finish("k"), (std::vector<uint64_t>{4, 5}));
    EXPECT_TRUE(c.finish("k").empty());
    EXPECT_FALSE(c.leave("k", 4));
    EXPECT_EQ(c.finish("other"), (std::vector<uint64_t>{3}));
}

TEST(ImageSource, ByteBudgetEvictsLeastRecentlyUsed)
{
    ByteBudgetCache<int> cache(100);
    EXPECT_TRUE(cache.put("a", 1, 40).empty());
    EXPECT_TRUE(cache.put("b", 2, 40).empty());
    // This get is part of the setup: it makes "b" the oldest entry. Without it the next put would
    // evict "a".
    ASSERT_NE(cache.get("a"), nullptr); // a is now the most recent
    // 40 + 40 + 40 is 120, over the budget of 100, so one entry has to go. put returns the evicted
    // keys.
    EXPECT_EQ(cache.put("c", 3, 40), (std::vector<std::string>{"b"}));
    EXPECT_EQ(cache.get("b"), nullptr);
    EXPECT_EQ(*cache.get("c"), 3);
    EXPECT_EQ(cache.usedBytes(), 80u);
    // Replacing counts the new size only.
    EXPECT_TRUE(cache.put("a", 10, 60).empty());
    // 80 minus the old 40 plus the new 60 is exactly 100, and a full budget evicts nothing.
    // Counting the old size as well would give 140 and push out "c".
    EXPECT_EQ(cache.usedBytes(), 100u);
    EXPECT_EQ(*cache.get("a"), 10);
    // Larger than the whole budget: not kept, nothing else evicted for it.
    const std::size_t before = cache.size();
    EXPECT_TRUE(cache.put("huge", 4, 101).empty());
    EXPECT_FALSE(cache.contains("huge"));
    EXPECT_EQ(cache.size(), before);
}

} // namespace
} // namespace ferro
