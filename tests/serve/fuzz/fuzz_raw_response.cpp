// Raw PHP answers: parsing, cookie lines, the redirect decision and the
// orphaned-exit path. Invariants: no header name or value passed on holds
// CR, LF or NUL; the body is exactly the bytes after the first blank line.
#include <cstdint>
#include <cstdlib>
#include <string>
#include <vector>

#include "http_response.h"
#include "request_flow.h"

using namespace ferro;

extern const std::vector<std::string> kFuzzSeeds = {
    "HTTP/1.1 200 OK\r\nContent-Type: text/html\r\n\r\nbody",
    "HTTP/1.1 302 Found\r\nLocation: php://127.0.0.1/a?b=c\r\nSet-Cookie: s=1; path=/\r\n\r\n",
    "HTTP/1.1 301 Moved\r\nlocation: /x\r\n\r\n",
    "HTTP/1.1 307 T\r\nLocation: http://127.0.0.1\r\n\r\n",
    "HTTP/1.1 303 S\r\nLocation: javascript:alert(1)\r\n\r\n",
    "no blank line at all",
    "HTTP/1.1 200 OK\r\nX: a\nInjected: b\r\n\r\n",
    std::string("HTTP/1.1 200 OK\r\nX: a\0b\r\n\r\n\0\0", 26),
    "HTTP/1.1 -5 X\r\n:\r\n::\r\nA:\r\n\r\n\r\n\r\n",
};

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t *data, std::size_t size)
{
    std::string raw(reinterpret_cast<const char *>(data), size);
    ParsedResponse parsed = parseRawResponse(raw);
    std::size_t split = raw.find("\r\n\r\n");
    if (parsed.hasBlankLine != (split != std::string::npos)) {
        std::abort();
    }
    if (parsed.body != (split == std::string::npos ? raw : raw.substr(split + 4))) {
        std::abort();
    }
    for (const auto &[name, value] : parsed.headers) {
        if (!isSafeHeaderText(name) || !isSafeHeaderText(value) || name.empty()) {
            std::abort();
        }
    }
    for (const std::string &cookie : setCookieValues(raw)) {
        if (!isSafeHeaderText(cookie)) {
            std::abort();
        }
    }
    RequestData request{"POST", "/f", "body", "q=1", {{"Content-Type", "text/plain"}}};
    NextStep step = decideNextStep(request, parsed, static_cast<int>(size % 12));
    if (auto *follow = std::get_if<FollowInternal>(&step)) {
        if (follow->next.uri.empty() || follow->redirectCount > kMaxRedirects) {
            std::abort();
        }
    }
    (void)orphanedExitPath(raw);
    (void)statusLineOf(raw);
    return 0;
}
