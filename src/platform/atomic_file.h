// Whole files: reads of all of a file, and writes that never leave a
// half-written file behind (the bytes go to a new file beside the target,
// which then replaces it by rename).
#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <sys/types.h>

namespace ferro {

// All the bytes of the file at 'path' (followed if it is a link), or none
// when it cannot be opened or read; 'error' (if given) then says
// "<path>: cannot be opened" or "<path>: cannot be read".
std::optional<std::string> readTextFile(const std::string &path, std::string *error = nullptr);

// Writes all of 'bytes' to 'fd', retrying interrupted and short writes.
// Returns 0, or the errno of the failed write (EIO for a write of nothing).
int writeAll(int fd, std::string_view bytes);

// 'durable' also flushes the bytes to disk before the rename (for files that
// must survive a crash: version records, secrets). An existing target
// symlink is replaced, never followed.
bool writeFileAtomically(const std::string &path, std::string_view bytes, mode_t mode = 0644,
                         std::string *error = nullptr, bool durable = true);

} // namespace ferro
