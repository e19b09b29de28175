// A locale whose decimal sign is a comma (de_DE.UTF-8), built with localedef
// into a folder of the test's own, so tests of locale-free numbers need no
// locale installed on the machine.
#pragma once

#include <clocale>
#include <cstdlib>
#include <filesystem>
#include <string>

namespace ferro::test {

// Builds the locale under 'dir', points LOCPATH there and sets 'category' to
// it; true when numbers then print with a comma.
inline bool useDecimalCommaLocale(const std::filesystem::path &dir, int category = LC_NUMERIC)
{
    std::filesystem::create_directories(dir);
    const std::string cmd = "localedef -i de_DE -f UTF-8 " + (dir / "de_DE.UTF-8").string() + " >/dev/null 2>&1";
    if (std::system(cmd.c_str()) != 0 && !std::filesystem::exists(dir / "de_DE.UTF-8")) {
        return false;
    }
    setenv("LOCPATH", dir.c_str(), 1);
    return std::setlocale(category, "de_DE.UTF-8") && std::string(localeconv()->decimal_point) == ",";
}

} // namespace ferro::test
