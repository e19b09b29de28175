/* Console lines of the app, whole even when several threads log at once.
 * The C++ side writes its lines verbatim to standard output; the C layers
 * (the embedding layer) write printf-formatted lines to standard error. */
#pragma once

#ifdef __cplusplus
#include <string_view>

namespace ferro {

// One line to standard output, flushed.
void consoleLog(std::string_view line);

} // namespace ferro

extern "C" {
#endif

/* One printf-formatted line (the line feed is added) to standard error,
 * flushed, in a single write. */
void console_log_stderr(const char *format, ...) __attribute__((format(printf, 1, 2)));

#ifdef __cplusplus
}
#endif
