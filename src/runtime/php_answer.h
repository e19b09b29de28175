// The runtimes' own answers where PHP gave none.
#pragma once

#include <string>

namespace ferro {

// The embedding layer's canned 500 (plain text, 'reason' as its body).
std::string cannedAnswer500(const char *reason);

} // namespace ferro
