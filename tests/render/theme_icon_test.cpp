// Theme tokens, their colour texts, icon names and the element types.
#include <gtest/gtest.h>

#include <nlohmann/json.hpp>
#include <set>
#include <string>
#include <vector>

#include "element_types.h"
#include "icon_names.h"
#include "node_model.h"
#include "renderer_registry.h"
#include "theme_tokens.h"

namespace ferro {
namespace {

using nlohmann::json;

// Checks the lookup tables and parsers around rendering: colour text to ARGB, theme JSON to the
// light and dark token sets, icon names to symbols, element names to their entries, and type names
// to renderers. The theme test applies several documents in turn to one theme, so later
// expectations depend on what earlier ones left behind. The icon test likewise repeats its lookups
// on one object, because its log remembers names already reported. The remaining tests build their
// input afresh.
TEST(ThemeTokens, HexTakesSixOrEightDigitsOnly)
{
    // Six digits get alpha FF and eight carry their own, with the "#" optional here. Other text
    // yields opaque black instead of an error. "#+12345" has the right length but a sign in place
    // of a digit, which a general number parser would accept.
    const struct {
        const char *text;
        Argb argb;
    } rows[] = {
        {"#0F766E", 0xFF0F766E},  {"0f766e", 0xFF0F766E},   {"#80FF0000", 0x80FF0000}, {"#00000000", 0x00000000},
        {"#F00", 0xFF000000},     {"#12345", 0xFF000000},   {"#GGGGGG", 0xFF000000},   {"", 0xFF000000},
        {"##0F766E", 0xFF000000}, {"#0F766E1", 0xFF000000}, {"#+12345", 0xFF000000},
    };
    for (const auto &r : rows) {
        EXPECT_EQ(hex(r.text), r.argb) << r.text;
    }
}

TEST(ThemeTokens, StartsFromTheDefaultSetInBothSchemes)
{
    FerroUITheme theme;
    EXPECT_EQ(theme.resolve(ColorScheme::light), FerroUITokens::fallback());
    EXPECT_EQ(theme.resolve(ColorScheme::dark), FerroUITokens::fallback());
    EXPECT_EQ(theme.resolve(ColorScheme::light).primary, 0xFF0F766Eu);
    EXPECT_EQ(theme.resolve(ColorScheme::light).onSurface, 0xFF0F172Au);
    EXPECT_EQ(theme.resolve(ColorScheme::light).radiusFull, 9999);
    EXPECT_EQ(theme.resolve(ColorScheme::light).fontFamily, "System");
}

TEST(ThemeTokens, ApplyFollowsItsFallbacksKeyByKey)
{
    FerroUITheme theme;
    // The counters tell apart registering from changing: after the first apply each stands at 1,
    // so observing does not itself call back, and several changed keys in one set are announced
    // together.
    int lightHeard = 0;
    int darkHeard = 0;
    theme.light.observe([&](const FerroUITokens &, const Animation &) { ++lightHeard; });
    theme.dark.observe([&](const FerroUITokens &, const Animation &) { ++darkHeard; });

    // Section colours need the "#", unlike hex itself, so "445566" leaves secondary at its
    // default. The dark section names just a surface and takes primary from the light set. Radii,
    // font sizes and the family sit outside both sections and reach both schemes.
    const json first = json::parse(R"({
        "light": {"primary": "#112233", "secondary": "445566", "accent": "#F00"},
        "dark": {"surface": "#80FF0000"},
        "radius-md": 12.5, "radius-lg": "20", "font-xl": 30,
        "font-family": "Inter", "fonts": {"Inter": "Inter-Regular"}
    })");
    const ThemeApplied applied = theme.apply(first);
    const FerroUITokens &light = theme.resolve(ColorScheme::light);
    const FerroUITokens &dark = theme.resolve(ColorScheme::dark);
    EXPECT_EQ(light.primary, 0xFF112233u);
    EXPECT_EQ(light.secondary, FerroUITokens::fallback().secondary); // no "#": ignored
    EXPECT_EQ(light.accent, 0xFF000000u);                            // "#" with 3 digits: black
    EXPECT_EQ(dark.primary, 0xFF112233u);                            // from the new light set
    EXPECT_EQ(dark.surface, 0x80FF0000u);
    EXPECT_EQ(light.radiusMd, 12.5);
    EXPECT_EQ(light.radiusLg, 16); // a number written as text is ignored
    EXPECT_EQ(dark.fontXl, 30);
    EXPECT_EQ(dark.fontFamily, "Inter");
    EXPECT_EQ(applied.fontAliases, (std::map<std::string, std::string>{{"Inter", "Inter-Regular"}}));
    EXPECT_EQ(applied.fontFamily, "Inter");
    EXPECT_EQ(lightHeard, 1);
    EXPECT_EQ(darkHeard, 1);

    // The same theme again assigns nothing.
    const ThemeApplied again = theme.apply(first);
    // Changes are judged by comparing the resulting values, so reapplying an equal theme does not
    // wake the observers.
    EXPECT_FALSE(again.lightChanged || again.darkChanged);
    EXPECT_EQ(lightHeard, 1);
    EXPECT_EQ(darkHeard, 1);

    // Only dark colours: light colours go back to the defaults; sizes and the
    // family stay; one non-text alias empties the map.
    const ThemeApplied darkOnly = theme.apply(
        json::parse(R"({"dark": {"primary": "#000001"}, "fonts": {"A": "a", "B": 2}})"));
    EXPECT_EQ(theme.resolve(ColorScheme::light).primary, FerroUITokens::fallback().primary);
    EXPECT_EQ(theme.resolve(ColorScheme::dark).primary, 0xFF000001u);
    // Colours are rebuilt from the defaults on every apply: the missing light section resets
    // light, and dark then inherits from that, not from its own previous values.
    EXPECT_EQ(theme.resolve(ColorScheme::dark).secondary, FerroUITokens::fallback().secondary);
    EXPECT_EQ(theme.resolve(ColorScheme::light).radiusMd, 12.5);
    EXPECT_EQ(theme.resolve(ColorScheme::light).fontFamily, "Inter");
    EXPECT_TRUE(darkOnly.fontAliases.empty());

    // An empty object resets every colour; a non-object changes no size.
    theme.apply(json::object());
    // Sizes behave differently from colours: the 12.5 set by the first document survives the empty
    // object and the array that follow.
    EXPECT_EQ(theme.resolve(ColorScheme::dark).primary, FerroUITokens::fallback().primary);
    theme.apply(json::array());
    EXPECT_EQ(theme.resolve(ColorScheme::dark).radiusMd, 12.5);
}

TEST(IconNames, ResolvesNamesAndLogsEachGuessOnce)
{
    std::vector<std::string> lines;
    // The callback copies the line into a string of its own, since a string_view does not keep its
    // text alive. It holds lines by reference, so lines is declared first and outlives names.
    IconNames names([&](std::string_view line) { lines.emplace_back(line); });
    // Mapped names win and ignore case, so "Play_Arrow" finds play.fill. A dotted name that is not
    // mapped passes through with its case intact. Otherwise the name is lower-cased and its
    // separators removed, so "Play-Arrow" becomes "playarrow"; if nothing remains, the symbol is
    // circle.fill. Only these last two outcomes are logged.
    const struct {
        const char *name;
        const char *symbol;
    } rows[] = {
        {"home", "house.fill"},
        {"Home", "house.fill"},
        {"HOME", "house.fill"},
        {"arrow_back", "arrow.left"},
        {"arrow.right.circle", "arrow.right.circle"},
        {"Custom.Symbol", "Custom.Symbol"},
        {"chevron-left", "chevronleft"},
        {"Play_Arrow", "play.fill"},
        {"Play-Arrow", "playarrow"},
        {"qr-code", "qrcode"},
        {"qrcode", "qrcode"},
        {"qr", "qrcode"},
        {"", "circle.fill"},
        {"--", "circle.fill"},
        {"more_vert", "ellipsis"},
        {"information-circle", "info.circle.fill"},
    };
    // Repeating the 16 lookups three times makes 48 calls, yet four log lines are expected, in
    // order of first use.
    for (int round = 0; round < 3; ++round) {
        for (const auto &r : rows) {
            EXPECT_EQ(names.iconForName(r.name), r.symbol) << r.name;
        }
    }
    // Three renders, one line per guessed name.
    EXPECT_EQ(lines, (std::vector<std::string>{
                         "✅ Auto-resolved icon: chevron-left -> chevronleft",
                         "✅ Auto-resolved icon: Play-Arrow -> playarrow",
                         "⚠️ Unknown icon: , using default circle",
                         "⚠️ Unknown icon: --, using default circle",
                     }));
    EXPECT_EQ(getManualMapping("DASHBOARD"), "square.grid.2x2");
    EXPECT_EQ(getManualMapping("chevron-left"), std::nullopt);
    // Separators alone leave no text to convert, which is why "--" ends at the default circle.
    EXPECT_EQ(tryAutoConvertIcon("_-_"), std::nullopt);
}

TEST(ElementTypes, FiftySevenDistinctNamesInRegistrationOrder)
{
    std::set<std::string_view> names;
    std::set<std::string_view> drawing;
    int nothing = 0;
    // Root and plugin names go into one set, so a name repeated within or across the tables would
    // lower the count. Renderers are collected separately, because entries may share one.
    for (const ElementType &t : kRootElementTypes) {
        names.insert(t.name);
    }
    for (const ElementType &t : kPluginElementTypes) {
        names.insert(t.name);
        if (t.drawsNothing) {
            ++nothing;
        } else {
            drawing.insert(t.renderer);
        }
    }
    // Adding or removing an element type means updating these totals; a type that draws nothing
    // alters the second, not the third.
    EXPECT_EQ(names.size(), 57u);
    EXPECT_EQ(nothing, 10);
    EXPECT_EQ(drawing.size(), 43u); // 44 entries, the two dividers share one
    EXPECT_EQ(kPluginElementTypes.front().name, "text");
    EXPECT_EQ(kPluginElementTypes.back().name, "webview");
    EXPECT_EQ(findElementType("divider")->renderer, findElementType("horizontal_divider")->renderer);
    for (const char *empty : {"tab", "radio", "list_section", "side_nav_item", "bottom_bar"}) {
        // The pointer is null for an unknown name, so it is asserted before being followed.
        ASSERT_NE(findElementType(empty), nullptr) << empty;
        EXPECT_TRUE(findElementType(empty)->drawsNothing) << empty;
    }
    EXPECT_EQ(findElementType("Text"), nullptr); // case-sensitive
    EXPECT_EQ(findElementType("top_bar_title"), nullptr);
}

TEST(RendererRegistry, ExactNamesAndALaterRegistrationReplaces)
{
    using Routine = std::function<std::string(const FerroUINode &)>;
    RendererRegistry<Routine> registry;
    registry.registerRenderer("text", [](const FerroUINode &) { return std::string("FerroUITextRenderer"); });
    EXPECT_EQ(registry.size(), 1u);

    const NodePtr node = FerroUINode::make(1, "text", std::nullopt, std::nullopt, GenericProps{}, 0, 0, {});
    // get may come back empty, so presence is asserted before the result is dereferenced and
    // called.
    ASSERT_TRUE(registry.get("text"));
    EXPECT_EQ((*registry.get("text"))(*node), "FerroUITextRenderer");
    EXPECT_FALSE(registry.get("button")); // never registered: the fallback container
    EXPECT_FALSE(registry.get("Text"));
    // A later registration replaces the earlier one.
    registry.registerRenderer("text", [](const FerroUINode &) { return std::string("replaced"); });
    // The size stays 1 afterwards: the name keeps a single entry whose routine is swapped, and the
    // last registration decides what is drawn.
    EXPECT_EQ((*registry.get("text"))(*node), "replaced");
    EXPECT_EQ(registry.size(), 1u);
}

} // namespace
} // namespace ferro
