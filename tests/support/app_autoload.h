// Writes an unpacked app's autoloader again with Composer, as packing the
// app does (scripts/dump-autoload.sh under the project's PHP), for tests
// that add classes to an app after unpacking it: the class map is
// authoritative, so a class added afterwards is not found otherwise.
// Needs FERRO_SOURCE_DIR and FERRO_PHP_CLI.
#pragma once

#include <cstdio>
#include <filesystem>
#include <string>

namespace ferro::test {

inline bool dumpAppAutoload(const std::filesystem::path &app, std::string *error)
{
    const std::string command = "PHP='" FERRO_PHP_CLI "' bash '" FERRO_SOURCE_DIR "/scripts/dump-autoload.sh' '" +
                                app.string() + "' 2>&1";
    FILE *pipe = ::popen(command.c_str(), "r");
    if (!pipe) {
        *error = "cannot run " + command;
        return false;
    }
    std::string output;
    char buffer[4096];
    for (std::size_t n; (n = std::fread(buffer, 1, sizeof buffer, pipe)) > 0;) {
        output.append(buffer, n);
    }
    if (::pclose(pipe) != 0) {
        *error = output;
        return false;
    }
    return true;
}

} // namespace ferro::test
