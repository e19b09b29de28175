// A URL as log lines may show it: without user info, query and fragment
// (a link may carry a sign-in code or a token there).
#pragma once

#include <string>
#include <string_view>

namespace ferro {

// "ferro://auth/callback?code=abc" -> "ferro://auth/callback?<redacted>";
// "https://user:pw@host/p#frag" -> "https://host/p#<redacted>".
std::string redactedURLForLog(std::string_view url);

} // namespace ferro
