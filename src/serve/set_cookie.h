// Cookies of the php origin. PHP's Set-Cookie texts become cookie records
// for the web view's cookie store; the stored cookies of 127.0.0.1 become
// the Cookie and X-XSRF-TOKEN headers of the next request.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace ferro {

struct CookieProperties {
    std::optional<std::string> name;  // present together with value
    std::optional<std::string> value; // as PHP wrote it (still percent-encoded)
    std::string path = "/";
    std::string domain;                  // as written, else the handler's domain
    std::optional<std::int64_t> expires; // seconds since the epoch
    bool secure = false;
    bool httpOnly = false;

    bool usable() const { return name && value; }
};

// One Set-Cookie value (no "Set-Cookie:" prefix). Never fails: text it
// cannot use is skipped; max-age and samesite are not read.
CookieProperties parseSetCookieHeader(std::string_view cookie, std::string_view defaultDomain = "127.0.0.1");

// "E, d MMM yyyy HH:mm:ss z" in English: "Wed, 21 Oct 2015 07:28:00 GMT",
// also with dashes between day, month and year as PHP writes it
// ("Wed, 21-Oct-2015 07:28:00 GMT").
// The zone is GMT, UTC or UT, optionally with +hh:mm / +hhmm, or a bare
// +hhmm. None when the text does not fit.
std::optional<std::int64_t> parseCookieDate(std::string_view text);

// A cookie as the store gives it back.
struct StoredCookie {
    std::string name;
    std::string value;
    std::string domain;
};

// "name=value; ..." of the cookies of exactly 'domain', in store order. The
// values go as stored, still percent-encoded: PHP decodes them once, so a
// "%2B" of an encrypted Laravel cookie stays a "+".
std::string cookieHeaderFor(const std::vector<StoredCookie> &cookies, std::string_view domain = "127.0.0.1");

// The XSRF-TOKEN cookie of 'domain' decoded once (the last when several), or
// the empty text; a broken escape gives the empty text.
std::string xsrfTokenFor(const std::vector<StoredCookie> &cookies, std::string_view domain = "127.0.0.1");

} // namespace ferro
