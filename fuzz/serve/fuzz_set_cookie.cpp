// Set-Cookie texts and cookie dates. Invariants: a name comes only with a
// value; path and domain are always set; the request headers built from the
// parsed cookie carry no CR, LF or NUL that the cookie text did not hold.
#include <cstdint>
#include <cstdlib>
#include <string>

#include "http_response.h"
#include "set_cookie.h"

#include "fuzz_target.h"

using namespace ferro;

int LLVMFuzzerTestOneInput(const std::uint8_t *data, std::size_t size)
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
        std::vector<StoredCookie> store = {{*cookie.name, *cookie.value, cookie.domain},
                                           {"XSRF-TOKEN", text, "127.0.0.1"}};
        std::string header = cookieHeaderFor(store);
        std::string token = xsrfTokenFor(store);
        if (isSafeHeaderText(text) && !isSafeHeaderText(header)) {
            std::abort();
        }
        (void)token;
    }
    return 0;
}
