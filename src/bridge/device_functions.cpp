/*
 * Answers PHP's device calls with values read from GLib, WebKitGTK and the system's own files.
 * Each function logs its call and returns a small JSON object; GetInfo and GetBatteryInfo first
 * turn their facts into text with infoText, so PHP finds a JSON string under "info" and has to
 * decode it a second time. GetId goes through deviceIdentifier, whose fallback file is the only
 * state kept between calls and is read and written under a mutex.
 */
#include "device_functions.h"

#include <glib.h>
#include <unistd.h>
#include <webkit/webkit.h>

#include <cmath>
#include <mutex>

#include "app_paths.h"
#include "atomic_file.h"
#include "console_log.h"
#include "device_facts.h"

using json = nlohmann::json;

namespace ferro::DeviceFunctions {

namespace {

// A DMI entry that cannot be read and one that is empty both give the fallback.
std::string dmi(const char *name, const char *fallback)
{
    auto value = DeviceFacts::readText(std::string("/sys/class/dmi/id/") + name, true);
    return value && !value->empty() ? *value : fallback;
}

std::string hostName() { return g_get_host_name(); }

std::vector<std::string> localeNames()
{
    std::vector<std::string> names;
    // GLib owns this list and ends it with a null pointer, so the names are copied and nothing is
    // freed.
    for (const gchar *const *n = g_get_language_names(); n && *n; ++n) {
        names.emplace_back(*n);
    }
    return names;
}

// The info value: the JSON text, or an object with the reason it could not
// be written.
std::string infoText(const json &facts, const char *errorPrefix)
{
    std::string why;
    if (auto text = compactJSON(facts, &why)) {
        return *text;
    }
    consoleLog(errorPrefix + why);
    // The reason may itself contain bytes that are not UTF-8; the replace handler writes a
    // substitute character for them where a plain dump would throw.
    return json{{"error", why}}.dump(-1, ' ', false, json::error_handler_t::replace);
}

} // namespace

json Vibrate::execute(const json &)
{
    consoleLog("Device.Vibrate called");
    // No vibration motor on this machine: nothing to play.
    consoleLog("Vibration triggered");
    return {{"success", true}};
}

json ToggleFlashlight::execute(const json &)
{
    consoleLog("Device.ToggleFlashlight called");
    // No torch here, so the flag never changes.
    consoleLog("Flashlight not available on this device");
    return {{"success", false}, {"error", "Flashlight not available"}};
}

std::string deviceIdentifier()
{
    // The first file with text wins. This path writes nothing, as the same machine id and app id
    // are read again on the next call.
    for (const char *path : {"/etc/machine-id", "/var/lib/dbus/machine-id"}) {
        if (auto id = DeviceFacts::readText(path, true); id && !id->empty()) {
            return DeviceFacts::identifierFromMachineId(*id, AppPaths::appId());
        }
    }
    // No machine id: one random id, made once and kept.
    static std::mutex lock;
    // Two PHP threads asking for the first time together would each make an id and one would
    // overwrite the other; with the lock the second finds the file the first wrote.
    std::lock_guard<std::mutex> guard(lock);
    const std::string file = AppPaths::supportDir() + "/device_id";
    // A UUID in text form has 36 characters, 32 hex digits and 4 hyphens. A file of another length
    // counts as absent and is replaced.
    if (auto kept = DeviceFacts::readText(file, true); kept && kept->size() == 36) {
        return *kept;
    }
    std::string id = DeviceFacts::randomUUID();
    // The result is not looked at: a folder that could not be made shows up as a failed write just
    // below.
    g_mkdir_with_parents(AppPaths::supportDir().c_str(), 0700);
    std::string error;
    if (!writeFileAtomically(file, id + "\n", 0600, &error)) {
        consoleLog("Device.GetId: could not keep the device id: " + error);
    }
    // The id is returned even if the write failed. Nothing holds it in memory, so the next call
    // then makes a new one.
    return id;
}

json GetId::execute(const json &)
{
    consoleLog("Device.GetId called");
    std::string id = deviceIdentifier();
    consoleLog("Device ID retrieved: " + id);
    return {{"id", id}};
}

json GetInfo::execute(const json &)
{
    consoleLog("Device.GetInfo called");
    // The /etc file wins over the /usr/lib one, though both are read, since value_or evaluates its
    // argument first.
    std::map<std::string, std::string> os = DeviceFacts::parseOsRelease(
        DeviceFacts::readText("/etc/os-release").value_or(DeviceFacts::readText("/usr/lib/os-release").value_or("")));
    const std::string osName = os.count("NAME") ? os["NAME"] : "Linux";
    const std::string osVersion = os.count("VERSION_ID") ? os["VERSION_ID"] : "";
    // statm counts in pages, so the page size is needed to get bytes.
    const std::int64_t memory = DeviceFacts::residentBytes(DeviceFacts::readText("/proc/self/statm").value_or(""),
                                                           sysconf(_SC_PAGESIZE));
    const std::string webkitVersion = std::to_string(webkit_get_major_version()) + "." +
                                      std::to_string(webkit_get_minor_version()) + "." +
                                      std::to_string(webkit_get_micro_version());
    json facts = {
        {"name", hostName()},
        {"model", dmi("product_name", "PC")},
        // PHP code of apps branches on this key: it keeps its one value.
        {"platform", "ios"},
        {"operatingSystem", osName},
        {"osVersion", osVersion},
        {"iOSVersion", DeviceFacts::versionNumber(osVersion)},
        {"manufacturer", dmi("sys_vendor", "unknown")},
        {"language", DeviceFacts::languageTag(localeNames())},
        {"isVirtual", DeviceFacts::cpuinfoShowsHypervisor(DeviceFacts::readText("/proc/cpuinfo").value_or(""))},
        {"memUsed", memory},
        {"webViewVersion", webkitVersion},
    };
    consoleLog("Device info collected");
    return {{"info", infoText(facts, "Error serializing device info: ")}};
}

json GetBatteryInfo::execute(const json &)
{
    consoleLog("Device.GetBatteryInfo called");
    DeviceFacts::Battery battery = DeviceFacts::readBattery("/sys/class/power_supply");
    consoleLog("Battery info retrieved: " + std::to_string(static_cast<int>(battery.level * 100)) +
               "%, charging: " + (battery.charging ? "true" : "false"));
    // Two decimals, as a reading of whole percents has.
    const double level = battery.level < 0 ? -1.0 : std::round(battery.level * 100.0) / 100.0;
    // A level of 0.875 becomes 88 hundredths and is sent as 0.88, as std::round takes halves away
    // from zero; a negative level is sent as exactly -1.
    json facts = {{"batteryLevel", level}, {"isCharging", battery.charging}};
    return {{"info", infoText(facts, "Error serializing battery info: ")}};
}

} // namespace ferro::DeviceFunctions
