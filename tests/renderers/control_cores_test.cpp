// The controls' toolkit-free rules from tables: the date picker's wire
// texts (read and written back in a zone, skipped wall-clock times, texts
// that are no date, the range of a "min" and "max", the text a user reads)
// and the slider's numbers (range, snapping, tolerance, the 32-bit value
// that crosses the wire).
#include <gtest/gtest.h>

#include <cmath>
#include <string>
#include <vector>

#include "chosen_value.h"
#include "date_wire.h"
#include "slider_sync.h"
#include "slider_values.h"

namespace ferro {
namespace {

// One row of the round trip: text is read as mode in zone, and what is formatted from the
// resulting moment must equal written.
struct RoundTrip {
    const char *mode, *zone, *text;
    const char *written; // what format writes back (the same text unless normalised)
};

TEST(DateWire, ParseThenFormatInTheZone)
{
    const std::vector<RoundTrip> cases = {
        {"date", "", "2025-03-07", "2025-03-07"},
        {"date", "Pacific/Kiritimati", "2024-02-29", "2024-02-29"},
        {"datetime", "Europe/Berlin", "2025-03-07T09:05", "2025-03-07T09:05"},
        {"datetime", "Asia/Kathmandu", "2025-03-07T00:30", "2025-03-07T00:30"},
        {"datetime", "America/Los_Angeles", "2025-12-31T23:59", "2025-12-31T23:59"},
        {"time", "America/New_York", "07:45", "07:45"},
        {"time", "", "00:00", "00:00"},
        {"graphical", "Europe/London", "1999-12-31", "1999-12-31"}, // any other mode is "date"
        {"datetime", "No/Such_Zone", "2025-06-01T12:00", "2025-06-01T12:00"},
        // Skipped by the clock change: read as the hour after, written so.
        {"datetime", "Europe/Berlin", "2025-03-30T02:30", "2025-03-30T03:30"},
        {"datetime", "America/New_York", "2025-03-09T02:15", "2025-03-09T03:15"},
        // Shown twice by the clock change: either reading writes the same text.
        {"datetime", "Europe/Berlin", "2025-10-26T02:30", "2025-10-26T02:30"},
    };
    // An ASSERT that fails in this loop ends the whole test, so the rows after a failing one are
    // not run; the EXPECTs let the loop go on.
    for (const RoundTrip &c : cases) {
        // The trace puts the row's mode, zone and text into a failure message, since the lines
        // below are the same for all rows.
        SCOPED_TRACE(std::string(c.mode) + " " + c.zone + " " + c.text);
        const DateMode mode = dateModeOf(c.mode);
        const WireZone zone(c.zone);
        const auto moment = parseWireDate(c.text, mode, zone);
        // The optional is dereferenced next, which is undefined when it is empty, so a text that
        // fails to parse has to stop the test here.
        ASSERT_TRUE(moment.has_value());
        const std::string written = formatWireDate(*moment, mode, zone);
        EXPECT_EQ(written, c.written);
        // The written text is a fixed point: sent back once, never again.
        const auto again = parseWireDate(written, mode, zone);
        ASSERT_TRUE(again.has_value());
        EXPECT_EQ(formatWireDate(*again, mode, zone), written);
    }
}

TEST(DateWire, ZonesGiveDifferentMoments)
{
    // Both parses get the same digits, so the difference between the moments comes from the zones
    // alone.
    const auto berlin = parseWireDate("2025-03-07T09:05", DateMode::datetime, WireZone("Europe/Berlin"));
    const auto tokyo = parseWireDate("2025-03-07T09:05", DateMode::datetime, WireZone("Asia/Tokyo"));
    ASSERT_TRUE(berlin && tokyo);
    // Moments count microseconds. Berlin is at UTC+1 in early March, so 09:05 is 08:05 UTC; Tokyo
    // at UTC+9 makes it 00:05 UTC, 8 hours earlier. The int64_t makes the product 64-bit, because
    // 28,800,000,000 does not fit in 32 bits.
    EXPECT_EQ(*berlin - *tokyo, int64_t(8) * 3600 * 1000000);
    // The same moment written in the other zone.
    EXPECT_EQ(formatWireDate(*berlin, DateMode::datetime, WireZone("Asia/Tokyo")), "2025-03-07T17:05");
    // An unknown zone ends up with the empty name, the same as one built from "", so a caller can
    // tell from name() that the zone was not accepted.
    EXPECT_EQ(WireZone("No/Such_Zone").name(), "");
    EXPECT_EQ(WireZone("Asia/Tokyo").name(), "Asia/Tokyo");
}

TEST(DateWire, TextsThatAreNoDate)
{
    // The mode decides which shape is accepted: "2025-03-07T09:05" is a good datetime but fails as
    // a date and as a time. Digits must be padded, and seconds, leading spaces and 24:00 are
    // refused. One literal is split in two because a hex escape swallows the hex digits that
    // follow it, here the 0 and 3 of "03".
    const std::vector<std::pair<const char *, const char *>> cases = {
        {"date", ""},
        {"date", "2025-3-07"},
        {"date", "2025-02-30"},
        {"date", "2025-13-01"},
        {"date", "2025-00-10"},
        {"date", "0000-01-01"},
        {"date", " 2025-03-07"},
        {"date", "2025-03-07T09:05"},
        {"date", "2025\xEF\xBC\x8D"
                 "03-07"},
        {"date", "\xD9\xA2\xD9\xA0\xD9\xA2\xD9\xA5-03-07"}, // Arabic-Indic digits
        {"datetime", "2025-03-07"},
        {"datetime", "2025-03-07 09:05"},
        {"datetime", "2025-03-07T24:00"},
        {"datetime", "2025-03-07T09:05:00"},
        {"time", "9:05"},
        {"time", "09:60"},
        {"time", "09-05"},
        {"time", "2025-03-07T09:05"},
    };
    for (const auto &[mode, text] : cases) {
        SCOPED_TRACE(std::string(mode) + " '" + text + "'");
        // The result is an empty optional, not a nearest guess: "2025-02-30" does not roll over
        // into March.
        EXPECT_FALSE(parseWireDate(text, dateModeOf(mode), WireZone("Europe/Berlin")).has_value());
    }
}

TEST(DateWire, BoundsAndClamping)
{
    const WireZone zone("Europe/Berlin");
    // Dereferences without a check, so it may be given valid wire texts only; the junk bounds
    // below go through dateBounds instead.
    auto at = [&](const char *text, DateMode mode = DateMode::date) { return *parseWireDate(text, mode, zone); };
    // Takes the held text to a moment, clamps it and writes it back, so results are compared as
    // wire text rather than as moments within a day.
    auto clamp = [&](const char *text, const DateBounds &b, DateMode mode = DateMode::date) {
        return formatWireDate(clampToBounds(at(text, mode), b, mode, zone), mode, zone);
    };
    // min and max are the raw texts as published, held is the value before clamping and shown the
    // one after; lower and upper tell which bounds must exist once the texts are read.
    struct Case {
        const char *min, *max, *held, *shown;
        bool lower, upper;
    };
    const std::vector<Case> cases = {
        {"2025-01-05", "2025-01-10", "2025-01-07", "2025-01-07", true, true},
        {"2025-01-05", "2025-01-10", "2025-01-01", "2025-01-05", true, true},
        {"2025-01-05", "2025-01-10", "2025-02-01", "2025-01-10", true, true},
        // min after max: only the lower bound holds.
        {"2025-01-10", "2025-01-05", "2025-01-07", "2025-01-10", true, false},
        {"2025-01-10", "2025-01-05", "2025-02-01", "2025-02-01", true, false},
        {"", "2025-01-05", "2025-02-01", "2025-01-05", false, true},
        {"junk", "", "2025-02-01", "2025-02-01", false, false},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(std::string(c.min) + ".." + c.max + " " + c.held);
        // A text that does not parse, whether empty or "junk", leaves its side open instead of
        // failing. With both sides open, as in the last row, the held date passes through
        // unchanged.
        const DateBounds b = dateBounds(c.min, c.max, DateMode::date, zone);
        EXPECT_EQ(b.lower.has_value(), c.lower);
        EXPECT_EQ(b.upper.has_value(), c.upper);
        // For the inverted range 2025-01-10..2025-01-05 the upper bound is dropped: 2025-01-07
        // rises to 2025-01-10, while 2025-02-01 stays although it lies after both texts.
        EXPECT_EQ(clamp(c.held, b), c.shown);
    }
    // Time of day only: the held day stays, the time moves into the range.
    const DateBounds hours = dateBounds("09:00", "17:00", DateMode::time, zone);
    // The day is a different one from any that the bounds could have been parsed on, so comparing
    // whole moments instead of times of day would move the date and be noticed.
    const Moment evening = *momentOf(WallClock{2026, 12, 26, 18, 30}, zone);
    const Moment clamped = clampToBounds(evening, hours, DateMode::time, zone);
    // 18:30 is past 17:00, so the clock goes back to 17:00 while 2026-12-26 is kept.
    EXPECT_EQ(wallClockOf(clamped, zone), (WallClock{2026, 12, 26, 17, 0}));
    // 12:00 is inside 09:00..17:00, and the very same moment must come back, not one that merely
    // reads alike.
    EXPECT_EQ(clampToBounds(*momentOf(WallClock{2026, 12, 26, 12, 0}, zone), hours, DateMode::time, zone),
              *momentOf(WallClock{2026, 12, 26, 12, 0}, zone));
    // An inverted range of times follows the rule for dates: the upper bound is dropped.
    EXPECT_FALSE(dateBounds("17:00", "09:00", DateMode::time, zone).upper.has_value());
}

TEST(DateWire, DisplayTextFollowsLocaleAndHourCycle)
{
    const WireZone zone("Europe/Berlin");
    const Moment evening = *parseWireDate("2025-03-07T21:30", DateMode::datetime, zone);
    // Locale names are taken with a hyphen, as here, or with an underscore, as on the next line.
    // "auto" leaves the hour cycle to the locale.
    EXPECT_EQ(displayDate(evening, DateMode::date, "en-US", "auto", zone), "Mar 7, 2025");
    EXPECT_EQ(displayDate(evening, DateMode::date, "de_DE", "auto", zone), "07.03.2025");
    EXPECT_EQ(displayDate(evening, DateMode::time, "de_DE", "auto", zone), "21:30");
    // The hour cycle overrides the locale: "24" gives 21:30 in en_US, which would use a 12-hour
    // clock by itself, and "12" below does the reverse for German.
    EXPECT_EQ(displayDate(evening, DateMode::time, "en_US", "24", zone), "21:30");
    const std::string twelve = displayDate(evening, DateMode::time, "de-DE", "12", zone);
    // Just the digits are looked for, so the test does not depend on how the locale data words or
    // spaces the day-period marker.
    EXPECT_NE(twelve.find("9:30"), std::string::npos) << twelve;
    EXPECT_EQ(twelve.find("21"), std::string::npos) << twelve;
    // The same moment read in another zone shows that zone's clock.
    EXPECT_EQ(displayDate(evening, DateMode::time, "en_US", "24", WireZone("Asia/Tokyo")), "05:30");
    const std::string both = displayDate(evening, DateMode::datetime, "en_US", "auto", zone);
    EXPECT_NE(both.find("Mar 7, 2025"), std::string::npos) << both;
    EXPECT_NE(both.find("9:30"), std::string::npos) << both;
}

// One step of a date picker script: PHP publishes a text, the user picks a
// wire text's moment, or taps the placeholder.
struct DateStep {
    // publish passes text on as it is, pick parses it to a moment first, and placeholder ignores
    // it.
    enum Kind { publish, pick, placeholder } kind;
    std::string text;
};

// The settings stay the same through a script. sent lists all texts reported to PHP in order,
// while selection and held describe the state after the last step.
struct DateScript {
    const char *name, *mode, *zone, *min, *max;
    std::vector<DateStep> steps;
    std::vector<std::string> sent;
    bool selection;
    const char *held; // the held moment in wire form
};

TEST(DatePickerState, Scripts)
{
    using D = DateStep;
    // A report goes out when the value the picker settles on differs from what PHP already has.
    // With the range 2025-01-05..2025-01-10, picking 2025-01-02 sends 2025-01-05; picking
    // 2024-12-01 lands on that same bound and sends nothing; 2025-01-06 is sent again. A publish
    // that needs no change is silent, but one that gets normalised or clamped, such as 02:30 read
    // as 03:30, is answered once with the corrected text.
    const std::vector<DateScript> scripts = {
        {"taken from PHP: nothing sent; a pick is; its echo changes nothing; a new value is taken silently",
         "date",
         "Europe/Berlin",
         "",
         "",
         {{D::publish, "2025-03-07"}, {D::pick, "2025-03-08"}, {D::publish, "2025-03-08"}, {D::publish, "2025-03-09"}},
         {"2025-03-08"},
         true,
         "2025-03-09"},
        {"a skipped wall-clock time is sent back once, written as it reads",
         "datetime",
         "Europe/Berlin",
         "",
         "",
         {{D::publish, "2025-03-30T02:30"}, {D::publish, "2025-03-30T02:30"}, {D::publish, "2025-03-30T03:30"}},
         {"2025-03-30T03:30"},
         true,
         "2025-03-30T03:30"},
        {"a published date outside the range is moved in and the bound sent once",
         "date",
         "",
         "2025-01-05",
         "2025-01-10",
         {{D::publish, "2025-02-01"}, {D::publish, "2025-01-10"}},
         {"2025-01-10"},
         true,
         "2025-01-10"},
        {"picks outside the range send the bound, once",
         "date",
         "",
         "2025-01-05",
         "2025-01-10",
         {{D::publish, "2025-01-07"}, {D::pick, "2025-01-02"}, {D::pick, "2024-12-01"}, {D::pick, "2025-01-06"}},
         {"2025-01-05", "2025-01-06"},
         true,
         "2025-01-06"},
        {"min after max keeps only the lower bound",
         "date",
         "",
         "2025-01-10",
         "2025-01-05",
         {{D::publish, "2025-03-01"}, {D::pick, "2025-01-01"}},
         {"2025-01-10"},
         true,
         "2025-01-10"},
        {"no selection: picks are neither sent nor select; the placeholder sends the held day",
         "date",
         "",
         "",
         "",
         {{D::publish, ""}, {D::pick, "2025-05-05"}, {D::placeholder, ""}},
         {"2025-05-05"},
         true,
         "2025-05-05"},
        {"clearing from PHP keeps the held day",
         "date",
         "",
         "",
         "",
         {{D::publish, "2025-03-07"}, {D::publish, "junk"}},
         {},
         false,
         "2025-03-07"},
        {"time mode: hours and minutes only",
         "time",
         "America/New_York",
         "06:00",
         "20:00",
         {{D::publish, "07:45"}, {D::pick, "08:00"}, {D::pick, "22:10"}},
         {"08:00", "20:00"},
         true,
         "20:00"},
    };
    for (const DateScript &script : scripts) {
        SCOPED_TRACE(script.name);
        const DateMode mode = dateModeOf(script.mode);
        DatePickerSettings s;
        s.mode = mode;
        // The zone has to be set before the bounds, because dateBounds reads the min and max texts
        // in s.zone.
        s.zone = WireZone(script.zone);
        s.bounds = dateBounds(script.min, script.max, mode, s.zone);
        s.callback = 9;
        std::vector<std::string> sent;
        // The moment the picker holds before anything is published. It has to be written in the
        // script's mode, since a date text does not parse as a time and the result is dereferenced
        // unchecked. Neither text occurs in the scripts, so a held value left at the start would
        // show up.
        const Moment created = *parseWireDate(mode == DateMode::time ? "12:00" : "2025-06-15", mode, s.zone);
        // The callback id must arrive as set in the settings, 9. The lambda writes to sent by
        // reference, which works because sent is declared before state and so outlives it.
        DatePickerState state(created, [&](uint32_t callback, const std::string &text) {
            EXPECT_EQ(callback, 9u);
            sent.push_back(text);
        });
        for (const DateStep &step : script.steps) {
            switch (step.kind) {
            case DateStep::publish:
                // The text goes in unparsed, so the state itself has to cope with "" and "junk":
                // both end the selection but leave the held moment alone.
                state.published(step.text, s);
                break;
            case DateStep::pick:
                // A pick without a selection moves the held moment but sends nothing; the
                // placeholder tap afterwards is what selects and sends it.
                state.picked(*parseWireDate(step.text, mode, s.zone), s);
                break;
            case DateStep::placeholder:
                state.placeholderTapped(s);
                break;
            }
        }
        // Comparing the whole list catches a report too many as well as a missing or misordered
        // one.
        EXPECT_EQ(sent, script.sent);
        EXPECT_EQ(state.hasSelection(), script.selection);
        EXPECT_EQ(formatWireDate(state.held(), mode, s.zone), script.held);
    }
}

TEST(SliderValues, RangeAndSnapping)
{
    struct Case {
        double min, max, step, value, snapped;
    };
    // Steps are counted from min, not from zero: for 10..20 by 3, 19.9 is 3.3 steps up, rounds to
    // 3 and gives 19. The top is reachable only when it lies on a step, so 0.99 by 0.3 ends at
    // 0.9. A step of zero or less turns snapping off and leaves just the clamping.
    const std::vector<Case> cases = {
        {0, 1, 0, 0.3337, 0.3337},
        {0, 1, 0, 1.5, 1},
        {0, 1, 0, -1, 0},
        {0, 1, 0.25, 0.3, 0.25},
        {0, 1, 0.25, 0.38, 0.5},
        {0, 1, 0.25, 0.9, 1},
        {0, 1, 0.3, 0.99, 0.9},
        {10, 20, 3, 19.9, 19},
        {-5, 5, 2.5, -1.3, -2.5},
        {0, 1, -1, 0.42, 0.42},
        {0, 10000, 0.5, 5000.4, 5000.5},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(std::to_string(c.value) + " step " + std::to_string(c.step));
        // A small tolerance is needed because steps such as 3 * 0.3 are not exactly 0.9 in binary.
        EXPECT_NEAR(snapSliderValue(c.value, sliderRange(c.min, c.max), c.step), c.snapped, 1e-9);
    }
    // NaN compares false with everything, so plain clamping would let it through; it has to come
    // out as the lower bound.
    EXPECT_EQ(snapSliderValue(std::nan(""), sliderRange(2, 3), 0), 2);

    // max below min: the range collapses onto min and takes no input.
    const SliderRange inverted = sliderRange(5, 2);
    EXPECT_EQ(inverted.lower, 5);
    EXPECT_EQ(inverted.upper, 5);
    EXPECT_FALSE(inverted.usable);
    // Both bounds are 5, so any input gives 5 whatever the step is.
    EXPECT_EQ(snapSliderValue(3, inverted, 0.5), 5);
    EXPECT_TRUE(sliderRange(0, 1).usable);
    // A range is usable when lower is strictly below upper; equal bounds leave the slider nowhere
    // to move.
    EXPECT_FALSE(sliderRange(1, 1).usable);
}

TEST(SliderValues, ToleranceAndTheWireValue)
{
    EXPECT_FALSE(sliderValuesDiffer(0.5, 0.50005));
    // A difference of about the tolerance, 0.0001, still counts as the same value; twice that, on
    // the next line, does not.
    EXPECT_FALSE(sliderValuesDiffer(0.5, 0.5 + 0.0001));
    EXPECT_TRUE(sliderValuesDiffer(0.5, 0.5002));
    // A drag value near 5,000.5 crosses the wire as a 32-bit float, which
    // is more than the tolerance away from the 64-bit value; PHP's echo of
    // the wire value matches only the wire value.
    const double dragged = 5000.5002;
    // Floats near 5,000 lie 1/2048 apart, about 0.00049, so 5000.5002 becomes 5000.5. That is
    // 0.0002 away, twice the tolerance.
    const double echoed = double(float(dragged));
    EXPECT_TRUE(sliderValuesDiffer(dragged, echoed));
    // Comparing in wire precision is what lets the slider recognise its own value when it comes
    // back.
    EXPECT_FALSE(sliderValuesDiffer(sliderWireValue(dragged), echoed));
    // 0.25 is exact in binary, so narrowing it to a float and back changes nothing.
    EXPECT_EQ(sliderWireValue(0.25), 0.25);
}

TEST(SliderValues, AccessibilityValue)
{
    // Two decimals without digit grouping. 0.125 is an exact tie and goes to the even digit,
    // giving 0.12. -0.001 rounds to zero and must lose its minus sign, while -2.5 keeps it.
    const std::vector<std::pair<double, const char *>> cases = {
        {0, "0.00"}, {0.25, "0.25"}, {0.125, "0.12"}, {1234.567, "1234.57"}, {-0.001, "0.00"}, {-2.5, "-2.50"}};
    for (const auto &[v, text] : cases) {
        EXPECT_EQ(sliderA11yValue(v), text) << v;
    }
}

// One step of a slider script.
struct Step {
    enum Kind { publish, drag, key, release, wait, dispose } kind;
    // A slider value for publish, drag and key, milliseconds for wait, and unused for release and
    // dispose, where the default allows {S::release} to be written without one.
    double value = 0;
};

// mode is the raw name, so the scripts also cover parseSyncMode. shown is a double while the
// events carry floats, because the slider keeps full precision and narrows just what it sends.
struct SliderScript {
    const char *name;
    const char *mode;
    int64_t debounceMs;
    std::vector<Step> steps;
    std::vector<std::pair<int64_t, float>> events; // (ms, value)
    double shown;
};

TEST(SliderSync, Scripts)
{
    using S = Step;
    // Two rules explain most rows. A published value matching one the slider sent and PHP has not
    // yet confirmed is an echo and moves nothing; confirming a value also forgets the older ones,
    // so 0.2 after a confirmed 0.4 is new. A value that is taken is reported back in turn. In
    // debounce mode each change restarts the wait: drags at 0, 100 and 200 ms report once at 500,
    // and a publish at 100 replaces the waiting 0.4 and reports at 400.
    const std::vector<SliderScript> scripts = {
        {"appearing at 0.5 reports it back", "live", 300, {{S::publish, 0.5}}, {{0, 0.5f}}, 0.5},
        {"appearing at 0 reports nothing", "live", 300, {{S::publish, 0}}, {}, 0},
        {"live drag reports every value; late echoes of older values change nothing",
         "live",
         300,
         {{S::publish, 0}, {S::drag, 0.2}, {S::drag, 0.4}, {S::publish, 0.2}, {S::publish, 0.4}, {S::release}},
         {{0, 0.2f}, {0, 0.4f}},
         0.4},
        {"a value PHP confirmed before is a new value when it comes again",
         "live",
         300,
         {{S::publish, 0}, {S::drag, 0.2}, {S::publish, 0.2}, {S::drag, 0.4}, {S::publish, 0.4}, {S::publish, 0.2}},
         {{0, 0.2f}, {0, 0.4f}, {0, 0.2f}},
         0.2},
        {"a value PHP never saw from the slider is taken and reported back; a late answer after it is not",
         "live",
         300,
         {{S::publish, 0}, {S::drag, 0.2}, {S::drag, 0.4}, {S::publish, 0.9}, {S::publish, 0.4}},
         {{0, 0.2f}, {0, 0.4f}, {0, 0.9f}},
         0.9},
        {"within the tolerance is the echo, beyond it a new value",
         "live",
         300,
         {{S::publish, 0.5}, {S::publish, 0.50005}, {S::publish, 0.5002}},
         {{0, 0.5f}, {0, 0.5002f}},
         0.5002},
        {"debounce: one report a wait after the last change, none at release",
         "debounce",
         300,
         {{S::publish, 0},
          {S::drag, 0.1},
          {S::wait, 100},
          {S::drag, 0.2},
          {S::wait, 100},
          {S::drag, 0.3},
          {S::wait, 299},
          {S::wait, 1},
          {S::release}},
         {{500, 0.3f}},
         0.3},
        {"debounce: release before the wait reports once, at release",
         "debounce",
         300,
         {{S::publish, 0}, {S::drag, 0.1}, {S::wait, 50}, {S::drag, 0.6}, {S::release}, {S::wait, 1000}},
         {{50, 0.6f}},
         0.6},
        {"a debounce below 20 ms waits 20",
         "debounce",
         5,
         {{S::publish, 0}, {S::drag, 0.1}, {S::wait, 19}, {S::wait, 1}},
         {{20, 0.1f}},
         0.1},
        {"blur: nothing while dragging, one report at release",
         "blur",
         300,
         {{S::publish, 0}, {S::drag, 0.3}, {S::drag, 0.7}, {S::wait, 1000}, {S::release}, {S::release}},
         {{1000, 0.7f}},
         0.7},
        {"blur: releasing where the drag began reports nothing",
         "blur",
         300,
         {{S::publish, 0.25}, {S::drag, 0.5}, {S::drag, 0.25}, {S::release}},
         {},
         0.25},
        {"keys and the wheel report at once in blur mode",
         "blur",
         300,
         {{S::publish, 0}, {S::key, 0.1}, {S::key, 0.2}},
         {{0, 0.1f}, {0, 0.2f}},
         0.2},
        {"keys report at once in debounce mode, and only once",
         "debounce",
         300,
         {{S::publish, 0}, {S::key, 0.1}, {S::wait, 1000}},
         {{0, 0.1f}},
         0.1},
        {"'Debounce' is no mode of its own: live",
         "Debounce",
         300,
         {{S::publish, 0}, {S::drag, 0.1}, {S::drag, 0.2}},
         {{0, 0.1f}, {0, 0.2f}},
         0.2},
        {"a value near 5,000.5 is known again from its 32-bit echo",
         "live",
         300,
         {{S::publish, 0}, {S::drag, 5000.5002}, {S::publish, double(float(5000.5002))}, {S::release}},
         {{0, float(5000.5002)}},
         5000.5002},
        {"PHP's new value wins over a drag waiting for its debounce, and is reported back",
         "debounce",
         300,
         {{S::publish, 0}, {S::drag, 0.4}, {S::wait, 100}, {S::publish, 0.9}, {S::wait, 300}},
         {{400, 0.9f}},
         0.9},
        {"a widget going with a debounce waiting reports it then",
         "debounce",
         300,
         {{S::publish, 0}, {S::drag, 0.4}, {S::wait, 100}, {S::dispose}, {S::wait, 1000}},
         {{100, 0.4f}},
         0.4},
    };
    for (const SliderScript &script : scripts) {
        SCOPED_TRACE(script.name);
        // Time stands still except in wait steps, so the event times are exact. The clock and the
        // event list are declared before sync and are therefore destroyed after it.
        ManualSyncClock clock;
        std::vector<std::pair<int64_t, float>> events;
        SliderSync sync(clock, [&](uint32_t callback, float v) {
            EXPECT_EQ(callback, 7u);
            // The clock's time is recorded with the value, which tells a report at release from
            // one made when the wait ran out.
            events.emplace_back(clock.nowMs(), v);
        });
        const SliderSettings settings{parseSyncMode(script.mode), script.debounceMs, 7};
        for (const Step &step : script.steps) {
            switch (step.kind) {
            case Step::publish:
                sync.published(step.value, settings);
                break;
            case Step::drag:
                // The last argument is true while a drag is under way. With false, for keys and
                // the wheel, the change is reported at once in debounce and blur mode too, as no
                // release will follow.
                sync.userChanged(step.value, settings, true);
                break;
            case Step::key:
                sync.userChanged(step.value, settings, false);
                break;
            case Step::release:
                // Letting go flushes: a waiting change is sent right away and its timer must not
                // fire later. With nothing unsent, as at a second release, it does nothing.
                sync.flush(settings);
                break;
            case Step::wait:
                clock.advance(int64_t(step.value));
                break;
            case Step::dispose:
                // Disposing sends a waiting value immediately, so the last drag is not lost; the
                // wait that follows in the script shows the timer is gone as well.
                sync.dispose();
                break;
            }
        }
        // Exact comparison works for the floats because the expected values are narrowed from the
        // same decimals.
        EXPECT_EQ(events, script.events);
        // Shown at full precision: after the echo 5000.5 the slider still stands at the dragged
        // 5000.5002.
        EXPECT_DOUBLE_EQ(sync.shown(), script.shown);
    }
}

TEST(SliderSync, WithoutCallbackNothingIsSentButTheValueIsKept)
{
    ManualSyncClock clock;
    int sent = 0;
    SliderSync sync(clock, [&](uint32_t, float) { ++sent; });
    // The last field is the callback id, and 0 means there is none.
    const SliderSettings silent{SyncMode::live, 300, 0};
    sync.published(0.5, silent);
    sync.userChanged(0.8, silent, true);
    sync.flush(silent);
    EXPECT_EQ(sent, 0);
    // The bookkeeping moves on as if 0.8 had been sent, in wire precision, hence the detour
    // through float.
    EXPECT_DOUBLE_EQ(sync.lastSent(), double(0.8f));
    // An empty result means there is nothing to take: 0.8f equals the last value kept, so it
    // counts as an echo even though no callback ran.
    EXPECT_FALSE(sync.published(0.8f, silent).has_value());
}

TEST(ChosenValue, ActionFormScripts)
{
    // (publish | choose, value) -> shown after it, and whether the step
    // reports (a choice always does; a taken value never).
    struct Row {
        bool choose;
        std::string value, shown;
    };
    // What decides is whether a publish differs from the previous publish, not from what is shown.
    // After publish a, choose b, a repeated a is old news and b stays; after publish b, choose c,
    // an a is new and wins.
    const std::vector<std::vector<Row>> scripts = {
        // Appear on b; choose c; PHP confirms c; c again is reported again.
        {{false, "b", "b"}, {true, "c", "c"}, {false, "c", "c"}, {true, "c", "c"}},
        // PHP keeps publishing its old value: the user's choice stays.
        {{false, "a", "a"}, {true, "b", "b"}, {false, "a", "b"}},
        // A new value from PHP moves the control, and is not reported.
        {{false, "b", "b"}, {true, "c", "c"}, {false, "a", "a"}, {false, "a", "a"}},
        // An empty value clears the choice; a later value takes it.
        {{false, "", ""}, {false, "x", "x"}, {false, "", ""}},
    };
    for (std::size_t i = 0; i < scripts.size(); ++i) {
        SCOPED_TRACE("script " + std::to_string(i));
        ManualSyncClock clock;
        std::vector<std::string> sent;
        ChosenValue<std::string> value(clock, [&](uint32_t, const std::string &v) { sent.push_back(v); });
        std::size_t chosen = 0;
        for (const Row &row : scripts[i]) {
            if (row.choose) {
                // The 3 is the callback id; a nonzero one is needed for the choice to be reported.
                value.choose(row.value, 3);
                ++chosen;
            } else {
                value.published(row.value);
            }
            EXPECT_EQ(value.shown(), row.shown) << row.value;
        }
        // Choosing c twice in the first script counts as two reports, so a repeated choice must
        // not be filtered out.
        EXPECT_EQ(sent.size(), chosen) << "every choice reported, nothing taken";
    }
    // Indexes and flags take the same rule.
    ManualSyncClock clock;
    int sent = 0;
    ChosenValue<int64_t> index(clock, [&](uint32_t, const int64_t &) { ++sent; });
    index.published(2);
    EXPECT_EQ(index.shown(), 2);
    index.choose(0, 3);
    // PHP confirms the chosen 0. It becomes the last published value, which makes the 1 below a
    // new one that moves the control without a report.
    index.published(0);
    EXPECT_EQ(index.shown(), 0);
    index.published(1);
    EXPECT_EQ(index.shown(), 1);
    EXPECT_EQ(sent, 1);
    ChosenValue<bool> chip(clock, [&](uint32_t, const bool &) { ++sent; });
    chip.published(false);
    chip.choose(true, 0);  // no callback: shown, not sent
    chip.published(false); // unchanged since the last publish
    EXPECT_TRUE(chip.shown());
    // The counter is shared with the index above, so a total still at 1 shows that the chip sent
    // nothing.
    EXPECT_EQ(sent, 1);
}

TEST(SyncModes, NamesAndWaits)
{
    EXPECT_EQ(parseSyncMode("debounce"), SyncMode::debounce);
    EXPECT_EQ(parseSyncMode("blur"), SyncMode::blur);
    // Names match exactly, with case and spaces counting; whatever is not recognised falls back to
    // live.
    for (const char *live : {"live", "", "Live", "Debounce", "BLUR", " blur"}) {
        EXPECT_EQ(parseSyncMode(live), SyncMode::live) << live;
    }
    EXPECT_EQ(debounceWait(300, 20), 300);
    // The second argument is the least wait in milliseconds; zero and negative waits are raised to
    // it.
    EXPECT_EQ(debounceWait(0, 20), 20);
    EXPECT_EQ(debounceWait(-5, 20), 20);
    // The result is also capped at the largest 32-bit value: 2^50 would lose its high bits if
    // simply narrowed.
    EXPECT_EQ(debounceWait(int64_t(1) << 50, 20), INT32_MAX);
}

} // namespace
} // namespace ferro
