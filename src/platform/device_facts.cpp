/*
 * Turns system text and files into facts about the device: version numbers, locale, memory,
 * battery and identifiers. The parsers take their text as an argument and touch no files, while
 * readBattery takes its folder, so both can run on sample data. Missing or malformed input gives a
 * fallback value and not an exception. The two identifier functions differ in their source of
 * bytes, a keyed hash or the kernel's random numbers, and share uuidText for the layout.
 */
#include "device_facts.h"

#include <glib.h>
#include <sys/random.h>

#include <algorithm>
#include <charconv>
#include <cstdio>
#include <filesystem>
#include <sstream>

#include "atomic_file.h"

namespace fs = std::filesystem;

namespace ferro::DeviceFacts {

namespace {

// The result points into the caller's text, which must outlive it. The cast is needed because
// isspace is undefined for negative char values.
std::string_view trimView(std::string_view text)
{
    while (!text.empty() && std::isspace(static_cast<unsigned char>(text.front()))) {
        text.remove_prefix(1);
    }
    while (!text.empty() && std::isspace(static_cast<unsigned char>(text.back()))) {
        text.remove_suffix(1);
    }
    return text;
}

std::string uuidText(const unsigned char bytes[16])
{
    unsigned char b[16];
    std::copy(bytes, bytes + 16, b);
    // The high half of byte 6 becomes version 4 and the top two bits of byte 8 the variant: 0xAB
    // turns into 0x4B, and 0xFF into 0xBF.
    b[6] = static_cast<unsigned char>((b[6] & 0x0f) | 0x40);
    b[8] = static_cast<unsigned char>((b[8] & 0x3f) | 0x80);
    // 32 hex digits, 4 hyphens and the closing NUL.
    char out[37];
    std::snprintf(out, sizeof out, "%02X%02X%02X%02X-%02X%02X-%02X%02X-%02X%02X-%02X%02X%02X%02X%02X%02X", b[0], b[1],
                  b[2], b[3], b[4], b[5], b[6], b[7], b[8], b[9], b[10], b[11], b[12], b[13], b[14], b[15]);
    return out;
}

} // namespace

// Packs up to three numbers into one that can be compared: "12.4.1" gives 120000 + 400 + 1 =
// 120401, and "12" gives 120000. Skipped pieces hold no place, so "12.x.3" counts as 12 and 3 and
// gives 120300. Text without a usable number gives 0.
std::int64_t versionNumber(std::string_view version)
{
    std::vector<std::int64_t> numbers;
    std::size_t pos = 0;
    while (pos <= version.size() && numbers.size() < 3) {
        std::size_t dot = version.find('.', pos);
        std::string_view piece = version.substr(pos,
                                                dot == std::string_view::npos ? std::string_view::npos : dot - pos);
        // Going one past the end stops the loop after the last piece; stopping at the end itself
        // would still allow an empty piece, as after a trailing dot.
        pos = dot == std::string_view::npos ? version.size() + 1 : dot + 1;
        if (piece.empty()) {
            continue;
        }
        std::int64_t value = 0;
        auto [end, ec] = std::from_chars(piece.data(), piece.data() + piece.size(), value);
        // A piece counts only when all of it is the number (as Int("2a") is
        // nothing); huge values would overflow the sum.
        if (ec == std::errc() && end == piece.data() + piece.size() && value >= 0 && value < 1000000) {
            numbers.push_back(value);
        }
    }
    static constexpr std::int64_t weights[3] = {10000, 100, 1};
    std::int64_t total = 0;
    for (std::size_t i = 0; i < numbers.size(); ++i) {
        total += numbers[i] * weights[i];
    }
    return total;
}

std::map<std::string, std::string> parseOsRelease(std::string_view content)
{
    std::map<std::string, std::string> out;
    std::istringstream in{std::string(content)};
    std::string line;
    while (std::getline(in, line)) {
        std::string_view l = trimView(line);
        if (l.empty() || l.front() == '#') {
            continue;
        }
        std::size_t eq = l.find('=');
        if (eq == std::string_view::npos || eq == 0) {
            continue;
        }
        std::string key(trimView(l.substr(0, eq)));
        std::string_view raw = trimView(l.substr(eq + 1));
        std::string value;
        // A quoted value ends at its matching quote and the rest of the line is dropped. The
        // backslash escapes the next character only inside double quotes, so "a\"b" yields a"b,
        // while single quotes keep backslashes as they are.
        if (!raw.empty() && (raw.front() == '"' || raw.front() == '\'')) {
            const char quote = raw.front();
            for (std::size_t i = 1; i < raw.size() && raw[i] != quote; ++i) {
                if (raw[i] == '\\' && quote == '"' && i + 1 < raw.size()) {
                    ++i;
                }
                value += raw[i];
            }
        } else {
            value = raw;
        }
        out.emplace(std::move(key), std::move(value));
    }
    return out;
}

std::string languageTag(const std::vector<std::string> &localeNames)
{
    for (const std::string &name : localeNames) {
        // Cuts the encoding and modifier: "de_DE.UTF-8" becomes "de_DE" and then "de-DE".
        // "C.UTF-8" shrinks to "C", so it is passed over and the next name is tried.
        std::string tag = name.substr(0, name.find_first_of(".@"));
        if (tag.empty() || tag == "C" || tag == "POSIX") {
            continue;
        }
        std::replace(tag.begin(), tag.end(), '_', '-');
        return tag;
    }
    return "en";
}

// Takes the second field of statm, which counts pages: "5000 1200" with 4096-byte pages gives
// 4915200. Returns -1 when the fields cannot be read or the page size is not positive.
std::int64_t residentBytes(std::string_view statm, long pageSize)
{
    std::istringstream in{std::string(statm)};
    long long size = 0, resident = 0;
    if (!(in >> size >> resident) || resident < 0 || pageSize <= 0) {
        return -1;
    }
    return static_cast<std::int64_t>(resident) * pageSize;
}

bool cpuinfoShowsHypervisor(std::string_view cpuinfo)
{
    std::istringstream in{std::string(cpuinfo)};
    std::string line;
    while (std::getline(in, line)) {
        if (!line.starts_with("flags")) {
            continue;
        }
        // Only the text after the colon is split; without a colon the substring is empty and the
        // line yields no words. Whole words are compared, so a longer flag containing the name
        // does not match.
        std::istringstream words(line.substr(line.find(':') == std::string::npos ? line.size() : line.find(':') + 1));
        std::string word;
        while (words >> word) {
            if (word == "hypervisor") {
                return true;
            }
        }
    }
    return false;
}

std::optional<std::string> readText(const std::string &path, bool trim)
{
    auto text = readTextFile(path);
    if (text && trim) {
        text = std::string(trimView(*text));
    }
    return text;
}

Battery readBattery(const std::string &powerSupplyDir)
{
    std::error_code ec;
    std::vector<fs::path> supplies;
    // The error_code forms do not throw on file system errors, so a missing folder just leaves the
    // list empty.
    for (fs::directory_iterator it(powerSupplyDir, ec), end; !ec && it != end; it.increment(ec)) {
        supplies.push_back(it->path());
    }
    // Folder order is not defined; sorting makes the choice repeatable, with BAT0 before BAT1.
    std::sort(supplies.begin(), supplies.end());
    for (const fs::path &supply : supplies) {
        // An unreadable type compares unequal and skips the supply, whereas a missing scope below
        // does not match "Device" and keeps it.
        if (readText((supply / "type").string(), true) != std::optional<std::string>("Battery")) {
            continue;
        }
        // Mice and headsets report batteries of scope "Device".
        if (readText((supply / "scope").string(), true) == std::optional<std::string>("Device")) {
            continue;
        }
        Battery battery;
        if (auto capacity = readText((supply / "capacity").string(), true)) {
            int percent = -1;
            auto [end, err] = std::from_chars(capacity->data(), capacity->data() + capacity->size(), percent);
            // The whole text must be a number from 0 to 100: "87" gives 0.87, while "87%" leaves
            // the level at its default.
            if (err == std::errc() && end == capacity->data() + capacity->size() && percent >= 0 && percent <= 100) {
                battery.level = percent / 100.0;
            }
        }
        // Any other status, such as "Full" or "Not charging", counts as not charging.
        battery.charging = readText((supply / "status").string(), true) == std::optional<std::string>("Charging");
        return battery;
    }
    return {};
}

// HMAC-SHA256 with the machine id as key and the app id as message: the same pair gives the same
// identifier each time, and another app id on the same machine gives a different one. The machine
// id itself does not appear in the result.
std::string identifierFromMachineId(std::string_view machineId, std::string_view appId)
{
    GHmac *hmac = g_hmac_new(G_CHECKSUM_SHA256, reinterpret_cast<const guchar *>(machineId.data()), machineId.size());
    // The length is passed explicitly because a string_view need not end in NUL.
    g_hmac_update(hmac, reinterpret_cast<const guchar *>(appId.data()), static_cast<gssize>(appId.size()));
    guint8 digest[32];
    // Must hold the buffer's size on entry; GLib replaces it with the digest's length.
    gsize length = sizeof digest;
    g_hmac_get_digest(hmac, digest, &length);
    g_hmac_unref(hmac);
    // uuidText uses the first 16 of the 32 bytes.
    return uuidText(digest);
}

std::string randomUUID()
{
    unsigned char bytes[16];
    std::size_t got = 0;
    while (got < sizeof bytes) {
        // getrandom may deliver fewer bytes than asked or be interrupted, so the loop goes on
        // until all 16 are filled.
        ssize_t n = getrandom(bytes + got, sizeof bytes - got, 0);
        if (n > 0) {
            got += static_cast<std::size_t>(n);
        }
    }
    return uuidText(bytes);
}

} // namespace ferro::DeviceFacts
