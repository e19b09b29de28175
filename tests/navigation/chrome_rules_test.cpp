// The chrome's decisions from tables: the bar scheme at the luminance
// boundary, the top bar's action labels and bottom rule, the bottom
// navigation's labels, the modal's dismiss presses, and the search tab's
// static filter and empty states.
#include <gtest/gtest.h>

#include <unistd.h>

#include <clocale>
#include <cstdlib>
#include <filesystem>
#include <cmath>
#include <limits>
#include <string>
#include <vector>

#include "chrome_rules.h"
#include "search_filter.h"

namespace ferro {
namespace {

// The scheme is the opposite of the text's brightness: light text gives dark, dark text gives
// light. The rows fix the weighting as well as the cut. Green alone counts 0.587 and red 0.299, so
// magenta's 0.413 leaves 0.114 for blue, and the cut lies between 127/255 and 128/255.
TEST(ChromeRules, BarSchemeFromTheTextColoursLuminance)
{
    struct Case {
        // Signed and 64 bits wide, so opaque white can arrive either as 0xFFFFFFFF or,
        // sign-extended from 32 bits, as -1. The white row passes the second form.
        int64_t argb;
        std::optional<ColorScheme> scheme;
    };
    // Zero gives no scheme, while opaque black, with the same red, green and blue, gives light.
    // The whole value therefore has to be compared with zero before alpha is dropped from the
    // calculation.
    const std::vector<Case> cases = {
        {0, std::nullopt},
        {int64_t(int32_t(0xFFFFFFFF)), ColorScheme::dark}, // sign-extended opaque white
        {0xFF000000, ColorScheme::light},
        {0xFF808080, ColorScheme::dark},  // 128 each: L ~ 0.502
        {0xFF7F7F7F, ColorScheme::light}, // 127 each: L ~ 0.498
        {0x00808080, ColorScheme::dark},  // alpha changes nothing
        {0x00FFFFFF, ColorScheme::dark},
        {0xFF00FF00, ColorScheme::dark},  // green alone: 0.587
        {0xFFFF0000, ColorScheme::light}, // red alone: 0.299
        {0xFFFF00FF, ColorScheme::light}, // 0.413
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.argb);
        EXPECT_EQ(barSchemeForText(c.argb), c.scheme);
    }
}

TEST(ChromeRules, TopBarActionLabelsAndRule)
{
    // The first non-empty argument wins, in the order given. Only the third is rewritten, with
    // each underscore and hyphen turned into a space, and three empty arguments give an empty
    // label, not a placeholder.
    EXPECT_EQ(topBarActionLabel("Share note", "Share", "share"), "Share note");
    EXPECT_EQ(topBarActionLabel("", "Share", "share"), "Share");
    EXPECT_EQ(topBarActionLabel("", "", "more_horiz"), "more horiz");
    EXPECT_EQ(topBarActionLabel("", "", "globe-alt"), "globe alt");
    EXPECT_EQ(topBarActionLabel("", "", "a_b-c"), "a b c");
    EXPECT_EQ(topBarActionLabel("", "", ""), "");

    struct Case {
        double elevation;
        std::optional<double> rule;
    };
    // The rule is a quarter of the elevation, but at least 0.5: 3 gives 0.75, while 1 would give
    // 0.25 and is raised to 0.5. Zero and negative elevations have no rule. NaN has none either,
    // which a plain "<= 0" check would miss because comparisons with NaN are false.
    const std::vector<Case> cases = {
        {1, 0.5},          {4, 1.0},           {8, 2.0},
        {0.1, 0.5},        {2, 0.5},           {3, 0.75},
        {0, std::nullopt}, {-2, std::nullopt}, {std::numeric_limits<double>::quiet_NaN(), std::nullopt},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.elevation);
        EXPECT_EQ(topBarRuleHeight(c.elevation), c.rule);
    }
}

// In these rows the flag changes the answer only in "selected" mode. "unlabeled" hides the label
// even when the flag is true, and an empty or unknown mode falls back to showing it.
TEST(ChromeRules, BottomNavigationLabels)
{
    EXPECT_TRUE(bottomNavShowsLabel("labeled", false));
    EXPECT_TRUE(bottomNavShowsLabel("", false));
    EXPECT_FALSE(bottomNavShowsLabel("unlabeled", true));
    EXPECT_TRUE(bottomNavShowsLabel("selected", true));
    EXPECT_FALSE(bottomNavShowsLabel("selected", false));
    EXPECT_TRUE(bottomNavShowsLabel("Selected", false)); // exact modes only
    EXPECT_TRUE(bottomNavShowsLabel("UNLABELED", false));
}

// Presses come from two places: a close tap sends one at once, and the end of a presentation sends
// one more. Hiding sends nothing by itself; it only makes the next presentationEnded() or
// removed() count, and showing again before then cancels it.
TEST(ChromeRules, ModalDismissSequence)
{
    struct Press {
        uint32_t cb, node;
        bool operator==(const Press &) const = default;
    };
    enum Step { show, hide, close, ended, showNoCallback, removed };
    struct Row {
        const char *name;
        std::vector<Step> steps;
        // Counted over the whole sequence, whereas presented is the state after the last step.
        int presses;
        bool presented;
    };
    // Take show, close, hide, ended: close sends the first press and leaves the modal presented,
    // hide sends none, and ended sends the second, so 2. In the rows where ended follows removed,
    // removal has already sent the press for that presentation, so ended must add nothing.
    const std::vector<Row> rows = {
        {"never shown: nothing", {hide, ended}, 0, false},
        {"a close tap sends at once and the cover stays", {show, close}, 1, true},
        {"then PHP hides it: a second press when it has gone", {show, close, hide, ended}, 2, false},
        {"PHP hides it by itself: one press", {show, hide, ended}, 1, false},
        {"nothing before the cover has gone", {show, hide}, 0, false},
        {"shown again before it had gone: no press", {show, hide, show, ended}, 0, true},
        {"a close tap on a hidden modal sends nothing", {close}, 0, false},
        {"without on_dismiss nothing is ever sent", {showNoCallback, close, hide, ended}, 0, false},
        {"removed while shown: the presentation ends, one press", {show, removed, ended}, 1, false},
        {"removed while going: its one press, not two", {show, hide, removed, ended}, 1, false},
        {"removed after a close tap: the second press", {show, close, removed}, 2, false},
        {"removed after it had gone: nothing more", {show, hide, ended, removed}, 1, false},
        {"removed, never shown: nothing", {hide, removed}, 0, false},
    };
    for (const Row &row : rows) {
        SCOPED_TRACE(row.name);
        std::vector<Press> sent;
        // The callback holds a reference to sent, which is declared first so that it outlives the
        // modal.
        ModalDismissal modal([&](uint32_t cb, uint32_t node) { sent.push_back({cb, node}); });
        // Kept across the steps, so a hide that follows showNoCallback publishes callback 0 too,
        // as a tree without the handler would.
        uint32_t callback = 44;
        for (Step s : row.steps) {
            switch (s) {
            case show:
                modal.published(true, callback, 9);
                break;
            case showNoCallback:
                callback = 0;
                modal.published(true, callback, 9);
                break;
            case hide:
                modal.published(false, callback, 9);
                break;
            case close:
                modal.closeTapped();
                break;
            case ended:
                modal.presentationEnded();
                break;
            case removed:
                modal.removed();
                break;
            }
        }
        EXPECT_EQ(static_cast<int>(sent.size()), row.presses);
        // This loop passes on an empty list, so the count above is what catches a lost press; here
        // each press must carry the published callback and node.
        for (const Press &p : sent) {
            EXPECT_EQ(p, (Press{44, 9}));
        }
        // This follows what was last published, not whether the cover has gone: after show and
        // hide it is already false, although no end has been reported.
        EXPECT_EQ(modal.presented(), row.presented);
    }
}

// Only the properties differ between items; layout, style, callbacks and children are left empty.
NodePtr searchItem(uint32_t id, std::vector<GenericProps::Entry> props)
{
    return FerroUINode::make(id, "search_item", std::nullopt, std::nullopt, GenericProps(std::move(props)), 0, 0, {});
}

TEST(SearchFilter, StaticFilterIgnoresCaseButNotAccents)
{
    // Results are positions in this list, not node ids, so id 1 appears as 0. Positions 2 and 5,
    // the element and the unknown kind, have no searchable text and stay in each static result,
    // which makes {2, 5} the answer for "no match".
    const NodeList items = {
        searchItem(1, {{"kind", std::string("object")},
                       {"title", std::string("Café Central")},
                       {"subtitle", std::string("Vienna")}}),
        searchItem(2, {{"kind", std::string("string")}, {"value", std::string("the economy report")}}),
        searchItem(3, {{"kind", std::string("element")}}),
        searchItem(4, {{"kind", std::string("object")}, {"title", std::string("Straße")}}),
        searchItem(5, {{"kind", std::string("string")}, {"value", std::string("NAÏVE ART")}}),
        searchItem(6, {{"kind", std::string("mystery")}, {"value", std::string("hidden text")}}),
        searchItem(7, {{"kind", std::string("object")}, {"title", std::string("Über")}, {"subtitle", std::string("")}}),
        searchItem(8, {{"kind", std::string("string")}, {"value", std::string("Cafe\u0301 noir")}}), // decomposed
        searchItem(9, {{"kind", std::string("string")}, {"value", std::string("q\u0303uiz")}}),      // no composed q~
    };
    SearchFilter filter;
    filter.setItems(items);
    struct Case {
        std::string query;
        std::string mode;
        std::vector<std::size_t> shown;
    };
    // Composed and decomposed spellings must agree, and a match must end on a whole letter. "cafe"
    // finds neither spelling of "café", and "q" does not find q with a tilde. Composing the text
    // first would not settle that last row, since that letter has no composed form; the mark after
    // the match has to be considered.
    const std::vector<Case> cases = {
        {"", "static", {0, 1, 2, 3, 4, 5, 6, 7, 8}},
        {"ca", "static", {0, 2, 5, 7}}, // "Ca" at the start; element and unknown kinds stay
        {"CAFÉ", "static", {0, 2, 5, 7}},
        {"café", "static", {0, 2, 5, 7}},
        {"cafe\u0301", "static", {0, 2, 5, 7}}, // the same letters, decomposed
        {"cafe", "static", {2, 5}},             // accents are not folded
        {"central vie", "static", {0, 2, 5}},   // across title and subtitle
        {"ono", "static", {1, 2, 5}},           // in the middle of a string value
        {"ÉCO", "static", {2, 5}},
        {"eco", "static", {1, 2, 5}},
        {"naive", "static", {2, 5}},
        {"naïve", "static", {2, 4, 5}},
        {"strasse", "static", {2, 5}}, // no expansion of ß
        {"straße", "static", {2, 3, 5}},
        {"uber", "static", {2, 5}},
        {"über", "static", {2, 5, 6}},
        {"q", "static", {2, 5}}, // a letter with a mark of its own is another letter
        {"q\u0303", "static", {2, 5, 8}},
        {"hidden", "static", {2, 5}}, // an unknown kind has no text
        {"zzz", "static", {2, 5}},
        {"zzz", "dynamic", {0, 1, 2, 3, 4, 5, 6, 7, 8}}, // dynamic shows what PHP sent
        {"zzz", "Dynamic", {2, 5}},                      // only "dynamic" exactly
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.query + " " + c.mode);
        EXPECT_EQ(filter.displayed(c.query, c.mode), c.shown);
    }
    // New items replace the old ones entirely. Had any remained, positions 2 and 5 would still be
    // listed for "x".
    filter.setItems({});
    EXPECT_TRUE(filter.displayed("x", "static").empty());
}

TEST(SearchFilter, LowerCasingFollowsTheLocale)
{
    // A Turkish locale of our own (the machine may have none installed).
    const std::filesystem::path dir = std::filesystem::temp_directory_path() /
                                      ("ferro-locale-" + std::to_string(getpid()));
    // The order matters: the locale must be built and LOCPATH set before setlocale() looks for it.
    // At the end the process goes back to C.UTF-8 before the directory is deleted, because locale
    // and environment are shared with the tests that follow.
    std::filesystem::create_directories(dir);
    const std::string make = "localedef -i tr_TR -f UTF-8 '" + (dir / "tr_TR.UTF-8").string() + "' 2>/dev/null";
    ASSERT_EQ(std::system(make.c_str()), 0) << "localedef (package locales) could not build tr_TR.UTF-8";
    setenv("LOCPATH", dir.c_str(), 1);
    ASSERT_NE(std::setlocale(LC_ALL, "tr_TR.UTF-8"), nullptr);
    // Turkish: "I" lower-cases to a dotless i, so "ISTANBUL" is not "istanbul".
    EXPECT_EQ(foldForSearch("ISTANBUL"), "\u0131stanbul");
    EXPECT_EQ(foldForSearch("İzmir"), "izmir");
    std::setlocale(LC_ALL, "C.UTF-8");
    unsetenv("LOCPATH");
    std::filesystem::remove_all(dir);
    // The same input folds differently within one process, so the folding must follow the current
    // locale and not keep the one it first saw.
    EXPECT_EQ(foldForSearch("ISTANBUL"), "istanbul");
}

// A true first argument rules out an empty state whatever the query. Otherwise "dynamic" depends
// on whether the query is empty, while other modes give nothingToSearch with or without a query.
TEST(SearchFilter, EmptyStates)
{
    EXPECT_EQ(searchEmptyState(true, "", "static"), SearchEmptyState::none);
    EXPECT_EQ(searchEmptyState(true, "q", "dynamic"), SearchEmptyState::none);
    EXPECT_EQ(searchEmptyState(false, "", "dynamic"), SearchEmptyState::typeToSearch);
    EXPECT_EQ(searchEmptyState(false, "q", "dynamic"), SearchEmptyState::noResults);
    EXPECT_EQ(searchEmptyState(false, "", "static"), SearchEmptyState::nothingToSearch);
    EXPECT_EQ(searchEmptyState(false, "q", "other"), SearchEmptyState::nothingToSearch);
}

} // namespace
} // namespace ferro
