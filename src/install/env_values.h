// Version identities and values of a .env text, as the bundle manager reads
// them (other .env readers, such as the start path, have rules of their own).
#pragma once

#include <optional>
#include <string>
#include <string_view>

namespace ferro {

// The value of 'key': the first line, from the top, that reads exactly
// KEY=<at least one character> (no blanks before "=", no "export", a "#"
// line never matches; \n, \r\n and \r end lines). The value is trimmed of
// white space, then of every ' and " at both ends; inline comments stay.
std::optional<std::string> extractEnvValue(std::string_view content, std::string_view key);

// V + "b" + (C or "0"); exactly "DEBUG" as V gives "DEBUG".
std::string buildVersionId(const std::string &version, const std::optional<std::string> &versionCode);

// An id that reads "DEBUG" in any letter case; none is never one.
bool isDebugIdentity(const std::optional<std::string> &id);

// White space and line breaks trimmed from both ends.
std::string trimWhitespace(std::string_view text);

} // namespace ferro
