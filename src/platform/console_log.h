// Console lines of the app: one line to standard output, flushed, whole even
// when several threads log at once. The text is written verbatim.
#pragma once

#include <string_view>

namespace ferro {

void consoleLog(std::string_view line);

} // namespace ferro
