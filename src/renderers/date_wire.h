// The date picker's texts: the wire forms that cross the element protocol
// ("yyyy-MM-dd", "yyyy-MM-dd'T'HH:mm", "HH:mm"; Gregorian, ASCII digits,
// written by hand so no locale can change them), read and written in a
// time zone from GLib's database, the range a "min" and "max" give, and the
// text shown to the user in their locale (ICU). Toolkit-free.
#pragma once

#include <glib.h>

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

namespace ferro {

enum class DateMode { date, datetime, time };

// "datetime" and "time" exactly; every other text is "date".
DateMode dateModeOf(std::string_view mode);

// A time zone by IANA name; an empty name, or one the database does not
// hold, gives the local zone.
class WireZone {
public:
    explicit WireZone(std::string_view name = {});
    GTimeZone *get() const { return zone_.get(); }
    // The IANA name (what ICU is given); empty for the local zone.
    const std::string &name() const { return name_; }

private:
    std::shared_ptr<GTimeZone> zone_;
    std::string name_;
};

// A moment as microseconds since the Unix epoch.
using Moment = int64_t;

// The exact wire form of the mode, in the zone; none for anything else
// (an empty text, a wrong shape, a field out of range such as 2025-02-30).
// "time" texts fall on 2000-01-01, the same day for value and bounds. A
// wall-clock time the zone skips (a daylight-saving gap) reads as the
// moment GLib moves it to, so it writes back normalised.
std::optional<Moment> parseWireDate(std::string_view text, DateMode mode, const WireZone &zone);
std::string formatWireDate(Moment moment, DateMode mode, const WireZone &zone);

// Hours and minutes of a moment in the zone, as minutes since midnight.
int minuteOfDay(Moment moment, const WireZone &zone);

// The selectable range: both bounds when min is not after max; min alone
// when max is absent or before min; max alone; or none. In "time" mode
// only the time of day counts.
struct DateBounds {
    std::optional<Moment> lower, upper;
};
DateBounds dateBounds(std::string_view min, std::string_view max, DateMode mode, const WireZone &zone);

// The moment moved into the range (the nearest bound when outside). In
// "time" mode the day is kept and the time of day clamped.
Moment clampToBounds(Moment moment, const DateBounds &bounds, DateMode mode, const WireZone &zone);

// The text a user reads for the moment: medium date, short time, or both
// by mode, in the locale ("en-GB" or "en_GB"; empty: the process's) with
// the hour cycle "12" or "24" forced, any other text keeping the locale's.
std::string displayDate(Moment moment, DateMode mode, std::string_view locale, std::string_view hourFormat,
                        const WireZone &zone);

// Wall-clock fields of a moment in the zone.
struct WallClock {
    int year = 2000, month = 1, day = 1, hour = 0, minute = 0;
    bool operator==(const WallClock &) const = default;
};
WallClock wallClockOf(Moment moment, const WireZone &zone);
// The moment of wall-clock fields in the zone (a skipped time moves forward
// as GLib does); none for fields out of range.
std::optional<Moment> momentOf(const WallClock &fields, const WireZone &zone);

// Now, as a moment.
Moment nowMoment();

// What one build of a date picker reads from its props.
struct DatePickerSettings {
    DateMode mode = DateMode::date;
    WireZone zone;
    DateBounds bounds;
    uint32_t callback = 0;
};

// The date picker's value against PHP's text. A text taken from PHP is
// kept as the last sent one, so it is not sent back; only when the moment
// it reads as writes differently (a time the clock skips, a date outside
// the range, which is moved into it) is the written text sent, once. The
// held moment never leaves the range. Toolkit-free.
class DatePickerState {
public:
    using Send = std::function<void(uint32_t callback, const std::string &text)>;

    DatePickerState(Moment created, Send send) : held_(created), send_(std::move(send)) {}

    // A build's "value"; true when what is shown changed.
    bool published(const std::string &text, const DatePickerSettings &s);
    // The user picked 'moment' (moved into the range first).
    void picked(Moment moment, const DatePickerSettings &s);
    // The placeholder button: the held moment becomes the selection.
    void placeholderTapped(const DatePickerSettings &s);

    Moment held() const { return held_; }
    bool hasSelection() const { return hasSelection_; }
    const std::string &lastSent() const { return lastSent_; }

private:
    void adopt(const std::string &text, const DatePickerSettings &s);
    void commit(const DatePickerSettings &s);

    Moment held_;
    bool hasSelection_ = false;
    bool initialized_ = false;
    std::string lastSent_, previous_;
    Send send_;
};

} // namespace ferro
