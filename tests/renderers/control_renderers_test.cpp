// The control renderers on real widgets under Xvfb, with real input through
// XTest (xdotool) and the events read back in PHP from the extension's
// queue: the progress bar's fraction and its pulse, the icon's target and
// accessible role with one press per click, the slider's drags, keys and
// ranges, taps on segments, radios, tabs and chips (the selected ones
// again), a select's menu, and a calendar day and a time picked.
#include <gtest/gtest.h>
#include <gtk/gtk.h>

#include <clocale>
#include <cstdio>
#include <cstdlib>
#include <libintl.h>
#include <nlohmann/json.hpp>
#include <string>
#include <vector>

#include "accessibility.h"
#include "choice_content.h"
#include "date_picker_renderer.h"
#include "element_events.h"
#include "icon_renderer.h"
#include "progress_bar_renderer.h"
#include "select_renderer.h"
#include "slider_renderer.h"
#include "tree_window.h"
#include "widget_lookup.h"

namespace ferro {
namespace {

using test::calendarDay;

using namespace std::chrono_literals;
using test::spinFor;
using test::spinUntil;

constexpr int kWidth = 400;
constexpr int kHeight = 700;

constexpr const char *kScript = "control_renderers_test";

const auto *g_env = ::testing::AddGlobalTestEnvironment(new test::ElementEngine(kScript));

// The events PHP has waiting as "type:callback:node:value"; the queue is
// empty afterwards.
std::vector<std::string> events()
{
    return test::waitingEvents(kScript, [](const nlohmann::json &j) {
        if (!j.contains("value")) {
            return std::string();
        }
        const auto &v = j["value"];
        return ":" + (v.is_string()           ? v.get<std::string>()
                      : v.is_boolean()        ? std::string(v.get<bool>() ? "1" : "0")
                      : v.is_number_integer() ? std::to_string(v.get<int64_t>())
                                              : std::to_string(v.get<double>()));
    });
}

// Events until 'n' have come, then a little longer for any that should not.
std::vector<std::string> awaitEvents(std::size_t n) { return test::awaitEvents(events, n, 150ms); }

GenericProps props(std::vector<GenericProps::Entry> entries) { return GenericProps(std::move(entries)); }

NodePtr make(uint32_t id, const char *type, GenericProps p, NodeList children = {}, uint32_t onPress = 0,
             std::optional<NodeLayout> layout = std::nullopt)
{
    return FerroUINode::make(id, type, layout, std::nullopt, std::move(p), onPress, 0, std::move(children));
}

NodeLayout startAligned()
{
    NodeLayout l;
    l.alignItems = 4;
    return l;
}

NodeLayout fillWidth()
{
    NodeLayout l;
    l.widthMode = FRVN_SIZE_FILL;
    return l;
}

class ControlRenderers : public test::TreeWindowTest {
protected:
    static void SetUpTestSuite() { initDisplay(true); }

    void SetUp() override
    {
        openXWindow(kWidth, kHeight);
        events();
    }

    void TearDown() override
    {
        xdo("mouseup 1");
        spinFor(50ms);
        closeWindow();
        events();
    }

    void show(NodeList children)
    {
        TreeWindowTest::show(make(1, "column", {}, std::move(children), 0, fillWidth()), 80ms);
        focusWindow();
    }

    void clickAt(GtkWidget *w, double fx = 0.5, double fy = 0.5, double dx = 0)
    {
        xdo("mousemove " + at(w, fx, fy, dx) + " click 1");
        spinFor(60ms);
    }
};

TEST_F(ControlRenderers, ProgressBarShowsItsClampedFractionAndPulsesOnlyWhileShown)
{
    struct Case {
        GenericProps p;
        double fraction;
    };
    const std::vector<Case> cases = {
        {props({}), 0},
        {props({{"value", 0.42f}}), 0.42},
        {props({{"value", 1.7f}}), 1},
        {props({{"value", -0.3f}}), 0},
        {props({{"value", int64_t(1)}}), 1},
        {props({{"value", 0.5f}, {"indeterminate", int64_t(1)}}), 0.5}, // a number is no boolean
    };
    NodeList bars;
    for (std::size_t i = 0; i < cases.size(); ++i) {
        bars.push_back(make(10 + uint32_t(i), "progress_bar", cases[i].p, {}, 0, fillWidth()));
    }
    bars.push_back(make(30, "progress_bar", props({{"indeterminate", true}, {"value", 0.5f}}), {}, 0, fillWidth()));
    show(bars);
    for (std::size_t i = 0; i < cases.size(); ++i) {
        GtkWidget *bar = content(10 + uint32_t(i));
        ASSERT_TRUE(GTK_IS_PROGRESS_BAR(bar)) << i;
        EXPECT_NEAR(gtk_progress_bar_get_fraction(GTK_PROGRESS_BAR(bar)), cases[i].fraction, 1e-6) << i;
        EXPECT_FALSE(progressBarPulsing(bar)) << i;
        EXPECT_EQ(boundsOf(bar).size.width, kWidth) << "the bar takes the width it is offered";
    }
    GtkWidget *pulsing = content(30);
    EXPECT_TRUE(progressBarPulsing(pulsing));
    // Off screen, the pulse stops; back on screen, it runs again.
    gtk_widget_set_visible(nodeWidget(30), FALSE);
    spinFor(50ms);
    EXPECT_FALSE(progressBarPulsing(pulsing));
    gtk_widget_set_visible(nodeWidget(30), TRUE);
    spinUntil([&] { return progressBarPulsing(pulsing); }, 2s);
    EXPECT_TRUE(progressBarPulsing(pulsing));
    // Made determinate by PHP: the pulse stops and the fraction shows.
    show({make(30, "progress_bar", props({{"value", 0.25f}}), {}, 0, fillWidth())});
    EXPECT_FALSE(progressBarPulsing(content(30)));
    EXPECT_NEAR(gtk_progress_bar_get_fraction(GTK_PROGRESS_BAR(content(30))), 0.25, 1e-6);
}

TEST_F(ControlRenderers, IconTargetsRolesAndOnePressPerClick)
{
    struct Case {
        uint32_t id;
        GenericProps p;
        uint32_t onPress;
        int side;
        GtkAccessibleRole role;
    };
    const std::vector<Case> cases = {
        {10, props({}), 0, 24, GTK_ACCESSIBLE_ROLE_IMG},
        {11, props({{"name", std::string("home")}, {"size", 10.0f}}), 0, 10, GTK_ACCESSIBLE_ROLE_IMG},
        {12, props({{"name", std::string("home")}, {"size", 10.0f}}), 5, 44, GTK_ACCESSIBLE_ROLE_BUTTON},
        {13, props({{"name", std::string("home")}, {"size", 60.0f}}), 5, 60, GTK_ACCESSIBLE_ROLE_BUTTON},
        {14, props({{"size", 10.0f}, {"on_double_tap", int64_t(6)}}), 0, 44, GTK_ACCESSIBLE_ROLE_BUTTON},
        {15, props({{"size", 10.0f}, {"on_press_down", int64_t(6)}}), 0, 10, GTK_ACCESSIBLE_ROLE_IMG},
    };
    NodeList icons;
    for (const Case &c : cases) {
        icons.push_back(make(c.id, "icon", c.p, {}, c.onPress));
    }
    show({make(2, "row", {}, icons, 0, startAligned())});
    for (const Case &c : cases) {
        SCOPED_TRACE(c.id);
        const graphene_rect_t b = boundsOf(nodeWidget(c.id));
        EXPECT_EQ(int(b.size.width), c.side);
        EXPECT_EQ(int(b.size.height), c.side);
        GtkWidget *target = iconTargetOf(content(c.id));
        ASSERT_TRUE(target);
        EXPECT_EQ(gtk_accessible_get_accessible_role(GTK_ACCESSIBLE(target)), c.role);
    }
    // A click near the edge of the 44-point target, well off the 10-point
    // symbol, is one press.
    clickAt(nodeWidget(12), 0.5, 0.5, 18);
    EXPECT_EQ(awaitEvents(1), (std::vector<std::string>{"0:5:12"}));
    // Becoming decorative gives the icon its own size and the image role.
    show({make(2, "row", {}, {make(12, "icon", props({{"size", 10.0f}, {"a11y_label", std::string("Home")}}))}, 0,
               startAligned())});
    EXPECT_EQ(int(boundsOf(nodeWidget(12)).size.width), 10);
    EXPECT_EQ(gtk_accessible_get_accessible_role(GTK_ACCESSIBLE(iconTargetOf(content(12)))), GTK_ACCESSIBLE_ROLE_IMG);
}

TEST_F(ControlRenderers, SliderDragsKeysRangesAndLeaving)
{
    auto slider = [](uint32_t id, const char *mode, float value, float min, float max, float step = 0) {
        return make(id, "slider",
                    props({{"value", value},
                           {"min", min},
                           {"max", max},
                           {"step", step},
                           {"on_change", int64_t(4)},
                           {"sync_mode", std::string(mode)}}),
                    {}, 0, fillWidth());
    };
    show({slider(10, "live", 0, 0, 100, 1), slider(11, "blur", 0, 0, 100), slider(12, "live", 3, 5, 2),
          slider(13, "debounce", 0, 0, 1)});
    // An inverted range: collapsed onto min, insensitive, no crash.
    GtkAdjustment *inverted = gtk_range_get_adjustment(GTK_RANGE(content(12)));
    EXPECT_EQ(gtk_adjustment_get_lower(inverted), 5);
    EXPECT_EQ(gtk_adjustment_get_upper(inverted), 5);
    EXPECT_FALSE(gtk_widget_get_sensitive(content(12)));
    // A slider appearing at a value other than 0 reports it back once.
    const std::vector<std::string> appeared = awaitEvents(1);
    ASSERT_EQ(appeared.size(), 1u);
    EXPECT_EQ(appeared[0].rfind("9:4:12:3", 0), 0u) << appeared[0];

    // A live drag: distinct, stepped values, rising, ending where it let go.
    GtkWidget *live = content(10);
    xdo("mousemove " + at(live, 0.1) + " mousedown 1");
    for (double f = 0.15; f <= 0.6; f += 0.05) {
        xdo("mousemove " + at(live, f));
    }
    xdo("mouseup 1");
    const std::vector<std::string> drag = awaitEvents(3);
    ASSERT_GE(drag.size(), 3u);
    double last = -1;
    for (const std::string &e : drag) {
        ASSERT_EQ(e.rfind("9:4:10:", 0), 0u) << e;
        const double v = std::stod(e.substr(7));
        EXPECT_GT(v, last) << e;
        EXPECT_EQ(v, std::round(v)) << "step 1";
        last = v;
    }
    EXPECT_NEAR(last, gtk_range_get_value(GTK_RANGE(live)), 1e-6);

    // Blur: nothing while dragging, one event when it lets go.
    GtkWidget *blur = content(11);
    xdo("mousemove " + at(blur, 0.2) + " mousedown 1");
    xdo("mousemove " + at(blur, 0.4));
    xdo("mousemove " + at(blur, 0.5));
    spinFor(100ms);
    EXPECT_TRUE(events().empty()) << "blur waits for the release";
    xdo("mouseup 1");
    const std::vector<std::string> released = awaitEvents(1);
    ASSERT_EQ(released.size(), 1u);
    EXPECT_EQ(released[0].rfind("9:4:11:", 0), 0u);
    // A key is a change without a drag: reported at once in blur mode too.
    xdo("key Right");
    const std::vector<std::string> keyed = awaitEvents(1);
    ASSERT_EQ(keyed.size(), 1u);
    EXPECT_EQ(keyed[0].rfind("9:4:11:", 0), 0u);
    EXPECT_GT(std::stod(keyed[0].substr(7)), std::stod(released[0].substr(7)));

    // A debounce waiting when the slider goes is reported then, not lost.
    GtkWidget *debounced = content(13);
    xdo("mousemove " + at(debounced, 0.3) + " mousedown 1");
    xdo("mousemove " + at(debounced, 0.5));
    EXPECT_TRUE(sliderDebouncePending(debounced));
    show({slider(10, "live", float(last), 0, 100, 1)});
    xdo("mouseup 1");
    const std::vector<std::string> flushed = awaitEvents(1);
    ASSERT_EQ(flushed.size(), 1u);
    EXPECT_EQ(flushed[0].rfind("9:4:13:", 0), 0u);

    // PHP's echo of the last value, and of a large one near 5,000.5 that a
    // 32-bit float cannot hold, moves nothing and sends nothing.
    show({slider(10, "live", float(last), 0, 10000, 0)});
    show({slider(10, "live", 5000.5002f, 0, 10000, 0)});
    EXPECT_EQ(awaitEvents(1), (std::vector<std::string>{"9:4:10:" + std::to_string(double(5000.5002f))}))
        << "a new value from PHP is reported back once";
    show({slider(10, "live", 5000.5002f, 0, 10001, 0)});
    EXPECT_TRUE(awaitEvents(0).empty());
}

TEST_F(ControlRenderers, SelectionControlsReportEveryTapAndTakePhpValuesSilently)
{
    auto radio = [](uint32_t id, const char *value, bool disabled = false) {
        return make(id, "radio",
                    props({{"value", std::string(value)}, {"label", std::string(value)}, {"disabled", disabled}}));
    };
    auto tab = [](uint32_t id, const char *label, const char *icon) {
        return make(id, "tab", props({{"label", std::string(label)}, {"icon", std::string(icon)}}));
    };
    auto group = [&](const char *value, int64_t segment, int64_t tabIndex, bool chip) {
        return NodeList{
            make(
                10, "button_group",
                props({{"options", StringList{"Day", "Week", "Month"}}, {"value", segment}, {"on_change", int64_t(3)}}),
                {}, 0, fillWidth()),
            make(20, "radio_group", props({{"value", std::string(value)}, {"on_change", int64_t(5)}}),
                 {radio(21, "a"), radio(22, "b"), make(23, "text", props({{"text", std::string("x")}})), radio(24, "b"),
                  radio(25, "c", true)}),
            make(30, "tab_row", props({{"value", tabIndex}, {"on_change", int64_t(6)}}),
                 {tab(31, "One", ""), make(32, "text", {}), tab(33, "", "arrow_back"), tab(34, "Three", "home")}, 0,
                 fillWidth()),
            make(40, "chip", props({{"value", chip}, {"label", std::string("Fresh")}, {"on_change", int64_t(7)}})),
            make(41, "chip", props({{"label", std::string("Off")}, {"disabled", true}, {"on_change", int64_t(7)}})),
        };
    };
    show(group("b", 1, 0, false));
    const auto segments = choiceButtonsOf(content(10));
    const auto radios = choiceButtonsOf(content(20));
    const auto tabs = choiceButtonsOf(content(30));
    ASSERT_EQ(segments.size(), 3u);
    ASSERT_EQ(radios.size(), 4u) << "direct radio children only";
    ASSERT_EQ(tabs.size(), 3u) << "tab children only";
    EXPECT_TRUE(gtk_widget_has_css_class(segments[1], "selected"));
    EXPECT_TRUE(gtk_widget_has_css_class(radios[1], "selected"));
    EXPECT_TRUE(gtk_widget_has_css_class(radios[2], "selected")) << "two radios of one value are both selected";
    EXPECT_FALSE(gtk_widget_get_sensitive(radios[3]));
    EXPECT_EQ(gtk_accessible_get_accessible_role(GTK_ACCESSIBLE(radios[0])), GTK_ACCESSIBLE_ROLE_RADIO);
    EXPECT_TRUE(gtk_widget_has_css_class(tabs[0], "selected"));
    EXPECT_TRUE(events().empty()) << "nothing is sent for values PHP published";
    // What assistive technology reads: an icon-only tab by its icon's name,
    // a labelled one by its label; the chip's state as its value.
    EXPECT_EQ(a11yRecordOf(tabs[1]).label, std::optional<std::string>("arrow back"));
    EXPECT_FALSE(a11yRecordOf(tabs[0]).label.has_value());
    EXPECT_EQ(a11yRecordOf(content(40)).value, std::optional<std::string>("Not selected"));

    // Taps, the selected items' again: every one is reported.
    clickAt(segments[2]);
    clickAt(segments[2]);
    clickAt(radios[1]);
    clickAt(radios[0]);
    clickAt(radios[3]); // disabled: nothing
    clickAt(tabs[1]);
    clickAt(tabs[1]);
    clickAt(content(40));
    clickAt(content(40));
    clickAt(content(41)); // disabled: nothing
    EXPECT_EQ(awaitEvents(8), (std::vector<std::string>{"13:3:10:2", "13:3:10:2", "11:5:20:b", "11:5:20:a", "13:6:30:1",
                                                        "13:6:30:1", "3:7:40:1", "3:7:40:0"}));
    EXPECT_TRUE(gtk_widget_has_css_class(segments[2], "selected"));
    EXPECT_FALSE(gtk_widget_has_css_class(segments[1], "selected"));
    EXPECT_TRUE(gtk_widget_has_css_class(radios[0], "selected"));
    EXPECT_FALSE(gtk_widget_has_css_class(radios[1], "selected"));

    // PHP confirms, then moves each control: shown, nothing sent.
    show(group("a", 2, 1, false));
    EXPECT_TRUE(gtk_widget_has_css_class(segments[2], "selected"));
    // The chip's taps (true, then false) are answered by that build: it
    // shows the value last sent, unchanged as it is. PHP's opposite value in
    // the very next build therefore flips the chip at once.
    show(group("c", 0, 2, true));
    EXPECT_TRUE(gtk_widget_has_css_class(segments[0], "selected"));
    EXPECT_TRUE(gtk_widget_has_css_class(radios[3], "selected"));
    EXPECT_TRUE(gtk_widget_has_css_class(tabs[2], "selected"));
    EXPECT_TRUE(gtk_widget_has_css_class(content(40), "selected"));
    EXPECT_EQ(a11yRecordOf(content(40)).value, std::optional<std::string>("Selected"));
    EXPECT_TRUE(awaitEvents(0).empty());
}

TEST_F(ControlRenderers, SelectMenuChoosesAndChoosesAgain)
{
    auto select = [](const char *value) {
        return make(10, "select",
                    props({{"value", std::string(value)},
                           {"options", StringList{"Red", "Green", "Blue"}},
                           {"placeholder", std::string("Pick one")},
                           {"on_change", int64_t(8)}}),
                    {}, 0, fillWidth());
    };
    show({select("")});
    GtkWidget *shown = selectShownLabelOf(content(10));
    EXPECT_STREQ(gtk_label_get_text(GTK_LABEL(shown)), "Pick one");
    // The chevron points up and down.
    std::function<GtkWidget *(GtkWidget *)> image = [&](GtkWidget *w) -> GtkWidget * {
        if (GTK_IS_IMAGE(w)) {
            return w;
        }
        for (GtkWidget *c = gtk_widget_get_first_child(w); c; c = gtk_widget_get_next_sibling(c)) {
            if (GtkWidget *found = image(c)) {
                return found;
            }
        }
        return nullptr;
    };
    GtkWidget *chevron = image(selectMenuButtonOf(content(10)));
    ASSERT_TRUE(chevron);
    EXPECT_STREQ(gtk_image_get_icon_name(GTK_IMAGE(chevron)), "ferro-chevron-up-down-symbolic");
    for (int round = 0; round < 2; ++round) {
        clickAt(selectMenuButtonOf(content(10)));
        const auto entries = selectEntriesOf(content(10));
        ASSERT_EQ(entries.size(), 3u);
        ASSERT_TRUE(spinUntil([&] { return gtk_widget_get_mapped(entries[1]); }, 3s));
        spinFor(100ms);
        clickAt(entries[1]);
    }
    EXPECT_EQ(awaitEvents(2), (std::vector<std::string>{"12:8:10:Green", "12:8:10:Green"}));
    EXPECT_STREQ(gtk_label_get_text(GTK_LABEL(shown)), "Green");
    // A value outside the options is shown as it is, silently.
    show({select("Purple")});
    EXPECT_STREQ(gtk_label_get_text(GTK_LABEL(shown)), "Purple");
    EXPECT_TRUE(awaitEvents(0).empty());
}

TEST_F(ControlRenderers, DatePickerDayAndTime)
{
    auto picker = [](const char *mode, const char *value, const char *min = "", const char *max = "") {
        return make(10, "date_picker",
                    props({{"mode", std::string(mode)},
                           {"value", std::string(value)},
                           {"min", std::string(min)},
                           {"max", std::string(max)},
                           {"timezone", std::string("Europe/Berlin")},
                           {"on_change", int64_t(9)}}));
    };
    show({picker("date", "2025-03-07", "", "2025-03-20")});
    DatePickerParts parts = datePickerPartsOf(content(10));
    ASSERT_TRUE(parts.compact);
    clickAt(parts.compact);
    ASSERT_TRUE(spinUntil([&] { return gtk_widget_get_mapped(parts.calendar); }, 3s));
    spinFor(100ms);
    clickAt(calendarDay(parts.calendar, 8));
    clickAt(parts.compact);
    ASSERT_TRUE(spinUntil([&] { return gtk_widget_get_mapped(parts.calendar); }, 3s));
    spinFor(100ms);
    clickAt(calendarDay(parts.calendar, 25)); // past max: moved back to it
    EXPECT_EQ(awaitEvents(2), (std::vector<std::string>{"12:9:10:2025-03-08", "12:9:10:2025-03-20"}));
    // PHP's echo, then a new day: nothing sent.
    show({picker("date", "2025-03-20", "", "2025-03-20")});
    show({picker("date", "2025-03-09", "", "2025-03-20")});
    EXPECT_TRUE(awaitEvents(0).empty());

    // Time: a minute up on the spin button.
    show({picker("time", "07:45")});
    parts = datePickerPartsOf(content(10));
    clickAt(parts.compact);
    ASSERT_TRUE(spinUntil([&] { return gtk_widget_get_mapped(parts.minute); }, 3s));
    spinFor(100ms);
    GtkWidget *up = gtk_widget_get_first_child(parts.minute);
    while (up && !gtk_widget_has_css_class(up, "up")) {
        up = gtk_widget_get_next_sibling(up);
    }
    ASSERT_TRUE(up);
    clickAt(up);
    EXPECT_EQ(awaitEvents(1), (std::vector<std::string>{"12:9:10:07:46"}));
}

// Republishing a picker in another shape (style, mode, hour clock) builds
// new widgets; nothing may still point at the old ones. GLib warns when a
// freed spin button is cast, and the warning fails the test; under ASan a
// write through a freed one stops it.
TEST_F(ControlRenderers, DatePickerChangesShapeWithoutOldWidgets)
{
    auto picker = [](const char *style, const char *mode, const char *value, const char *hours = "auto") {
        return make(10, "date_picker",
                    props({{"picker_style", std::string(style)},
                           {"mode", std::string(mode)},
                           {"value", std::string(value)},
                           {"hour_format", std::string(hours)},
                           {"placeholder", std::string("When?")},
                           {"on_change", int64_t(9)}}));
    };
    const GLogLevelFlags fatal = g_log_set_always_fatal(GLogLevelFlags(G_LOG_LEVEL_CRITICAL | G_LOG_LEVEL_WARNING));
    struct Shape {
        const char *style, *mode, *value, *hours;
    };
    const Shape shapes[] = {
        {"wheel", "date", "2025-03-07", "auto"},
        {"wheel", "datetime", "2025-03-07T21:30", "auto"},
        {"compact", "datetime", "2025-03-07T21:30", "auto"},
        {"wheel", "time", "21:30", "auto"},
        {"wheel", "datetime", "2025-03-07T21:30", "12"},
        {"inline", "date", "2025-03-07", "auto"},
        {"wheel", "date", "2025-03-07", "auto"},
        {"compact", "time", "", "auto"},
        {"wheel", "time", "09:05", "12"},
        {"compact", "datetime", "2025-03-07T21:30", "12"},
        {"compact", "date", "2025-03-07", "auto"},
    };
    for (const Shape &s : shapes) {
        SCOPED_TRACE(std::string(s.style) + " " + s.mode + " " + s.hours);
        show({picker(s.style, s.mode, s.value, s.hours)});
        const DatePickerParts parts = datePickerPartsOf(content(10));
        const bool wheel = std::string(s.style) == "wheel", time = std::string(s.mode) != "date";
        if (std::string(s.value).empty()) {
            ASSERT_TRUE(parts.placeholder);
            EXPECT_FALSE(parts.year || parts.hour || parts.calendar);
            continue;
        }
        EXPECT_EQ(bool(parts.year), wheel && std::string(s.mode) != "time");
        EXPECT_EQ(bool(parts.calendar), !wheel && std::string(s.mode) != "time");
        ASSERT_EQ(bool(parts.hour), time);
        EXPECT_EQ(bool(parts.meridiem), time && std::string(s.hours) == "12");
        for (GtkWidget *w : {parts.year, parts.month, parts.day, parts.hour, parts.minute}) {
            if (w) {
                EXPECT_TRUE(GTK_IS_SPIN_BUTTON(w));
                EXPECT_TRUE(gtk_widget_is_ancestor(w, content(10)) || parts.compact);
            }
        }
        if (parts.year) {
            EXPECT_EQ(gtk_spin_button_get_value_as_int(GTK_SPIN_BUTTON(parts.day)), 7);
        }
        if (parts.hour) {
            // 21:30 on a 12-hour clock is 9 PM; 09:05 is 9 AM.
            const bool twelve = std::string(s.hours) == "12";
            const int hour = std::string(s.value).find("21:30") != std::string::npos ? 21 : 9;
            EXPECT_EQ(gtk_spin_button_get_value_as_int(GTK_SPIN_BUTTON(parts.hour)), twelve ? hour % 12 : hour);
            if (twelve) {
                EXPECT_STREQ(gtk_button_get_label(GTK_BUTTON(parts.meridiem)), hour >= 12 ? "PM" : "AM");
            }
        }
    }
    EXPECT_TRUE(awaitEvents(0).empty()) << "values PHP published are not sent back";

    // On the 12-hour wheel, switching 9 AM to PM sends 21:05.
    show({picker("wheel", "time", "09:05", "12")});
    const DatePickerParts parts = datePickerPartsOf(content(10));
    ASSERT_TRUE(parts.meridiem);
    clickAt(parts.meridiem);
    EXPECT_EQ(awaitEvents(1), (std::vector<std::string>{"12:9:10:21:05"}));
    EXPECT_STREQ(gtk_button_get_label(GTK_BUTTON(parts.meridiem)), "PM");

    // The compact date and time on a 12-hour clock: in its popover, 9 PM
    // switched to AM sends 09:30 of the same day.
    show({picker("compact", "datetime", "2025-03-07T21:30", "12")});
    const DatePickerParts compact = datePickerPartsOf(content(10));
    ASSERT_TRUE(compact.compact && compact.meridiem);
    clickAt(compact.compact);
    ASSERT_TRUE(spinUntil([&] { return gtk_widget_get_mapped(compact.meridiem); }, 3s));
    spinFor(100ms);
    clickAt(compact.meridiem);
    EXPECT_EQ(awaitEvents(1), (std::vector<std::string>{"12:9:10:2025-03-07T09:30"}));
    EXPECT_STREQ(gtk_button_get_label(GTK_BUTTON(compact.meridiem)), "AM");
    EXPECT_NE(std::string(gtk_label_get_text(GTK_LABEL(compact.compactLabel))).find("AM"), std::string::npos);
    g_log_set_always_fatal(fatal);
}

// The state texts a control announces come from the "ferrovane" catalogue
// when one is bound, keyed by their English text.
TEST_F(ControlRenderers, StateTextsComeFromTheCatalogue)
{
    char dirTemplate[] = "/tmp/ferro-l10n-XXXXXX";
    const std::string dir = mkdtemp(dirTemplate);
    const std::string po = dir + "/de.po", mo = dir + "/de/LC_MESSAGES";
    FILE *f = fopen(po.c_str(), "w");
    ASSERT_TRUE(f);
    fputs("msgid \"\"\nmsgstr \"Content-Type: text/plain; charset=UTF-8\\n\"\n"
          "msgid \"Selected\"\nmsgstr \"Ausgew\xC3\xA4hlt\"\n"
          "msgid \"Not selected\"\nmsgstr \"Nicht ausgew\xC3\xA4hlt\"\n"
          "msgid \"Checked\"\nmsgstr \"Markiert\"\n"
          "msgid \"Unchecked\"\nmsgstr \"Nicht markiert\"\n"
          "msgid \"Loading\"\nmsgstr \"L\xC3\xA4"
          "dt\"\n",
          f);
    fclose(f);
    ASSERT_EQ(std::system(("mkdir -p " + mo + " && msgfmt -o " + mo + "/ferrovane.mo " + po).c_str()), 0);
    const std::string before = setlocale(LC_MESSAGES, nullptr);
    ASSERT_TRUE(setlocale(LC_MESSAGES, "de_DE.utf8")) << "needs the de_DE.UTF-8 locale";
    bindtextdomain("ferrovane", dir.c_str());
    bind_textdomain_codeset("ferrovane", "UTF-8");

    show({make(40, "chip", props({{"value", true}, {"label", std::string("Fresh")}})),
          make(41, "checkbox", props({{"value", false}, {"label", std::string("Box")}})),
          make(42, "button", props({{"label", std::string("Save")}, {"loading", true}})),
          make(43, "chip", props({{"value", false}, {"label", std::string("Stale")}})),
          make(44, "checkbox", props({{"value", true}, {"label", std::string("Ticked")}}))});
    // The first value announced in a control's widgets.
    std::function<std::optional<std::string>(GtkWidget *)> valueIn = [&](GtkWidget *w) {
        std::optional<std::string> value = a11yRecordOf(w).value;
        for (GtkWidget *c = gtk_widget_get_first_child(w); c && !value; c = gtk_widget_get_next_sibling(c)) {
            value = valueIn(c);
        }
        return value;
    };
    EXPECT_EQ(a11yRecordOf(content(40)).value, std::optional<std::string>("Ausgew\xC3\xA4hlt"));
    EXPECT_EQ(a11yRecordOf(content(43)).value, std::optional<std::string>("Nicht ausgew\xC3\xA4hlt"));
    EXPECT_EQ(valueIn(content(41)), std::optional<std::string>("Nicht markiert"));
    EXPECT_EQ(valueIn(content(44)), std::optional<std::string>("Markiert"));
    EXPECT_EQ(valueIn(content(42)), std::optional<std::string>("L\xC3\xA4"
                                                               "dt"));

    setlocale(LC_MESSAGES, before.c_str());
    bindtextdomain("ferrovane", "/nonexistent");
    std::system(("rm -rf " + dir).c_str());
}

// A button group whose options become empty draws nothing: no border left
// from before, no accessibility label.
TEST_F(ControlRenderers, ButtonGroupWithoutOptionsDrawsNothing)
{
    auto group = [](StringList options) {
        return make(10, "button_group", props({{"options", std::move(options)}, {"a11y_label", std::string("Range")}}),
                    {}, 0, fillWidth());
    };
    // Pixels of the window in the group's band that differ from the
    // window's background.
    auto inked = [&] {
        const graphene_rect_t b = boundsOf(nodeWidget(10));
        const test::Pixels d = test::drawWindow(window_, kWidth, kHeight);
        const auto background = d.at(kWidth - 2, kHeight - 2);
        const int top = int(b.origin.y) - 2, bottom = int(b.origin.y + b.size.height) + 3;
        return d.fraction(top, bottom, [&](int r, int g, int bl) {
            return !test::near({r, g, bl, 255}, background[0], background[1], background[2], 8);
        });
    };
    show({group(StringList{"Day", "Week"})});
    EXPECT_GT(inked(), 0.0) << "the group with options draws";
    EXPECT_TRUE(gtk_test_accessible_has_property(GTK_ACCESSIBLE(content(10)), GTK_ACCESSIBLE_PROPERTY_LABEL));
    show({group(StringList{})});
    EXPECT_EQ(inked(), 0.0) << "a border is left";
    EXPECT_FALSE(gtk_test_accessible_has_property(GTK_ACCESSIBLE(content(10)), GTK_ACCESSIBLE_PROPERTY_LABEL));
}

} // namespace
} // namespace ferro
