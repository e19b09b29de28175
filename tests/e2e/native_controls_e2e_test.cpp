// The controls end to end: the example app's controls screen
// ("_test/native/controls", ControlsController) under Xvfb. XTest drags the
// live slider (PHP republishes each value; the progress bar follows), drags
// the debounced one with a pause, picks in the select's menu, taps radios,
// segments, tabs and chips (the selected ones again), picks a day in the
// calendar popover and a minute in the time picker, then asks PHP to move
// every control itself. PHP's recorded events carry the wire payloads in
// order, and PHP's own moves send nothing back. Then the looks of a
// selection the whole road: the selected segment, tab and calendar day are
// drawn as selected; a tap goes to PHP, which republishes, and the pixels
// show the new selection.
#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdlib>
#include <string>
#include <vector>

#include "date_picker_renderer.h"
#include "main_loop.h"
#include "native_harness.h"
#include "native_harness_env.h"
#include "node_widget.h"
#include "progress_bar_renderer.h"
#include "select_renderer.h"
#include "theme_tokens.h"
#include "widget_lookup.h"
#include "choice_content.h"
#include "x_pointer.h"

namespace ferro {
namespace {

using namespace std::chrono_literals;
using test::NativeHarness;

const auto *g_env = ::testing::AddGlobalTestEnvironment(new test::NativeHarnessEnvironment);
using test::calendarDay;
using test::harness;

// The controls route's events as "type:node:value".
std::vector<std::string> recorded()
{
    std::vector<std::string> out;
    for (const auto &e : harness().events()) {
        if (e.value("route", "") != "controls") {
            continue;
        }
        std::string s = std::to_string(e["type"].get<int>()) + ":" + std::to_string(e["node_id"].get<int64_t>());
        if (e.contains("value")) {
            const auto &v = e["value"];
            // Slider values in thousandths (PHP writes whole floats as integers).
            s += ":" + (v.is_string()    ? v.get<std::string>()
                        : v.is_boolean() ? std::string(v.get<bool>() ? "1" : "0")
                        : e["type"] == 9 ? std::to_string(std::lround(v.get<double>() * 1000))
                                         : std::to_string(v.get<int64_t>()));
        }
        out.push_back(s);
    }
    return out;
}

bool waitForRecorded(std::size_t n)
{
    return harness().waitFor([&] { return recorded().size() >= n; });
}

GtkWidget *content(uint32_t id)
{
    NodeView *v = harness().view(id);
    return v ? v->contentWidget() : nullptr;
}

bool xdo(const std::string &args)
{
    const bool ok = std::system(("xdotool " + args).c_str()) == 0;
    test::spinFor(25ms);
    return ok;
}

// "--window XID x y" for a point of a widget on its own surface.
std::string at(GtkWidget *w, double fx, double fy = 0.5)
{
    GtkNative *native = gtk_widget_get_native(w);
    graphene_rect_t b{};
    EXPECT_TRUE(gtk_widget_compute_bounds(w, GTK_WIDGET(native), &b));
    double sx = 0, sy = 0;
    gtk_native_get_surface_transform(native, &sx, &sy);
    return "--window " + test::xidOf(GTK_WIDGET(native)) + " " +
           std::to_string(int(sx + b.origin.x + b.size.width * fx)) + " " +
           std::to_string(int(sy + b.origin.y + b.size.height * fy));
}

GtkWidget *spinUp(GtkWidget *spin)
{
    for (GtkWidget *c = gtk_widget_get_first_child(spin); c; c = gtk_widget_get_next_sibling(c)) {
        if (gtk_widget_has_css_class(c, "up")) {
            return c;
        }
    }
    return nullptr;
}

double fraction(uint32_t id) { return gtk_progress_bar_get_fraction(GTK_PROGRESS_BAR(content(id))); }

TEST(NativeControls, EveryControlReportsItsWirePayloadAndPhpMovesThemSilently)
{
    NativeHarness &h = harness();
    h.open("/_test/native/controls");
    ASSERT_TRUE(h.waitForScreen(1)) << "no controls screen";
    const std::string window = test::xidOf(h.window());
    ASSERT_TRUE(xdo("windowfocus --sync " + window));
    EXPECT_NEAR(fraction(11), 0.2, 1e-6);
    // The sliders report the values they appeared with (the live one at
    // once, the debounced one after its wait); nothing else is sent.
    ASSERT_TRUE(waitForRecorded(2));
    test::spinFor(400ms);
    EXPECT_EQ(recorded(), (std::vector<std::string>{"9:10:20000", "9:12:500"}));
    const std::size_t appeared = recorded().size();

    // Live drag: every distinct value reaches PHP, rising; the progress bar
    // follows what PHP republishes.
    GtkWidget *live = content(10);
    ASSERT_TRUE(xdo("mousemove " + at(live, 0.2) + " mousedown 1"));
    for (double f = 0.25; f <= 0.61; f += 0.05) {
        ASSERT_TRUE(xdo("mousemove " + at(live, f)));
    }
    ASSERT_TRUE(xdo("mouseup 1"));
    ASSERT_TRUE(waitForRecorded(appeared + 3));
    const double shown = gtk_range_get_value(GTK_RANGE(live));
    ASSERT_TRUE(h.waitFor([&] { return std::abs(fraction(11) - shown / 100) < 1e-4; }))
        << fraction(11) << " for " << shown;
    std::vector<std::string> events = recorded();
    long last = 20000;
    for (std::size_t i = appeared; i < events.size(); ++i) {
        const std::string &e = events[i];
        ASSERT_EQ(e.rfind("9:10:", 0), 0u) << e;
        const long v = std::stol(e.substr(5));
        EXPECT_GT(v, last) << "each event a new value";
        last = v;
    }
    EXPECT_EQ(last, std::lround(shown * 1000));
    const std::size_t afterLive = events.size();

    // Debounced: moves, a pause longer than the wait, more moves, release.
    GtkWidget *debounced = content(12);
    ASSERT_TRUE(xdo("mousemove " + at(debounced, 0.5) + " mousedown 1"));
    ASSERT_TRUE(xdo("mousemove " + at(debounced, 0.6)));
    ASSERT_TRUE(xdo("mousemove " + at(debounced, 0.7)));
    test::spinFor(150ms);
    EXPECT_EQ(recorded().size(), afterLive) << "nothing during steady motion";
    test::spinFor(400ms);
    ASSERT_TRUE(waitForRecorded(afterLive + 1));
    ASSERT_TRUE(xdo("mousemove " + at(debounced, 0.8)));
    ASSERT_TRUE(xdo("mouseup 1"));
    ASSERT_TRUE(waitForRecorded(afterLive + 2));
    test::spinFor(500ms);
    events = recorded();
    ASSERT_EQ(events.size(), afterLive + 2) << "one per pause, one at the release";
    EXPECT_EQ(events[afterLive].rfind("9:12:", 0), 0u);
    EXPECT_EQ(events[afterLive + 1],
              "9:12:" + std::to_string(std::lround(double(float(gtk_range_get_value(GTK_RANGE(debounced)))) * 1000)));

    // The select's menu, twice on the same option.
    for (int round = 0; round < 2; ++round) {
        ASSERT_TRUE(h.clickWidget(selectMenuButtonOf(content(20))));
        const auto entries = selectEntriesOf(content(20));
        ASSERT_EQ(entries.size(), 3u);
        ASSERT_TRUE(h.waitFor([&] { return gtk_widget_get_mapped(entries[1]); }));
        ASSERT_TRUE(h.clickWidget(entries[1]));
        ASSERT_TRUE(h.waitFor([&] { return !gtk_widget_get_mapped(entries[1]); }));
    }
    // Radios, segments, tabs and chips, the selected ones again.
    const auto radios = choiceButtonsOf(content(30));
    const auto segments = choiceButtonsOf(content(40));
    const auto tabs = choiceButtonsOf(content(50));
    ASSERT_EQ(radios.size(), 3u);
    ASSERT_EQ(segments.size(), 3u);
    ASSERT_EQ(tabs.size(), 3u);
    for (GtkWidget *w :
         {radios[2], radios[2], segments[2], segments[2], tabs[1], tabs[1], content(60), content(60), content(61)}) {
        ASSERT_TRUE(h.clickWidget(w));
        test::spinFor(60ms);
    }
    // A day in the calendar popover, then a minute up on the time.
    DatePickerParts day = datePickerPartsOf(content(70));
    ASSERT_TRUE(day.compact);
    ASSERT_TRUE(h.clickWidget(day.compact));
    ASSERT_TRUE(h.waitFor([&] { return gtk_widget_get_mapped(day.calendar); }));
    ASSERT_TRUE(h.clickWidget(calendarDay(day.calendar, 8)));
    DatePickerParts time = datePickerPartsOf(content(71));
    ASSERT_TRUE(h.clickWidget(time.compact));
    ASSERT_TRUE(h.waitFor([&] { return gtk_widget_get_mapped(time.minute); }));
    ASSERT_TRUE(h.clickWidget(spinUp(time.minute)));
    ASSERT_TRUE(waitForRecorded(afterLive + 2 + 2 + 9 + 2));
    test::spinFor(300ms);
    events = recorded();
    const std::vector<std::string> taps(events.begin() + long(afterLive + 2), events.end());
    EXPECT_EQ(taps, (std::vector<std::string>{"12:20:Green", "12:20:Green", "11:30:c", "11:30:c", "13:40:2", "13:40:2",
                                              "13:50:1", "13:50:1", "3:60:1", "3:60:0", "3:61:0", "12:70:2025-03-08",
                                              "12:71:07:46"}));
    ASSERT_TRUE(h.key("Escape"));

    // PHP moves every control: shown, and nothing sent back but the
    // slider's one report of the value it took (a slider reports every
    // change of its value, taken ones too; PHP's echo of it ends there).
    ASSERT_TRUE(h.click(90));
    ASSERT_TRUE(h.waitFor([&] { return std::abs(fraction(11) - 0.75) < 1e-6; }));
    test::spinFor(500ms);
    events = recorded();
    const std::vector<std::string> reset(events.begin() + long(afterLive + 2 + 13), events.end());
    EXPECT_EQ(reset, (std::vector<std::string>{"0:90", "9:10:75000"}));
    EXPECT_NEAR(gtk_range_get_value(GTK_RANGE(content(10))), 75, 1e-6);
    EXPECT_STREQ(gtk_label_get_text(GTK_LABEL(selectShownLabelOf(content(20)))), "Blue");
    EXPECT_TRUE(gtk_widget_has_css_class(radios[2], "selected"));
    EXPECT_TRUE(gtk_widget_has_css_class(segments[0], "selected"));
    EXPECT_TRUE(gtk_widget_has_css_class(tabs[2], "selected"));
    EXPECT_FALSE(gtk_widget_has_css_class(content(61), "selected"));
    ASSERT_TRUE(h.leave());
}

// The window's pixels now, and the share of a widget's pixels near 'argb'
// in them (rows from its top; negative from its bottom).
struct Drawn {
    test::Pixels px;
    GtkWidget *surface;
    double share(GtkWidget *w, Argb argb, double top = 0, double bottom = 1e9) const
    {
        return test::widgetShare(px, surface, w, uint32_t(argb), top, bottom);
    }
};
Drawn drawn() { return {harness().draw(), harness().window()}; }
// A popover drawn on its own surface.
Drawn drawnPopover(GtkWidget *inside)
{
    GtkWidget *p = GTK_WIDGET(gtk_widget_get_native(inside));
    return {test::drawWindow(p, gtk_widget_get_width(p), gtk_widget_get_height(p)), p};
}

// Clicks 'w', then waits until PHP has recorded 'event' once more and
// published a tree after the click.
bool tapThroughPhp(GtkWidget *w, const std::string &event)
{
    NativeHarness &h = harness();
    auto count = [&] {
        const auto r = recorded();
        return std::count(r.begin(), r.end(), event);
    };
    const auto heard = count();
    const int before = h.treesShown();
    return h.clickWidget(w) && h.waitFor([&] { return count() > heard && h.treesShown() > before; });
}

TEST(NativeControls, TheSelectionIsDrawnAndATapMovesItThroughPhp)
{
    // Reduced motion: the theme's transitions between a button's looks are
    // off, so a drawing after a republish shows where they end.
    struct ReducedMotion {
        ReducedMotion() { g_object_set(gtk_settings_get_default(), "gtk-enable-animations", FALSE, nullptr); }
        ~ReducedMotion() { g_object_set(gtk_settings_get_default(), "gtk-enable-animations", TRUE, nullptr); }
    } reducedMotion;
    NativeHarness &h = harness();
    h.open("/_test/native/controls");
    ASSERT_TRUE(h.waitForScreen(1)) << "no controls screen";
    // A pointer user's window: no focus ring from the keys of the test
    // before (it would be drawn over the tapped tab's bar).
    gtk_window_set_focus_visible(GTK_WINDOW(h.window()), FALSE);
    const Argb primary = FerroUITheme::shared().resolve(ColorScheme::light).primary;
    const auto segments = choiceButtonsOf(content(40));
    const auto tabs = choiceButtonsOf(content(50));
    ASSERT_EQ(segments.size(), 3u);
    ASSERT_EQ(tabs.size(), 3u);

    // As PHP published: "Week" and "Inbox".
    Drawn d = drawn();
    EXPECT_GT(d.share(segments[1], primary), 0.6) << "the selected segment is filled with primary";
    EXPECT_LT(d.share(segments[2], primary), 0.02);
    EXPECT_GT(d.share(tabs[0], primary, -2), 0.9) << "a primary bar under the selected tab";
    EXPECT_EQ(d.share(tabs[1], primary, -2), 0.0);

    // Taps: PHP hears each and publishes the new value; what is drawn follows.
    ASSERT_TRUE(tapThroughPhp(segments[2], "13:40:2"));
    ASSERT_TRUE(tapThroughPhp(tabs[1], "13:50:1"));
    ASSERT_TRUE(h.settle());
    d = drawn();
    EXPECT_GT(d.share(segments[2], primary), 0.6) << "the tapped segment is drawn selected";
    EXPECT_LT(d.share(segments[1], primary), 0.02) << "and the one before is not";
    EXPECT_GT(d.share(tabs[1], primary, -2), 0.9) << "the bar moved to the tapped tab";
    EXPECT_EQ(d.share(tabs[0], primary, -2), 0.0);

    // The date: the calendar shows PHP's day chosen; a pick goes to PHP,
    // and the calendar opened again shows PHP's new day.
    DatePickerParts parts = datePickerPartsOf(content(70));
    ASSERT_TRUE(parts.compact && parts.calendar);
    auto openCalendar = [&] {
        parts = datePickerPartsOf(content(70));
        return h.clickWidget(parts.compact) && h.waitFor([&] { return gtk_widget_get_mapped(parts.calendar); });
    };
    ASSERT_TRUE(openCalendar());
    d = drawnPopover(parts.calendar);
    EXPECT_GT(d.share(calendarDay(parts.calendar, 7), primary), 0.3) << "PHP's day in primary";
    EXPECT_EQ(d.share(calendarDay(parts.calendar, 8), primary), 0.0);
    ASSERT_TRUE(tapThroughPhp(calendarDay(parts.calendar, 8), "12:70:2025-03-08"));
    ASSERT_TRUE(h.waitFor([&] { return !gtk_widget_get_mapped(parts.calendar); })) << "a day pick closes the popover";
    ASSERT_TRUE(openCalendar());
    d = drawnPopover(parts.calendar);
    EXPECT_GT(d.share(calendarDay(parts.calendar, 8), primary), 0.3) << "the picked day, as PHP published it";
    EXPECT_EQ(d.share(calendarDay(parts.calendar, 7), primary), 0.0);
    ASSERT_TRUE(h.key("Escape"));
    ASSERT_TRUE(h.leave());
}

} // namespace
} // namespace ferro
