// Raw PHP answers: parsing, cookie lines, the redirect decision and the
// orphaned-exit path. Invariants: no header name or value passed on holds
// CR, LF or NUL; the body is exactly the bytes after the first blank line.
#include <cstdint>
#include <cstdlib>
#include <string>

#include "http_response.h"
#include "request_flow.h"

#include "fuzz_target.h"

using namespace ferro;

int LLVMFuzzerTestOneInput(const std::uint8_t *data, std::size_t size)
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
