// Set-Cookie texts and cookie dates. Invariants: a name comes only with a
// value; path and domain are always set; the request headers built from the
// parsed cookie carry no CR, LF or NUL that the cookie text did not hold.
#include <cstdint>
#include <cstdlib>
#include <string>
#include <vector>

#include "http_response.h"
#include "set_cookie.h"

using namespace ferro;

extern const std::vector<std::string> kFuzzSeeds = {
    "laravel_session=eyJ%2B%3D;expires=Wed, 21 Oct 2015 07:28:00 GMT;Max-Age=7200;path=/;httponly;samesite=lax",
    "XSRF-TOKEN=abc%3D%3D; expires=Sat, 26-Dec-2026 12:40:55 GMT; path=/",
    "a=b;domain=.x.org;secure;=;;",
    "n=;expires=Thu, 01 Jan 1970 00:00:00 +0100",
    "=v;SECURE=1;HttpOnly",
    "z=1;expires=Tue, 29 Feb 2000 23:59:60 UTC+14:00",
};

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t *data, std::size_t size)
{
    std::string text(reinterpret_cast<const char *>(data), size);
    CookieProperties cookie = parseSetCookieHeader(text);
    if (cookie.name.has_value() != cookie.value.has_value() || cookie.path.empty() || cookie.domain.empty()) {
        std::abort();
    }
    if (cookie.usable() && (cookie.name->empty() || cookie.value->empty())) {
        std::abort();
    }
    (void)parseCookieDate(text);
    if (cookie.usable()) {
        std::vector<StoredCookie> store = {{*cookie.name, *cookie.value, cookie.domain}, {"XSRF-TOKEN", text, "127.0.0.1"}};
        std::string header = cookieHeaderFor(store);
        std::string token = xsrfTokenFor(store);
        if (isSafeHeaderText(text) && !isSafeHeaderText(header)) {
            std::abort();
        }
        (void)token;
    }
    return 0;
}
