// Bundle fonts by family name over real font files (Debian's DejaVu, copied
// into a bundle folder of the test's own): where a name is looked for, what
// the cache keeps, aliases from the theme, italics and line spacing, and the
// theme's title fonts.
#include <gtest/gtest.h>

#include <glib.h>

#include <filesystem>
#include <nlohmann/json.hpp>
#include <optional>
#include <string>

#include "app_paths.h"
#include "files.h"
#include "font_resolver.h"
#include "theme_tokens.h"

namespace ferro {
namespace {

namespace fs = std::filesystem;
using nlohmann::json;
using R = Affine;

// Checks the font resolver by copying installed font files into a temporary bundle under names the
// tests choose, then asking for those names. A file's name and the font inside it differ, so the
// PostScript name that comes back tells which file was opened. Answers are cached for the life of
// the process, so tests place files under family names of their own, and the order of placing,
// asking and removing within a test matters. Aliases and the chrome hook are process-wide too, and
// the tests that set them clear them again.
const fs::path kDejaVu = "/usr/share/fonts/truetype/dejavu";

// One bundle folder for the process: the resolver's caches live as long.
class Bundle : public ::testing::Environment {
public:
    void SetUp() override
    {
        // As in the app: the resolver runs on the thread that owns the main
        // context, which tells Pango about new fonts at once.
        g_main_context_acquire(g_main_context_default());
        // GLib replaces the X's to make a unique folder and returns an allocated string, which is
        // copied into root before it is freed.
        gchar *dir = g_dir_make_tmp("fonts-XXXXXX", nullptr);
        root = fs::path(dir);
        g_free(dir);
        // copy_file does not create missing folders, so both levels must exist before the first
        // place(). The bundle sits one level below root so that a file beside it still lies in the
        // temporary folder.
        fs::create_directories(root / "bundle" / "fonts");
        AppPaths::setBundleDir((root / "bundle").string());
    }
    // Removing root rather than the bundle also takes away Outside.ttf, which a test puts next to
    // it.
    void TearDown() override { fs::remove_all(root); }
    static inline fs::path root;
};
// The initializer runs before main, so SetUp is registered before the tests start. GoogleTest owns
// and deletes the object.
const auto *g_bundle = ::testing::AddGlobalTestEnvironment(new Bundle);

// The target path is relative to the bundle and may climb out with "../". A missing source font
// makes copy_file throw, so the test fails here and not at a later expectation.
void place(const char *dejavuFile, const std::string &at)
{
    fs::copy_file(kDejaVu / dejavuFile, Bundle::root / "bundle" / at, fs::copy_options::overwrite_existing);
}

std::optional<std::string> ps(const std::string &family) { return FerroUIFontResolver::postScriptName(family); }

TEST(FontResolver, LooksForTtfOtfTtcAtTheTopThenInFonts)
{
    // Each name with two files holds a different font in each, so the answer reveals the search
    // order. OrderA has Sans as .otf at the top and Serif as .ttf in fonts/; getting Serif means
    // .ttf is tried in both folders before .otf is tried in either.
    place("DejaVuSans.ttf", "OrderA.otf");
    place("DejaVuSerif.ttf", "fonts/OrderA.ttf");
    place("DejaVuSans.ttf", "OrderB.ttf");
    place("DejaVuSerif.ttf", "fonts/OrderB.ttf");
    place("DejaVuSansMono.ttf", "fonts/OrderC.ttc");
    place("DejaVuSerif.ttf", "fonts/OrderD.otf");
    place("DejaVuSans.ttf", "OrderD.ttc");
    // This file and Inner.ttf below do exist, so an empty answer for "../Outside" or "fonts/Inner"
    // shows that the name was refused, not that nothing was found.
    place("DejaVuSans.ttf", "../Outside.ttf");
    place("DejaVuSans.ttf", "fonts/Inner.ttf");
    // Asserted because a failed write would leave no file, and "Broken" would then pass for the
    // same reason as "Missing".
    ASSERT_TRUE(test::writeFile(Bundle::root / "bundle" / "Broken.ttf", "not a font"));
    const struct {
        const char *family;
        std::optional<std::string> postScript;
    } rows[] = {
        {"OrderA", "DejaVuSerif"},                                // extension order before folder order
        {"OrderB", "DejaVuSans"},                                 // the top before fonts/
        {"OrderC", "DejaVuSansMono"},  {"OrderD", "DejaVuSerif"}, // .otf in fonts/ before .ttc at the top
        {"Missing", std::nullopt},     {"Broken", std::nullopt},  // no face in the file
        {"../Outside", std::nullopt},                             // never outside the bundle
        {"fonts/Inner", std::nullopt}, {"..", std::nullopt},      {"", std::nullopt},
    };
    for (const auto &r : rows) {
        EXPECT_EQ(ps(r.family), r.postScript) << r.family;
    }
}

TEST(FontResolver, KeepsEveryAnswerIncludingFailures)
{
    place("DejaVuSans.ttf", "fonts/Kept.ttf");
    // This first call fills the cache, so it has to succeed before the file is removed.
    ASSERT_EQ(ps("Kept"), "DejaVuSans");
    fs::remove(Bundle::root / "bundle" / "fonts" / "Kept.ttf");
    EXPECT_EQ(ps("Kept"), "DejaVuSans") << "a second call does not look at the bundle";

    // The miss must be asked for before the file is placed, since it is the stored miss that is
    // tested.
    ASSERT_EQ(ps("Later"), std::nullopt);
    place("DejaVuSans.ttf", "fonts/Later.ttf");
    EXPECT_EQ(ps("Later"), std::nullopt) << "a failed name stays failed";

    // The cache is keyed by the resolved name: an alias to a file that
    // exists resolves a family that failed on its own.
    place("DejaVuSansMono.ttf", "fonts/BrandFile.ttf");
    // Stores a miss under "Brand". With the alias the lookup goes by "BrandFile", which has no
    // stored answer yet and is found; once the alias is gone, the old miss under "Brand" applies
    // again.
    ASSERT_EQ(ps("Brand"), std::nullopt);
    FerroUIFontResolver::setAliases({{"Brand", "BrandFile"}});
    EXPECT_EQ(ps("Brand"), "DejaVuSansMono");
    FerroUIFontResolver::setAliases({});
    EXPECT_EQ(ps("Brand"), std::nullopt);
}

TEST(FontResolver, SyntheticObliqueOnlyWithoutAnItalicFace)
{
    place("DejaVuSans.ttf", "fonts/Upright.ttf");              // the system has its oblique
    place("DejaVuMathTeXGyre.ttf", "fonts/NoItalic.ttf");      // no slanted face anywhere
    place("DejaVuSerif-Italic.ttf", "fonts/ItalicItself.ttf"); // is the italic
    EXPECT_FALSE(FerroUIFontResolver::needsSyntheticOblique("Upright"));
    EXPECT_TRUE(FerroUIFontResolver::needsSyntheticOblique("NoItalic"));
    EXPECT_FALSE(FerroUIFontResolver::needsSyntheticOblique("ItalicItself"));
    // A family that does not resolve has no font to slant, so the answer is false, not true.
    EXPECT_FALSE(FerroUIFontResolver::needsSyntheticOblique("Unknown"));

    FontDescription slanted = FerroUIFontResolver::font("NoItalic", 20, true);
    ASSERT_TRUE(slanted);
    EXPECT_EQ(pango_font_description_get_style(slanted.get()), PANGO_STYLE_OBLIQUE);
    EXPECT_STREQ(pango_font_description_get_family(slanted.get()), "DejaVu Math TeX Gyre");
    // Pango counts in 1/1024 units, so 20 is stored as 20480. The absolute flag makes that device
    // units instead of points, which keeps the screen's dpi out of it.
    EXPECT_EQ(pango_font_description_get_size(slanted.get()), 20 * PANGO_SCALE);
    EXPECT_TRUE(pango_font_description_get_size_is_absolute(slanted.get()));
    FontDescription upright = FerroUIFontResolver::font("Upright", 20, true);
    ASSERT_TRUE(upright);
    // Italic was requested here as well, but the style stays normal because this family needs no
    // synthetic slant.
    EXPECT_EQ(pango_font_description_get_style(upright.get()), PANGO_STYLE_NORMAL);
    EXPECT_FALSE(FerroUIFontResolver::font("Unknown", 20));

    const Affine t = FerroUIFontResolver::obliqueTransform("NoItalic", 20);
    // tx is replaced by 0 for the exact comparison because it depends on the font's ascender; the
    // range checks below cover it. At size 20 it must lie between 2.5 and 5.
    EXPECT_EQ((R{t.a, t.b, t.c, t.d, 0, t.ty}), (R{1, 0, -0.25, 1, 0, 0}));
    EXPECT_GT(t.tx, 0.25 * 10) << "a quarter of an ascender of more than half the size";
    EXPECT_LT(t.tx, 0.25 * 20);
    // The offset grows with the font size, and the tolerance of 0.5 allows for rounded metrics.
    EXPECT_NEAR(FerroUIFontResolver::obliqueTransform("NoItalic", 40).tx, 2 * t.tx, 0.5);
}

TEST(FontResolver, LineSpacingIsTheTargetLessTheNaturalHeight)
{
    place("DejaVuSans.ttf", "fonts/Spaced.ttf");
    auto spacing = [](float px, float mult, const char *font) {
        return FerroUIFontResolver::lineSpacing(px, mult, 16, font);
    };
    // The natural height is derived from one result: size 16 times 1.5 is a target of 24, and the
    // spacing is 24 less the natural height. The later checks reuse it with targets of 32 and 30.
    const double natural = 24 - spacing(0, 1.5f, "Spaced");
    EXPECT_GT(natural, 16);
    EXPECT_LT(natural, 24);
    EXPECT_DOUBLE_EQ(spacing(0, 2, "Spaced"), 32 - natural);
    EXPECT_DOUBLE_EQ(spacing(30, 1.5f, "Spaced"), 30 - natural) << "px wins over the multiple";
    // A target of 10 is below a natural height of more than 16, so the spacing is under -6 and
    // lines move closer together.
    EXPECT_LT(spacing(10, 0, "Spaced"), 0) << "not clamped";
    // Without a positive px or multiple there is no target, so the result is 0 and not minus the
    // natural height.
    EXPECT_EQ(spacing(0, 0, "Spaced"), 0);
    EXPECT_EQ(spacing(-4, -1, "Spaced"), 0);
    EXPECT_DOUBLE_EQ(spacing(0, 1.5f, "NotInTheBundle"), spacing(0, 1.5f, "")) << "the system font's height";
}

TEST(FontResolver, EffectiveFamilyOfAScaledFont)
{
    FerroUITokens brand = FerroUITokens::fallback();
    brand.fontFamily = "Brand";
    FerroUITokens system = FerroUITokens::fallback();
    FerroUITokens empty = FerroUITokens::fallback();
    empty.fontFamily = "";
    using N = std::optional<std::string>;
    // A name on the node wins under both designs tried. The theme's family applies only to the
    // standard design, and neither the fallback tokens nor an empty family yields a name.
    const struct {
        N fontName;
        FontDesign design;
        const FerroUITokens *tokens;
        N family;
    } rows[] = {
        {"Node", FontDesign::monospaced, &brand, "Node"},
        {"Node", FontDesign::standard, &brand, "Node"},
        {std::nullopt, FontDesign::standard, &brand, "Brand"},
        {std::nullopt, FontDesign::monospaced, &brand, std::nullopt},
        {std::nullopt, FontDesign::serif, &brand, std::nullopt},
        {std::nullopt, FontDesign::rounded, &brand, std::nullopt},
        {std::nullopt, FontDesign::standard, &system, std::nullopt},
        {std::nullopt, FontDesign::standard, &empty, std::nullopt},
    };
    for (const auto &r : rows) {
        EXPECT_EQ(effectiveFontName(r.fontName, r.design, *r.tokens), r.family)
            << r.fontName.value_or("-") << " " << int(r.design);
    }
}

TEST(FontResolver, ThemeSetsAliasesAndTheTitleFonts)
{
    place("DejaVuSerif.ttf", "fonts/TitleFile.ttf");
    std::vector<std::string> heard;
    // The hook receives fonts when a title family resolves and nullopt when the theme goes back to
    // the system font.
    setChromeFontHook([&](const std::optional<ChromeTitleFonts> &fonts) {
        if (!fonts) {
            heard.push_back("cleared");
            return;
        }
        heard.push_back(std::string(pango_font_description_get_family(fonts->title.get())) + " " +
                        std::to_string(pango_font_description_get_size(fonts->title.get()) / PANGO_SCALE) + "/" +
                        std::to_string(pango_font_description_get_size(fonts->largeTitle.get()) / PANGO_SCALE));
    });
    FerroUITheme theme;
    // The rows run in order on one theme object. Five rows give four hook calls: repeating a theme
    // calls the hook again, while a family that does not resolve leaves the title fonts alone and
    // calls nothing.
    const struct {
        const char *theme;
        ChromeFontChange change;
    } rows[] = {
        {R"({"font-family": "Title", "fonts": {"Title": "TitleFile"}})", ChromeFontChange::set},
        {R"({"font-family": "Title", "fonts": {"Title": "TitleFile"}})", ChromeFontChange::set}, // again
        {R"({"font-family": "NotShipped"})", ChromeFontChange::unchanged},
        {R"({"font-family": "System"})", ChromeFontChange::cleared},
        {R"({"font-family": ""})", ChromeFontChange::cleared},
    };
    for (const auto &r : rows) {
        EXPECT_EQ(theme.apply(json::parse(r.theme)).chromeFont, r.change) << r.theme;
    }
    EXPECT_EQ(heard, (std::vector<std::string>{"DejaVu Serif 17/34", "DejaVu Serif 17/34", "cleared", "cleared"}));

    theme.apply(json::parse(R"({"fonts": {"A": "a-file"}})"));
    EXPECT_EQ(FerroUIFontResolver::aliases(), (std::map<std::string, std::string>{{"A", "a-file"}}));
    // One value that is not a string discards the whole map, including the valid entry "A", and
    // the aliases set just before do not survive either.
    theme.apply(json::parse(R"({"fonts": {"A": "a-file", "B": 1}})"));
    EXPECT_TRUE(FerroUIFontResolver::aliases().empty());
    // The hook holds a reference to the local vector, so it must be gone before the test returns.
    setChromeFontHook(nullptr);
}

} // namespace
} // namespace ferro
