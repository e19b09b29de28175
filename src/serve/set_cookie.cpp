/*
 * Turns the text of a Set-Cookie header into CookieProperties, and stored cookies back into the
 * Cookie header value and the XSRF token for a request. parseSetCookieHeader splits the text at
 * semicolons and passes an Expires value on to parseCookieDate, which reads it strictly from left
 * to right. The small readers under it take a string_view by reference and cut off what they have
 * read, so the order of their calls is the accepted date format. Nothing here keeps state between
 * calls, and malformed input is dropped or reported as an empty optional instead of thrown.
 */
#include "set_cookie.h"

#include <array>
#include <cctype>
#include <ctime>

#include "url_parts.h"

namespace ferro {

namespace {

bool equalsIgnoringCase(std::string_view a, std::string_view b)
{
    if (a.size() != b.size()) {
        return false;
    }
    for (std::size_t i = 0; i < a.size(); ++i) {
        // The casts matter: std::tolower is undefined for a negative char, which bytes above 127
        // are where char is signed.
        if (std::tolower(static_cast<unsigned char>(a[i])) != std::tolower(static_cast<unsigned char>(b[i]))) {
            return false;
        }
    }
    return true;
}

// Reads 'min' to 'max' digits.
bool readNumber(std::string_view &text, std::size_t min, std::size_t max, int &out)
{
    std::size_t n = 0;
    int value = 0;
    // Stops at 'max' digits even if more follow, so the surplus is left for the next reader to
    // reject. With at most four digits asked for here, the value cannot overflow an int.
    while (n < text.size() && n < max && std::isdigit(static_cast<unsigned char>(text[n]))) {
        value = value * 10 + (text[n] - '0');
        ++n;
    }
    // On too few digits both 'text' and 'out' stay untouched.
    if (n < min) {
        return false;
    }
    text.remove_prefix(n);
    out = value;
    return true;
}

bool expect(std::string_view &text, char c)
{
    if (text.empty() || text.front() != c) {
        return false;
    }
    text.remove_prefix(1);
    return true;
}

void skipSpaces(std::string_view &text)
{
    while (!text.empty() && text.front() == ' ') {
        text.remove_prefix(1);
    }
}

// "+hh:mm", "+hhmm" or "+hh" as seconds east of UTC.
bool readOffset(std::string_view &text, int &seconds)
{
    if (text.empty() || (text.front() != '+' && text.front() != '-')) {
        return false;
    }
    int sign = text.front() == '-' ? -1 : 1;
    text.remove_prefix(1);
    int hours = 0, minutes = 0;
    // Takes two digits when it can: "+0530" gives 5 hours and 30 minutes, 19800 seconds, while
    // "+530" reads 53 and then fails for want of two minute digits.
    if (!readNumber(text, 1, 2, hours)) {
        return false;
    }
    if (!text.empty() && text.front() == ':') {
        text.remove_prefix(1);
        if (!readNumber(text, 2, 2, minutes)) {
            return false;
        }
    } else if (!text.empty()) {
        if (!readNumber(text, 2, 2, minutes)) {
            return false;
        }
    }
    if (hours > 23 || minutes > 59) {
        return false;
    }
    seconds = sign * (hours * 3600 + minutes * 60);
    return true;
}

} // namespace

// Returns seconds since the Unix epoch, or nothing unless the whole text fits. "Wed, 01-Jan-2025
// 02:00:00 +0200" is read as 02:00, less 7200 seconds, which gives 1735689600, midnight UTC.
std::optional<std::int64_t> parseCookieDate(std::string_view text)
{
    static constexpr std::array<std::string_view, 7> days{"sun", "mon", "tue", "wed", "thu", "fri", "sat"};
    static constexpr std::array<std::string_view, 7> longDays{"sunday",   "monday", "tuesday", "wednesday",
                                                              "thursday", "friday", "saturday"};
    static constexpr std::array<std::string_view, 12> months{"jan", "feb", "mar", "apr", "may", "jun",
                                                             "jul", "aug", "sep", "oct", "nov", "dec"};
    std::size_t comma = text.find(',');
    if (comma == std::string_view::npos) {
        return std::nullopt;
    }
    // The weekday must be a known short or long English name, but it is not compared with the date
    // itself.
    std::string weekday = toLower(text.substr(0, comma));
    bool known = false;
    for (std::size_t i = 0; i < days.size(); ++i) {
        known = known || weekday == days[i] || weekday == longDays[i];
    }
    if (!known) {
        return std::nullopt;
    }
    text.remove_prefix(comma + 1);
    skipSpaces(text);
    int day = 0, year = 0, hour = 0, minute = 0, second = 0;
    // PHP writes "d-M-Y" with dashes (RFC 850 style); the pattern itself
    // has spaces. Both mean the same date.
    if (!readNumber(text, 1, 2, day) || text.empty() || (text.front() != ' ' && text.front() != '-')) {
        return std::nullopt;
    }
    // The separator after the day must come again after the month, so "01-Jan 2025" is refused.
    // Runs of spaces are tolerated only in the spaced form.
    const char separator = text.front();
    text.remove_prefix(1);
    if (separator == ' ') {
        skipSpaces(text);
    }
    if (text.size() < 3) {
        return std::nullopt;
    }
    std::string month = toLower(text.substr(0, 3));
    int monthIndex = -1;
    for (std::size_t i = 0; i < months.size(); ++i) {
        if (month == months[i]) {
            monthIndex = static_cast<int>(i);
        }
    }
    text.remove_prefix(3);
    // This check also protects the monthDays lookup below from an index of -1.
    if (monthIndex < 0 || !expect(text, separator)) {
        return std::nullopt;
    }
    if (separator == ' ') {
        skipSpaces(text);
    }
    if (!readNumber(text, 4, 4, year) || !expect(text, ' ')) {
        return std::nullopt;
    }
    skipSpaces(text);
    if (!readNumber(text, 2, 2, hour) || !expect(text, ':') || !readNumber(text, 2, 2, minute) || !expect(text, ':') ||
        !readNumber(text, 2, 2, second) || !expect(text, ' ')) {
        return std::nullopt;
    }
    skipSpaces(text);
    int offset = 0;
    // The zone name runs up to a sign or, without one, to the end of the text. A bare offset
    // leaves it empty, and so does a missing zone, which readOffset then refuses.
    std::string zone = toLower(text.substr(0, text.find_first_of("+-")));
    if (zone == "gmt" || zone == "utc" || zone == "ut") {
        text.remove_prefix(zone.size());
        if (!text.empty() && !readOffset(text, offset)) {
            return std::nullopt;
        }
    } else if (zone.empty()) {
        if (!readOffset(text, offset)) {
            return std::nullopt;
        }
    } else {
        return std::nullopt;
    }
    if (!text.empty()) {
        return std::nullopt;
    }
    // February is listed with 29 days; the leap test then refuses the 29th in other years, so 2000
    // passes and 1900 does not.
    static constexpr int monthDays[12] = {31, 29, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};
    bool leap = (year % 4 == 0 && year % 100 != 0) || year % 400 == 0;
    // Checked here because timegm would quietly carry 31 April over into 1 May. Second 60 is let
    // through for leap seconds and becomes the start of the next minute.
    if (day < 1 || day > monthDays[monthIndex] || (monthIndex == 1 && day == 29 && !leap) || hour > 23 || minute > 59 ||
        second > 60) {
        return std::nullopt;
    }
    std::tm tm{};
    tm.tm_year = year - 1900;
    tm.tm_mon = monthIndex;
    tm.tm_mday = day;
    tm.tm_hour = hour;
    tm.tm_min = minute;
    tm.tm_sec = second;
    // timegm reads the fields as UTC whatever the local time zone; a zone east of UTC is ahead of
    // it, so its offset is subtracted.
    return static_cast<std::int64_t>(timegm(&tm)) - offset;
}

CookieProperties parseSetCookieHeader(std::string_view cookie, std::string_view defaultDomain)
{
    CookieProperties out;
    std::optional<std::string> domain;
    std::optional<std::string> path;
    bool first = true;
    std::size_t start = 0;
    while (start <= cookie.size()) {
        std::size_t end = cookie.find(';', start);
        std::string_view part = cookie.substr(start,
                                              end == std::string_view::npos ? std::string_view::npos : end - start);
        // One past the end finishes the loop, while a trailing semicolon leaves start equal to the
        // size and yields one empty part, which is skipped.
        start = end == std::string_view::npos ? cookie.size() + 1 : end + 1;
        if (part.empty()) {
            continue;
        }
        if (first) {
            first = false;
            // Name and value, split at the first "=" only and not trimmed.
            std::size_t eq = part.find('=');
            // "id=a=b" gives the name "id" and the value "a=b". Without a name or a value neither
            // field is set, yet the part still counts as the first, so the next one is read as an
            // attribute.
            if (eq != std::string_view::npos && eq > 0 && eq + 1 < part.size()) {
                out.name = std::string(part.substr(0, eq));
                out.value = std::string(part.substr(eq + 1));
            }
            continue;
        }
        std::string_view attribute = trimWhitespace(part);
        if (attribute.empty() || attribute == "=") {
            continue;
        }
        std::size_t eq = attribute.find('=');
        std::string_view key = attribute.substr(0, eq);
        std::string_view value = eq == std::string_view::npos ? std::string_view() : attribute.substr(eq + 1);
        // Attributes with both a key and a value; when one is repeated, the later wins. An
        // unreadable date leaves the expiry as it was, and httponly or secure counts whatever its
        // value.
        if (eq != std::string_view::npos && !key.empty() && !value.empty()) {
            std::string name = toLower(key);
            if (name == "path") {
                path = std::string(value);
            } else if (name == "domain") {
                domain = std::string(value);
            } else if (name == "expires") {
                if (auto date = parseCookieDate(value)) {
                    out.expires = *date;
                }
            } else if (name == "httponly") {
                out.httpOnly = true;
            } else if (name == "secure") {
                out.secure = true;
            }
            continue;
        }
        // One-sided forms count as flags: "Secure", "Secure=" and "=Secure" all give "Secure". An
        // empty "Path=" also lands here, matches nothing and so leaves the path alone.
        std::string_view flag = eq == std::string_view::npos ? attribute : (key.empty() ? value : key);
        if (equalsIgnoringCase(flag, "httponly")) {
            out.httpOnly = true;
        } else if (equalsIgnoringCase(flag, "secure")) {
            out.secure = true;
        }
    }
    out.domain = domain ? *domain : std::string(defaultDomain);
    out.path = path ? *path : std::string("/");
    return out;
}

std::string cookieHeaderFor(const std::vector<StoredCookie> &cookies, std::string_view domain)
{
    std::string header;
    for (const StoredCookie &c : cookies) {
        // The domain must match exactly, including case and any leading dot.
        if (c.domain != domain) {
            continue;
        }
        if (!header.empty()) {
            header += "; ";
        }
        header += c.name;
        header += '=';
        header += c.value;
    }
    return header;
}

std::string xsrfTokenFor(const std::vector<StoredCookie> &cookies, std::string_view domain)
{
    std::string token;
    for (const StoredCookie &c : cookies) {
        if (c.domain == domain && c.name == "XSRF-TOKEN") {
            // The last match wins, and a value that percentDecode rejects makes the token empty,
            // even after an earlier usable one.
            token = percentDecode(c.value).value_or(std::string());
        }
    }
    return token;
}

} // namespace ferro
