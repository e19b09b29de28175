// Files for tests and benchmarks: a private scratch folder per process, and
// whole files read and written (as bytes, or as one JSON document).
#pragma once

#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <iterator>
#include <optional>
#include <string>
#include <string_view>
#include <system_error>
#include <vector>

#include <nlohmann/json.hpp>

namespace ferro::test {

// "<temp>/<prefix>-<pid>" (with "-<tag>" when given, e.g. the test's name),
// emptied (not created).
inline std::filesystem::path freshSandbox(const std::string &prefix, const std::string &tag = "")
{
    std::string name = prefix + "-" + std::to_string(getpid()) + (tag.empty() ? "" : "-" + tag);
    std::filesystem::path dir = std::filesystem::temp_directory_path() / name;
    std::filesystem::remove_all(dir);
    return dir;
}

// freshSandbox's folder, removed again when this test process ends; a
// launch forked from the process leaves it alone. Test processes that
// leave their folders behind fill the temporary folder run by run.
inline std::filesystem::path sandboxRemovedAtExit(const std::string &prefix)
{
    struct Cleanup {
        pid_t owner = getpid();
        std::vector<std::filesystem::path> folders;
        ~Cleanup()
        {
            if (getpid() != owner) {
                return;
            }
            for (const auto &folder : folders) {
                std::error_code ec;
                std::filesystem::remove_all(folder, ec);
            }
        }
    };
    static Cleanup cleanup;
    std::filesystem::path dir = freshSandbox(prefix);
    cleanup.folders.push_back(dir);
    return dir;
}

// A whole file's bytes; empty when it cannot be read.
inline std::string readFile(const std::filesystem::path &file)
{
    std::ifstream in(file, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

// Writes 'bytes' as the whole file, making its folder; false when it could not.
inline bool writeFile(const std::filesystem::path &file, std::string_view bytes)
{
    std::error_code ec;
    if (file.has_parent_path()) {
        std::filesystem::create_directories(file.parent_path(), ec);
    }
    std::ofstream out(file, std::ios::binary | std::ios::trunc);
    out.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
    return static_cast<bool>(out.flush());
}

// The file's JSON document; nothing when the file is missing or not JSON.
inline std::optional<nlohmann::json> readJsonFile(const std::filesystem::path &file)
{
    std::ifstream in(file, std::ios::binary);
    if (!in) {
        return std::nullopt;
    }
    nlohmann::json doc = nlohmann::json::parse(in, nullptr, false);
    return doc.is_discarded() ? std::nullopt : std::optional<nlohmann::json>(std::move(doc));
}

} // namespace ferro::test
