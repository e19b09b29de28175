// What the selection, progress and form controls look like, drawn by real
// widgets under Xvfb from distinct theme tokens: the selected segment's and
// chip's fill and text, the selected tab's bar and the tab row's height, the
// progress bar's tint and its own colour, the slider's tint, the select's
// outlined box and caption, the radios' circle colours, label size and
// target size, the date picker's caption, placeholder box and calendar.
// Most of these rules name a child of the control's widget.
#include <gtest/gtest.h>
#include <gtk/gtk.h>

#include <algorithm>
#include <array>
#include <string>
#include <vector>

#include "choice_content.h"
#include "date_picker_renderer.h"
#include "theme_tokens.h"
#include "tree_window.h"
#include "widget_lookup.h"

namespace ferro {
namespace {

using namespace std::chrono_literals;

// The window's size in points. The checkbox test also uses it to find a pixel near the bottom
// right corner that no widget covers.
constexpr int kWidth = 400;
constexpr int kHeight = 500;

// Takes the entries by value and moves them on, so a test can write its properties as a braced
// list in place.
GenericProps props(std::vector<GenericProps::Entry> entries) { return GenericProps(std::move(entries)); }

NodePtr make(uint32_t id, const char *type, GenericProps p, NodeList children = {}, bool fill = false)
{
    // Without fill the node carries no layout at all, rather than one with default values; with
    // it, just the width mode is set.
    std::optional<NodeLayout> layout;
    if (fill) {
        layout.emplace();
        layout->widthMode = FRVN_SIZE_FILL;
    }
    return FerroUINode::make(id, type, layout, std::nullopt, std::move(p), 0, 0, std::move(children));
}

// Colours no stock theme uses, so a pixel of one is the token's.
FerroUITokens distinctTokens()
{
    // Starting from the fallback keeps the tokens not listed here valid; those below are the ones
    // the tests measure.
    FerroUITokens t = FerroUITokens::fallback();
    // Colours are 0xAARRGGBB, all fully opaque here, so an undimmed fill shows exactly the token's
    // value on screen.
    t.primary = 0xFF1040C0u;          // blue
    t.onPrimary = 0xFFF0E020u;        // yellow
    t.onSurface = 0xFF101010u;        // near black
    t.onSurfaceVariant = 0xFF20A040u; // green
    t.outline = 0xFFC02020u;          // red
    t.surfaceVariant = 0xFFE0E0E0u;
    t.fontSm = 13;
    return t;
}

double fontPixels(GtkWidget *label)
{
    const PangoFontDescription *d = pango_context_get_font_description(gtk_widget_get_pango_context(label));
    const double size = pango_font_description_get_size(d) / double(PANGO_SCALE);
    // Pango stores sizes in units of 1/PANGO_SCALE. An absolute size is in pixels already;
    // otherwise it is in points and is converted at 96 dpi, so 12 points give 16 pixels.
    return pango_font_description_get_size_is_absolute(d) ? size : size * 96.0 / 72.0;
}

// Searches depth first, starting with w itself, and returns the first label in child order, or
// null if there is none. With several labels the order of the children decides.
GtkWidget *labelIn(GtkWidget *w)
{
    if (GTK_IS_LABEL(w)) {
        return w;
    }
    for (GtkWidget *c = gtk_widget_get_first_child(w); c; c = gtk_widget_get_next_sibling(c)) {
        if (GtkWidget *l = labelIn(c)) {
            return l;
        }
    }
    return nullptr;
}

// The same search as labelIn for any widget type. The type check accepts subclasses too, and w
// itself is returned when it matches.
GtkWidget *ofType(GtkWidget *w, GType type)
{
    if (G_TYPE_CHECK_INSTANCE_TYPE(w, type)) {
        return w;
    }
    for (GtkWidget *c = gtk_widget_get_first_child(w); c; c = gtk_widget_get_next_sibling(c)) {
        if (GtkWidget *found = ofType(c, type)) {
            return found;
        }
    }
    return nullptr;
}

// Each test builds its widgets with show, which also takes a picture of the window; the share
// helpers then measure colours in that picture within a widget's bounds.
class ControlLooks : public test::TreeWindowTest {
protected:
    void SetUp() override
    {
        tokens_ = distinctTokens();
        // The theme is set before the window opens and any widget is made, so they are styled with
        // these tokens from the start. It is the light set that is replaced, and the colours
        // measured are the light ones.
        FerroUITheme::shared().light.set(tokens_);
        openWindow(kWidth, kHeight);
    }

    void TearDown() override
    {
        closeWindow(30ms);
        // The theme is shared by the whole process, so the test tokens would carry over into later
        // tests if they were not replaced here.
        FerroUITheme::shared().light.set(FerroUITokens::fallback());
    }

    // Shows 'children' in a column and draws the window.
    void show(NodeList children)
    {
        // The qualified name is needed because this show hides the base class's. The children go
        // into a column with id 1, so the tests number their own nodes from 10.
        TreeWindowTest::show(make(1, "column", {}, std::move(children), true), 100ms);
        px_ = drawn();
        // Inside a helper, a failed ASSERT returns from the helper alone; the test itself carries
        // on, with the failure recorded.
        ASSERT_GT(px_.width, 0);
    }

    // The share of a widget's pixels (rows [top, bottom) of it, from its
    // top; negative from its bottom) near 'argb'.
    double share(GtkWidget *w, Argb argb, double top = 0, double bottom = 1e9, int tolerance = 24)
    {
        boundsOf(w); // fails the test when the widget has no box
        // Only the picture from the last show is read, so a change made to a widget afterwards is
        // not seen here.
        return test::widgetShare(px_, window_, w, uint32_t(argb), top, bottom, tolerance);
    }
    template <typename Pred>
    double shareOf(GtkWidget *w, Pred pred, double top = 0, double bottom = 1e9)
    {
        // The variant for colours that cannot be matched by value: pred gets a pixel's channels
        // and decides by itself, so there is no tolerance.
        boundsOf(w);
        return test::widgetShare(px_, window_, w, pred, top, bottom);
    }

    FerroUITokens tokens_;
    // The window as drawn by the last show, red first in each pixel. Positions in it are the
    // window coordinates that boundsOf returns.
    test::Pixels px_;
};

TEST_F(ControlLooks, SelectedSegmentAndChipAreFilledWithPrimaryAndTextInOnPrimary)
{
    // value is the index of the selected option, so 1 selects "Week". The second chip has no value
    // at all and must look unselected.
    show({make(10, "button_group", props({{"options", StringList{"Day", "Week", "Month"}}, {"value", int64_t(1)}}), {},
               true),
          make(20, "chip", props({{"label", std::string("Fresh")}, {"value", true}})),
          make(21, "chip", props({{"label", std::string("Stale")}}))});
    const auto segments = choiceButtonsOf(content(10));
    // Stops the test before the indexing below could run past the end.
    ASSERT_EQ(segments.size(), 3u);
    EXPECT_GT(share(segments[1], tokens_.primary), 0.6) << "the selected segment is filled";
    // Glyphs are thin and their edges blend with the fill, so text is looked for with a wide
    // tolerance of 60 and a very small share.
    EXPECT_GT(share(segments[1], tokens_.onPrimary, 0, 1e9, 60), 0.005) << "its text is onPrimary";
    for (GtkWidget *s : {segments[0], segments[2]}) {
        EXPECT_LT(share(s, tokens_.primary), 0.02) << "an unselected segment is not";
        // Not a single pixel may come near onPrimary, which holds because the distinct yellow is
        // far from the other colours in use.
        EXPECT_EQ(share(s, tokens_.onPrimary, 0, 1e9, 60), 0.0);
        EXPECT_GT(share(s, tokens_.onSurface, 0, 1e9, 60), 0.005) << "its text is onSurface";
    }
    // The chips: filled and bordered by the state, their label in the small size.
    EXPECT_GT(share(content(20), tokens_.primary), 0.5);
    EXPECT_GT(share(content(20), tokens_.onPrimary, 0, 1e9, 60), 0.005);
    EXPECT_LT(share(content(21), tokens_.primary), 0.02);
    for (uint32_t id : {20u, 21u}) {
        EXPECT_NEAR(fontPixels(labelIn(content(id))), tokens_.fontSm, 0.01) << id;
    }
}

TEST_F(ControlLooks, SelectedTabHasAPrimaryBarAndTabsAre44High)
{
    auto tab = [](uint32_t id, const char *label) { return make(id, "tab", props({{"label", std::string(label)}})); };
    // The row's value is a tab index too, so 0 selects "One".
    show({make(10, "tab_row", props({{"value", int64_t(0)}}), {tab(11, "One"), tab(12, "Two")}, true)});
    const auto tabs = choiceButtonsOf(content(10));
    ASSERT_EQ(tabs.size(), 2u);
    for (GtkWidget *t : tabs) {
        EXPECT_GE(gtk_widget_get_height(t), 44);
        EXPECT_NEAR(fontPixels(labelIn(t)), tokens_.fontSm, 0.01);
    }
    // A negative top counts from the bottom edge, so this looks at the last two rows alone, which
    // the bar must fill almost completely.
    EXPECT_GT(share(tabs[0], tokens_.primary, -2), 0.9) << "a 2-point bar under the selected tab";
    // The two rows just above the bar: primary there would mean that the bar is more than 2 points
    // thick.
    EXPECT_LT(share(tabs[0], tokens_.primary, -4, -2), 0.2) << "and no thicker";
    // Stopping two rows short keeps the bar out, so what is found here must be the label.
    EXPECT_GT(share(tabs[0], tokens_.primary, 0, -2, 60), 0.005) << "its label in primary";
    EXPECT_EQ(share(tabs[1], tokens_.primary, -2), 0.0) << "no bar under the other";
    EXPECT_GT(share(tabs[1], tokens_.onSurfaceVariant, 0, 1e9, 60), 0.005) << "its label in onSurfaceVariant";
}

TEST_F(ControlLooks, ProgressAndSliderAreTinted)
{
    show({make(10, "progress_bar", props({{"value", 0.5f}}), {}, true),
          make(11, "progress_bar", props({{"value", 0.5f}, {"color", int64_t(0xFFE08000)}}), {}, true),
          make(12, "slider", props({{"value", 0.5f}}), {}, true)});
    EXPECT_GT(share(content(10), tokens_.primary), 0.1) << "the progress is primary";
    // Each bar is checked for the other's colour as well, so a tint leaking from one widget to its
    // neighbour is noticed.
    EXPECT_EQ(share(content(10), 0xFFE08000u), 0.0);
    EXPECT_GT(share(content(11), 0xFFE08000u), 0.1) << "or the node's colour";
    EXPECT_EQ(share(content(11), tokens_.primary), 0.0);
    // The threshold is low because the filled part is a thin line and most of the slider's area is
    // empty.
    EXPECT_GT(share(content(12), tokens_.primary), 0.02) << "the slider's filled part is primary";
}

TEST_F(ControlLooks, SelectIsAnOutlinedBoxUnderASmallCaption)
{
    show({make(10, "select",
               props({{"label", std::string("Size")},
                      {"options", StringList{"Small", "Large"}},
                      {"value", std::string("Small")}}),
               {}, true)});
    GtkWidget *root = content(10);
    // The caption has to be the first child of the control's root, which also puts it above the
    // box.
    GtkWidget *caption = gtk_widget_get_first_child(root);
    ASSERT_TRUE(GTK_IS_LABEL(caption));
    GtkWidget *menu = ofType(root, GTK_TYPE_MENU_BUTTON);
    ASSERT_NE(menu, nullptr);
    // A GtkMenuButton holds its actual button as a child, and that inner button is the one drawn
    // as the box.
    GtkWidget *box = gtk_widget_get_first_child(menu);
    ASSERT_TRUE(GTK_IS_BUTTON(box));
    EXPECT_NEAR(fontPixels(caption), tokens_.fontSm, 0.01);
    EXPECT_GT(share(caption, tokens_.onSurfaceVariant, 0, 1e9, 60), 0.003) << "the caption in onSurfaceVariant";
    const graphene_rect_t b = boundsOf(box);
    // Half way down the left edge, away from the corners, where rounding would hide the outline.
    const int y = int(b.origin.y + b.size.height / 2), x = int(b.origin.x);
    EXPECT_TRUE(test::near(px_.at(x, y), tokens_.outline, 30)) << test::rgb(px_.at(x, y));
    // Two pixels further in, the outline must have ended already.
    EXPECT_FALSE(test::near(px_.at(x + 2, y), tokens_.outline, 30)) << "a 1-point outline";
    EXPECT_GT(share(box, tokens_.outline, 0, 1), 0.8) << "along the top too";
    GtkWidget *shown = labelIn(box);
    EXPECT_NEAR(fontPixels(shown), 17, 0.01);
    // Measured from the box's left edge to the label's, so the outline's own width is included.
    EXPECT_GE(boundsOf(shown).origin.x - b.origin.x, 12) << "the box's padding";
    EXPECT_GT(share(box, tokens_.onSurface, 0, 1e9, 60), 0.005) << "the value in onSurface";
}

TEST_F(ControlLooks, RadioCirclesLabelsAndTargets)
{
    auto radio = [](uint32_t id, const char *value) {
        return make(id, "radio", props({{"value", std::string(value)}, {"label", std::string(value)}}));
    };
    // The group's value is matched with the radios' values, so "a" selects the first one. The
    // group is not set to fill, so the target sizes below do not come from a stretched row.
    show({make(10, "radio_group", props({{"label", std::string("Pick")}, {"value", std::string("a")}}),
               {radio(11, "a"), radio(12, "b")})});
    const auto radios = choiceButtonsOf(content(10));
    ASSERT_EQ(radios.size(), 2u);
    for (GtkWidget *r : radios) {
        EXPECT_GE(gtk_widget_get_width(r), 44);
        EXPECT_GE(gtk_widget_get_height(r), 44);
        GtkWidget *label = labelIn(r);
        EXPECT_NEAR(fontPixels(label), 17, 0.01);
        EXPECT_GT(share(label, tokens_.onSurface, 0, 1e9, 60), 0.01) << "labels in onSurface";
    }
    // The circles' strokes are anti-aliased over the background: told by hue.
    auto blue = [](const std::array<int, 4> &p) { return p[2] - std::max(p[0], p[1]) > 40; };
    // onSurfaceVariant leads by 96 in green. A stroke covering a quarter of a pixel over a grey
    // background still leads by 24, which passes the threshold of 20.
    auto green = [](const std::array<int, 4> &p) { return p[1] - std::max(p[0], p[2]) > 20; };
    GtkWidget *selected = ofType(radios[0], GTK_TYPE_IMAGE), *other = ofType(radios[1], GTK_TYPE_IMAGE);
    EXPECT_GT(share(selected, tokens_.primary, 0, 1e9, 30), 0.05) << "the selected circle in primary";
    // The selected circle must be free of the unselected colour, and the check after next is the
    // reverse, so the two states share no coloured part.
    EXPECT_EQ(shareOf(selected, green), 0.0);
    EXPECT_GT(shareOf(other, green), 0.05) << "the others in onSurfaceVariant";
    EXPECT_EQ(shareOf(other, blue), 0.0);
    GtkWidget *caption = gtk_widget_get_first_child(content(10));
    ASSERT_TRUE(GTK_IS_LABEL(caption));
    EXPECT_NEAR(fontPixels(caption), tokens_.fontSm, 0.01);
}

// A checked box is a filled square in primary, an unchecked one an outline
// in onSurfaceVariant, both 22 points under a 17-point label in onSurface
// and a target of at least 44 x 44; a disabled one is drawn at half.
TEST_F(ControlLooks, CheckboxCheckedIsFilledInPrimaryUncheckedOutlined)
{
    show({make(30, "checkbox", props({{"value", true}, {"label", std::string("Milk")}})),
          make(31, "checkbox", props({{"value", false}, {"label", std::string("Eggs")}})),
          make(32, "checkbox", props({{"value", true}, {"disabled", true}}))});
    // The box is drawn as an image, so its colours are measured there and not over the whole
    // target, where the empty margin would thin out the shares.
    auto symbolOf = [&](uint32_t id) { return ofType(content(id), GTK_TYPE_IMAGE); };
    auto green = [](const std::array<int, 4> &p) { return p[1] - std::max(p[0], p[2]) > 40; };
    // Primary leads by 128 in blue, so 60 lets pass pixels covered by about half or more.
    auto blue = [](const std::array<int, 4> &p) { return p[2] - std::max(p[0], p[1]) > 60; };
    GtkWidget *checked = symbolOf(30), *unchecked = symbolOf(31), *disabled = symbolOf(32);
    ASSERT_TRUE(checked && unchecked && disabled);
    for (GtkWidget *box : {checked, unchecked}) {
        const graphene_rect_t b = boundsOf(box);
        EXPECT_GE(std::min(b.size.width, b.size.height), 22) << "the box is 22 points";
    }
    const double filled = share(checked, tokens_.primary, 0, 1e9, 40);
    EXPECT_GT(filled, 0.55) << "the checked box filled with primary";
    EXPECT_EQ(shareOf(checked, green), 0.0);
    const double outlined = shareOf(unchecked, green);
    EXPECT_GT(outlined, 0.05) << "the unchecked box in onSurfaceVariant";
    // Tied to the filled share just measured instead of a fixed number, so it stays meaningful if
    // the size of the symbol changes.
    EXPECT_LT(outlined, filled / 2) << "an outline, not a filled square";
    EXPECT_EQ(shareOf(unchecked, blue), 0.0) << "no primary while unchecked";
    const graphene_rect_t u = boundsOf(unchecked);
    EXPECT_FALSE(green(px_.at(int(u.origin.x + u.size.width / 2), int(u.origin.y + u.size.height / 2))))
        << "its middle is empty";

    // The third checkbox is left out because it has no label to find.
    for (uint32_t id : {30u, 31u}) {
        GtkWidget *label = labelIn(content(id));
        ASSERT_NE(label, nullptr);
        EXPECT_NEAR(fontPixels(label), 17, 0.01);
        EXPECT_GT(share(label, tokens_.onSurface, 0, 1e9, 60), 0.01) << "the label in onSurface";
        const graphene_rect_t b = boundsOf(content(id));
        EXPECT_GE(b.size.height, 44);
    }
    // Measures the whole control and not its image, since the target is what has to reach 44
    // without a label to widen it.
    const graphene_rect_t bare = boundsOf(content(32));
    EXPECT_GE(bare.size.width, 44) << "a box without a label still has a 44-point target";
    EXPECT_GE(bare.size.height, 44);

    // Disabled: primary at half over the window's background, nowhere
    // primary itself.
    const test::Pixels &px = px_;
    // The background is read from the picture near the corner, below and to the right of the three
    // checkboxes, because the theme decides what it is.
    const std::array<int, 4> ground = px.at(kWidth - 2, kHeight - 2);
    // Half opacity is the mean of token and background per channel: primary's red of 16 over a
    // background of 250 gives 133. shift picks the token's channel and i the same one in the
    // pixel.
    auto halfOf = [&](int shift, int i) { return (int((tokens_.primary >> shift) & 0xFF) + ground[i]) / 2; };
    // Puts the three means back together as an opaque 0xAARRGGBB colour, which is the form share
    // expects.
    const Argb half = 0xFF000000u | Argb(halfOf(16, 0)) << 16 | Argb(halfOf(8, 1)) << 8 | Argb(halfOf(0, 2));
    EXPECT_GT(share(disabled, half, 0, 1e9, 16), 0.3) << "the disabled box at half opacity";
    EXPECT_EQ(share(disabled, tokens_.primary, 0, 1e9, 24), 0.0);
}

// The caption above, the placeholder in a 1-point outline box with its
// symbol (a calendar for a date, a clock for a time), and the calendar's
// chosen day in primary with onPrimary text.
TEST_F(ControlLooks, DatePickerCaptionPlaceholderBoxAndCalendarColours)
{
    // The first and third have no value and so show their placeholders; the second has one and,
    // being inline, shows its calendar in the window without a popover to open.
    show({make(10, "date_picker", props({{"label", std::string("Due")}, {"placeholder", std::string("Pick a day")}}),
               {}, true),
          make(11, "date_picker",
               props({{"value", std::string("2025-03-07")}, {"picker_style", std::string("inline")}}), {}, true),
          make(12, "date_picker", props({{"mode", std::string("time")}, {"placeholder", std::string("Pick a time")}}),
               {}, true)});
    GtkWidget *caption = gtk_widget_get_first_child(content(10));
    ASSERT_TRUE(GTK_IS_LABEL(caption));
    EXPECT_STREQ(gtk_label_get_text(GTK_LABEL(caption)), "Due");
    EXPECT_NEAR(fontPixels(caption), tokens_.fontSm, 0.01);
    EXPECT_EQ(
        pango_font_description_get_weight(pango_context_get_font_description(gtk_widget_get_pango_context(caption))),
        PANGO_WEIGHT_MEDIUM);
    EXPECT_GT(share(caption, tokens_.onSurfaceVariant, 0, 1e9, 60), 0.003) << "the caption in onSurfaceVariant";

    const DatePickerParts parts = datePickerPartsOf(content(10));
    // Both parts are passed to measuring calls below, so a missing one has to stop the test here.
    ASSERT_TRUE(parts.placeholder && parts.placeholderLabel);
    const graphene_rect_t b = boundsOf(parts.placeholder);
    const int y = int(b.origin.y + b.size.height / 2), x = int(b.origin.x);
    EXPECT_TRUE(test::near(px_.at(x, y), tokens_.outline, 30)) << test::rgb(px_.at(x, y));
    EXPECT_FALSE(test::near(px_.at(x + 2, y), tokens_.outline, 30)) << "a 1-point outline, not filled";
    EXPECT_GT(share(parts.placeholder, tokens_.outline, 0, 1), 0.8) << "along the top too";
    // Two rows are left off at the top and bottom, so all that remains of the outline is its thin
    // sides.
    EXPECT_LT(share(parts.placeholder, tokens_.outline, 2, -2), 0.05) << "stroked, not filled";
    EXPECT_NEAR(fontPixels(parts.placeholderLabel), 17, 0.01);
    // The weight is compared with the caption's medium above: the placeholder reads as ordinary
    // text of the box.
    EXPECT_EQ(pango_font_description_get_weight(
                  pango_context_get_font_description(gtk_widget_get_pango_context(parts.placeholderLabel))),
              PANGO_WEIGHT_NORMAL);
    const graphene_rect_t text = boundsOf(parts.placeholderLabel);
    EXPECT_GE(text.origin.x - b.origin.x, 12) << "padded 12 left";
    EXPECT_GE(text.origin.y - b.origin.y, 11) << "and 11 on top";
    EXPECT_GT(share(parts.placeholderLabel, tokens_.onSurfaceVariant, 0, 1e9, 60), 0.005)
        << "the placeholder in onSurfaceVariant";
    GtkWidget *symbol = ofType(parts.placeholder, GTK_TYPE_IMAGE);
    ASSERT_NE(symbol, nullptr);
    auto green = [](const std::array<int, 4> &p) { return p[1] - std::max(p[0], p[2]) > 20; };
    EXPECT_GT(shareOf(symbol, green), 0.05) << "the calendar symbol in onSurfaceVariant";
    // The icon name tells what was asked for and not what was drawn, so the pixels are compared as
    // well further down.
    EXPECT_STREQ(gtk_image_get_icon_name(GTK_IMAGE(symbol)), "x-office-calendar-symbolic");

    // A time's placeholder draws the clock: another drawing than the
    // calendar's at the same size and colour.
    const DatePickerParts timeParts = datePickerPartsOf(content(12));
    ASSERT_TRUE(timeParts.placeholder);
    GtkWidget *clock = ofType(timeParts.placeholder, GTK_TYPE_IMAGE);
    ASSERT_NE(clock, nullptr);
    EXPECT_STREQ(gtk_image_get_icon_name(GTK_IMAGE(clock)), "preferences-system-time-symbolic");
    EXPECT_GT(shareOf(clock, green), 0.05) << "the clock symbol in onSurfaceVariant";
    // Makes a row-by-row map of an image with true where a pixel has the symbol's colour, so two
    // drawings can be compared by shape.
    auto inkOf = [&](GtkWidget *image) {
        const graphene_rect_t r = boundsOf(image);
        std::vector<bool> ink;
        for (int row = int(r.origin.y); row < int(r.origin.y + r.size.height); ++row) {
            for (int col = int(r.origin.x); col < int(r.origin.x + r.size.width); ++col) {
                ink.push_back(green(px_.at(col, row)));
            }
        }
        return ink;
    };
    const std::vector<bool> calendarInk = inkOf(symbol), clockInk = inkOf(clock);
    // Equal sizes make index i the same position in both maps, and they keep the loop below within
    // the calendar's.
    ASSERT_EQ(calendarInk.size(), clockInk.size());
    int unlike = 0;
    for (size_t i = 0; i < clockInk.size(); ++i) {
        unlike += calendarInk[i] != clockInk[i] ? 1 : 0;
    }
    // More than a tenth of the pixels must differ: for a 16 by 16 symbol that is over 25, well
    // beyond stray differences at the edges.
    EXPECT_GT(unlike, int(clockInk.size() / 10)) << "the time placeholder draws the calendar";

    // The inline calendar: the chosen day filled with primary, its number in
    // onPrimary; another day is neither.
    const DatePickerParts inlineParts = datePickerPartsOf(content(11));
    ASSERT_NE(inlineParts.calendar, nullptr);
    // The calendar shows March 2025, the month of the value, so 7 is the chosen day and 20 an
    // ordinary one in the same month.
    GtkWidget *chosen = test::calendarDay(inlineParts.calendar, 7),
              *other = test::calendarDay(inlineParts.calendar, 20);
    ASSERT_TRUE(chosen && other);
    EXPECT_GT(share(chosen, tokens_.primary), 0.3) << "the chosen day in primary";
    EXPECT_GT(share(chosen, tokens_.onPrimary, 0, 1e9, 60), 0.01) << "its number in onPrimary";
    // The other day is held to exactly zero for both colours, so a highlight spreading to unchosen
    // days fails the test.
    EXPECT_EQ(share(other, tokens_.primary), 0.0);
    EXPECT_EQ(share(other, tokens_.onPrimary, 0, 1e9, 60), 0.0);
}

} // namespace
} // namespace ferro
