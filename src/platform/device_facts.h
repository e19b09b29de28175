// Facts about this machine and process, from the files Linux keeps them in
// (os-release, DMI, procfs, the power-supply class), and the app's stable
// device identifier. Readers take their file contents or folders as
// arguments, so every rule is checked against made-up machines.
#pragma once

#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace ferro::DeviceFacts {

// "18.2" -> 180200, "17.4.1" -> 170401, "18.x.1" -> 180100, "" -> 0: the
// numeric pieces between dots as a*10000 + b*100 + c.
std::int64_t versionNumber(std::string_view version);

// KEY=value lines of an os-release file, values unquoted and unescaped.
std::map<std::string, std::string> parseOsRelease(std::string_view content);

// A BCP 47 tag from locale names as GLib lists them ("en_US.UTF-8" ->
// "en-US", "sr_RS@latin" -> "sr-RS"); "C", "POSIX" or nothing give "en".
std::string languageTag(const std::vector<std::string> &localeNames);

// Resident bytes from the text of /proc/<pid>/statm; -1 when unreadable.
std::int64_t residentBytes(std::string_view statm, long pageSize);

// Whether the cpuinfo text shows the hypervisor flag.
bool cpuinfoShowsHypervisor(std::string_view cpuinfo);

struct Battery {
    double level = -1.0; // 0..1, -1 when there is no battery or no reading
    bool charging = false;
};
// The first system battery (type "Battery", not of scope "Device") in a
// power-supply folder such as /sys/class/power_supply.
Battery readBattery(const std::string &powerSupplyDir);

// The identifier of this app on this machine: HMAC-SHA256 keyed by the
// machine id over the app id, its first 16 bytes as a version-4 UUID, upper
// case. The machine id itself cannot be read back from it.
std::string identifierFromMachineId(std::string_view machineId, std::string_view appId);

// A random version-4 UUID, upper case.
std::string randomUUID();

// A file's text, none when it cannot be read; trimmed of trailing white
// space when 'trim'.
std::optional<std::string> readText(const std::string &path, bool trim = false);

} // namespace ferro::DeviceFacts
