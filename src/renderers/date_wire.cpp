/*
 * Turns wire texts into moments and back, keeps moments inside a range, words them for display,
 * and runs the picker's state. A moment is a count of microseconds since 1970 in UTC; a WireZone
 * gives it a date and a clock time, through wallClockOf one way and momentOf the other.
 * DatePickerState moves values and picks into range with clampToBounds and leaves it to commit to
 * decide whether PHP hears of them. GLib does the calendar arithmetic and ICU the wording; where
 * ICU fails, the wire text is displayed.
 */
#include "date_wire.h"

#include <unicode/udat.h>
#include <unicode/udatpg.h>
#include <unicode/uloc.h>
#include <unicode/ustring.h>

#include <algorithm>
#include <cstdio>
#include <vector>

namespace ferro {

namespace {

constexpr int64_t kUsecPerSecond = 1000000;

struct DateTimeUnref {
    void operator()(GDateTime *dt) const { g_date_time_unref(dt); }
};
using DateTimePtr = std::unique_ptr<GDateTime, DateTimeUnref>;

DateTimePtr inZone(Moment moment, const WireZone &zone)
{
    // Floor division: a moment before 1970 still lands in its own second.
    int64_t seconds = moment / kUsecPerSecond;
    // Moment -1 divides to 0 with remainder -1, so the second becomes -1: 23:59:59 UTC on 31
    // December 1969.
    if (moment % kUsecPerSecond < 0) {
        --seconds;
    }
    DateTimePtr utc(g_date_time_new_from_unix_utc(seconds));
    if (!utc) {
        return nullptr;
    }
    return DateTimePtr(g_date_time_to_timezone(utc.get(), zone.get()));
}

// Exactly 'count' ASCII digits at 'at'.
std::optional<int> digits(std::string_view text, std::size_t at, std::size_t count)
{
    if (at + count > text.size()) {
        return std::nullopt;
    }
    int value = 0;
    for (std::size_t i = at; i < at + count; ++i) {
        if (text[i] < '0' || text[i] > '9') {
            return std::nullopt;
        }
        value = value * 10 + (text[i] - '0');
    }
    return value;
}

std::optional<WallClock> readDate(std::string_view text)
{
    if (text.size() != 10 || text[4] != '-' || text[7] != '-') {
        return std::nullopt;
    }
    auto y = digits(text, 0, 4), m = digits(text, 5, 2), d = digits(text, 8, 2);
    // The calendar check knows leap years: 2024-02-29 passes, 2023-02-29 does not.
    if (!y || !m || !d || *y < 1 || !g_date_valid_dmy(GDateDay(*d), GDateMonth(*m), GDateYear(*y))) {
        return std::nullopt;
    }
    return WallClock{*y, *m, *d, 0, 0};
}

bool readTime(std::string_view text, WallClock &into)
{
    if (text.size() != 5 || text[2] != ':') {
        return false;
    }
    auto h = digits(text, 0, 2), mi = digits(text, 3, 2);
    if (!h || !mi || *h > 23 || *mi > 59) {
        return false;
    }
    into.hour = *h;
    into.minute = *mi;
    return true;
}

std::u16string utf16(std::string_view text)
{
    // UTF-16 never needs more units than UTF-8 has bytes; the extra one leaves room for the
    // terminator. Malformed input gives an empty string, which icuFormat takes as no zone name.
    std::u16string out(text.size() + 1, u'\0');
    int32_t length = 0;
    UErrorCode status = U_ZERO_ERROR;
    u_strFromUTF8(reinterpret_cast<UChar *>(out.data()), int32_t(out.size()), &length, text.data(),
                  int32_t(text.size()), &status);
    out.resize(U_SUCCESS(status) ? std::size_t(length) : 0);
    return out;
}

std::string utf8(const UChar *text, int32_t length)
{
    // One UTF-16 unit takes at most three bytes, as the euro sign does; a surrogate pair takes
    // four for its two units.
    std::string out(std::size_t(length) * 3 + 1, '\0');
    int32_t written = 0;
    UErrorCode status = U_ZERO_ERROR;
    u_strToUTF8(out.data(), int32_t(out.size()), &written, text, length, &status);
    out.resize(U_SUCCESS(status) ? std::size_t(written) : 0);
    return out;
}

} // namespace

DateMode dateModeOf(std::string_view mode)
{
    if (mode == "datetime") {
        return DateMode::datetime;
    }
    if (mode == "time") {
        return DateMode::time;
    }
    return DateMode::date;
}

WireZone::WireZone(std::string_view name)
{
    GTimeZone *zone = nullptr;
    if (!name.empty()) {
        const std::string id(name);
        zone = g_time_zone_new_identifier(id.c_str());
        if (zone) {
            name_ = id;
        }
    }
    if (!zone) {
        zone = g_time_zone_new_local();
    }
    zone_.reset(zone, g_time_zone_unref);
}

WallClock wallClockOf(Moment moment, const WireZone &zone)
{
    DateTimePtr dt = inZone(moment, zone);
    if (!dt) {
        return {};
    }
    return WallClock{g_date_time_get_year(dt.get()), g_date_time_get_month(dt.get()),
                     g_date_time_get_day_of_month(dt.get()), g_date_time_get_hour(dt.get()),
                     g_date_time_get_minute(dt.get())};
}

std::optional<Moment> momentOf(const WallClock &f, const WireZone &zone)
{
    // GDateDay is one byte, so a day of 257 would turn into 1 on the cast and pass; the clamp
    // makes it 255, which is refused. The year stays within the four digits of the wire text.
    if (f.year < 1 || f.year > 9999 || f.hour < 0 || f.hour > 23 || f.minute < 0 || f.minute > 59 ||
        !g_date_valid_dmy(GDateDay(std::clamp(f.day, 0, 255)), GDateMonth(std::clamp(f.month, 0, 13)),
                          GDateYear(f.year))) {
        return std::nullopt;
    }
    DateTimePtr dt(g_date_time_new(zone.get(), f.year, f.month, f.day, f.hour, f.minute, 0));
    if (!dt) {
        return std::nullopt;
    }
    int64_t seconds = g_date_time_to_unix(dt.get());
    if (g_date_time_get_hour(dt.get()) != f.hour || g_date_time_get_minute(dt.get()) != f.minute) {
        // A time the clock skips: GLib gives the first moment after the
        // gap; read it with the offset before the gap instead, as clocks
        // that were not changed would show it (02:30 -> 03:30).
        DateTimePtr before(g_date_time_add_seconds(dt.get(), -1));
        DateTimePtr wall(g_date_time_new_utc(f.year, f.month, f.day, f.hour, f.minute, 0));
        if (before && wall) {
            // Paris skips 02:00 to 03:00 in spring. One second before the gap the offset is one
            // hour, so 02:30 read with it is 01:30 UTC, shown as 03:30 after the change. GLib
            // gives the offset in microseconds, hence the division.
            seconds = g_date_time_to_unix(wall.get()) - g_date_time_get_utc_offset(before.get()) / G_TIME_SPAN_SECOND;
        }
    }
    return Moment(seconds) * kUsecPerSecond;
}

std::optional<Moment> parseWireDate(std::string_view text, DateMode mode, const WireZone &zone)
{
    WallClock fields;
    switch (mode) {
    case DateMode::time:
        // A time text fills only the hour and minute and leaves the date at WallClock's default,
        // so moments of this mode are compared by minuteOfDay and not directly.
        if (!readTime(text, fields)) {
            return std::nullopt;
        }
        break;
    case DateMode::date: {
        auto d = readDate(text);
        if (!d) {
            return std::nullopt;
        }
        fields = *d;
        break;
    }
    case DateMode::datetime: {
        if (text.size() != 16 || text[10] != 'T') {
            return std::nullopt;
        }
        auto d = readDate(text.substr(0, 10));
        if (!d || !readTime(text.substr(11), *d)) {
            return std::nullopt;
        }
        fields = *d;
        break;
    }
    }
    return momentOf(fields, zone);
}

std::string formatWireDate(Moment moment, DateMode mode, const WireZone &zone)
{
    // Seconds are dropped, so two moments within one minute give the same text. commit compares
    // these texts, so such a difference is not reported.
    const WallClock f = wallClockOf(moment, zone);
    char out[32];
    switch (mode) {
    case DateMode::time:
        std::snprintf(out, sizeof out, "%02d:%02d", f.hour, f.minute);
        break;
    case DateMode::datetime:
        std::snprintf(out, sizeof out, "%04d-%02d-%02dT%02d:%02d", f.year, f.month, f.day, f.hour, f.minute);
        break;
    case DateMode::date:
        std::snprintf(out, sizeof out, "%04d-%02d-%02d", f.year, f.month, f.day);
        break;
    }
    return out;
}

int minuteOfDay(Moment moment, const WireZone &zone)
{
    const WallClock f = wallClockOf(moment, zone);
    return f.hour * 60 + f.minute;
}

DateBounds dateBounds(std::string_view min, std::string_view max, DateMode mode, const WireZone &zone)
{
    DateBounds b{parseWireDate(min, mode, zone), parseWireDate(max, mode, zone)};
    if (b.lower && b.upper) {
        const bool after = mode == DateMode::time ? minuteOfDay(*b.lower, zone) > minuteOfDay(*b.upper, zone)
                                                  : *b.lower > *b.upper;
        // A crossed range keeps the lower bound alone: 18:00 to 09:00 means from 18:00 on, not
        // across midnight. This also gives clampToBounds a lower bound that does not exceed the
        // upper.
        if (after) {
            b.upper.reset();
        }
    }
    return b;
}

Moment clampToBounds(Moment moment, const DateBounds &bounds, DateMode mode, const WireZone &zone)
{
    if (mode != DateMode::time) {
        // In date mode the bounds lie at midnight, but a picked day carries the held hours. With a
        // max of 10 May, a pick of 10 May 14:00 moves to 10 May 00:00, and its date text is the
        // same.
        if (bounds.lower && moment < *bounds.lower) {
            return *bounds.lower;
        }
        if (bounds.upper && moment > *bounds.upper) {
            return *bounds.upper;
        }
        return moment;
    }
    // Only the time of day counts: keep the held day, move hours and minutes.
    const int at = minuteOfDay(moment, zone);
    int wanted = at;
    if (bounds.lower) {
        wanted = std::max(wanted, minuteOfDay(*bounds.lower, zone));
    }
    if (bounds.upper) {
        wanted = std::min(wanted, minuteOfDay(*bounds.upper, zone));
    }
    // Returning the moment itself keeps its seconds. Rebuilding it from hour and minute would drop
    // them, and published would see a change where none was made.
    if (wanted == at) {
        return moment;
    }
    // With 08:15 held, minute 495, and a lower bound of 09:00, minute 540, the held day gets hour
    // 9 and minute 0.
    WallClock f = wallClockOf(moment, zone);
    f.hour = wanted / 60;
    f.minute = wanted % 60;
    return momentOf(f, zone).value_or(moment);
}

namespace {

// One formatter of the styles, or of the pattern when 'pattern' is not
// empty; the text of 'moment', or none when ICU fails.
std::optional<std::string> icuFormat(Moment moment, const char *localeId, const WireZone &zone, UDateFormatStyle time,
                                     UDateFormatStyle date, const std::u16string &pattern)
{
    UErrorCode status = U_ZERO_ERROR;
    const std::u16string tz = utf16(zone.name());
    const UChar *tzId = tz.empty() ? nullptr : reinterpret_cast<const UChar *>(tz.data());
    UDateFormat *fmt = pattern.empty()
                           ? udat_open(time, date, localeId, tzId, tzId ? int32_t(tz.size()) : 0, nullptr, 0, &status)
                           : udat_open(UDAT_PATTERN, UDAT_PATTERN, localeId, tzId, tzId ? int32_t(tz.size()) : 0,
                                       reinterpret_cast<const UChar *>(pattern.data()), int32_t(pattern.size()),
                                       &status);
    if (U_FAILURE(status)) {
        return std::nullopt;
    }
    UChar out[256];
    // ICU counts in milliseconds, a Moment in microseconds. A text over 256 units sets a failure
    // status, so no cut-off text is returned.
    const int32_t n = udat_format(fmt, UDate(moment / 1000), out, 256, nullptr, &status);
    udat_close(fmt);
    if (U_FAILURE(status)) {
        return std::nullopt;
    }
    return utf8(out, n);
}

// The locale's pattern for hours ("h" or "H") and minutes.
std::u16string hourPattern(const char *localeId, const char *hour)
{
    UErrorCode status = U_ZERO_ERROR;
    UDateTimePatternGenerator *gen = udatpg_open(localeId, &status);
    if (U_FAILURE(status)) {
        return {};
    }
    const std::u16string skeleton = utf16(std::string(hour) + "m");
    UChar pattern[128];
    // The skeleton names only the wanted fields; the locale adds order, separators and an AM/PM
    // mark, so "hm" becomes a pattern such as "h:mm a" in US English.
    const int32_t n = udatpg_getBestPattern(gen, reinterpret_cast<const UChar *>(skeleton.data()),
                                            int32_t(skeleton.size()), pattern, 128, &status);
    udatpg_close(gen);
    if (U_FAILURE(status)) {
        return {};
    }
    return std::u16string(reinterpret_cast<const char16_t *>(pattern), std::size_t(n));
}

} // namespace

std::string displayDate(Moment moment, DateMode mode, std::string_view locale, std::string_view hourFormat,
                        const WireZone &zone)
{
    std::string loc(locale);
    // Turns a tag such as de-DE into ICU's own form, de_DE. 'loc' must outlive localeId, which can
    // point into it.
    std::replace(loc.begin(), loc.end(), '-', '_');
    const char *localeId = loc.empty() ? uloc_getDefault() : loc.c_str();
    const bool forced = hourFormat == "12" || hourFormat == "24";
    std::optional<std::string> text;
    if (mode == DateMode::date) {
        text = icuFormat(moment, localeId, zone, UDAT_NONE, UDAT_MEDIUM, {});
    } else if (!forced) {
        text = icuFormat(moment, localeId, zone, UDAT_SHORT, mode == DateMode::time ? UDAT_NONE : UDAT_MEDIUM, {});
    } else {
        // The locale's short time with the hour cycle swapped.
        const std::u16string pattern = hourPattern(localeId, hourFormat == "12" ? "h" : "H");
        text = pattern.empty() ? std::nullopt : icuFormat(moment, localeId, zone, UDAT_NONE, UDAT_NONE, pattern);
        if (text && mode == DateMode::datetime) {
            // The pattern covers only the time, so the date is made on its own and joined; if
            // either fails, neither is used.
            const auto day = icuFormat(moment, localeId, zone, UDAT_NONE, UDAT_MEDIUM, {});
            text = day ? std::optional<std::string>(*day + ", " + *text) : std::nullopt;
        }
    }
    return text ? *text : formatWireDate(moment, mode, zone);
}

Moment nowMoment() { return Moment(g_get_real_time()); }

bool DatePickerState::published(const std::string &text, const DatePickerSettings &s)
{
    const Moment before = held_;
    const bool had = hasSelection_;
    if (!initialized_) {
        initialized_ = true;
        previous_ = text;
        adopt(text, s);
    } else if (text != previous_) {
        previous_ = text;
        // Text equal to lastSent_ is PHP confirming a report, and the held moment stays. previous_
        // is set either way, so the same text does not count as moved next time.
        if (text != lastSent_) {
            adopt(text, s);
        }
    } else if (hasSelection_) {
        // New bounds can leave the held moment outside: move it in.
        const Moment clamped = clampToBounds(held_, s.bounds, s.mode, s.zone);
        // If max moves to 10 May while 15 May is held, the held moment becomes 10 May and PHP is
        // told, although its own value did not move.
        if (clamped != held_) {
            held_ = clamped;
            commit(s);
        }
    }
    return held_ != before || hasSelection_ != had;
}

void DatePickerState::adopt(const std::string &text, const DatePickerSettings &s)
{
    // Set to the incoming text before commit, so a value taken unchanged is not sent back. If
    // clamping moved it, the texts differ: 2024-05-20 with a max of 2024-05-10 reports 2024-05-10.
    lastSent_ = text;
    const auto moment = parseWireDate(text, s.mode, s.zone);
    if (!moment) {
        hasSelection_ = false; // the held moment stays for a later placeholder tap
        return;
    }
    held_ = clampToBounds(*moment, s.bounds, s.mode, s.zone);
    hasSelection_ = true;
    commit(s);
}

void DatePickerState::picked(Moment moment, const DatePickerSettings &s)
{
    held_ = clampToBounds(moment, s.bounds, s.mode, s.zone);
    commit(s);
}

void DatePickerState::placeholderTapped(const DatePickerSettings &s)
{
    // The selection comes first because commit reports nothing without one. The held moment, not a
    // fresh reading of the clock, becomes the value.
    hasSelection_ = true;
    held_ = clampToBounds(held_, s.bounds, s.mode, s.zone);
    commit(s);
}

void DatePickerState::commit(const DatePickerSettings &s)
{
    if (!hasSelection_) {
        return;
    }
    const std::string text = formatWireDate(held_, s.mode, s.zone);
    if (text == lastSent_) {
        return;
    }
    // Stored before the send, so a publish that arrives from within send_ is already known as a
    // confirmation. It is stored without a callback too.
    lastSent_ = text;
    if (s.callback != 0) {
        send_(s.callback, text);
    }
}

} // namespace ferro
