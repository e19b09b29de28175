// A private scratch folder per test process.
#pragma once

#include <unistd.h>

#include <filesystem>
#include <string>

namespace ferro::test {

// "<temp>/<prefix>-<pid>", emptied.
inline std::filesystem::path freshSandbox(const std::string &prefix)
{
    std::filesystem::path dir = std::filesystem::temp_directory_path() / (prefix + "-" + std::to_string(getpid()));
    std::filesystem::remove_all(dir);
    return dir;
}

} // namespace ferro::test
