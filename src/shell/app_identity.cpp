#include "app_identity.h"

#include <glib.h>

#include <algorithm>
#include <cctype>

#include "app_paths.h"
#include "browser_rules.h"
#include "bundle_meta.h"
#include "console_log.h"
#include "device_facts.h"
#include "env_values.h"

namespace ferro::AppIdentity {

namespace {

std::optional<std::string> metaString(const char *key)
{
    const std::optional<nlohmann::json> meta = readBundleMeta();
    if (!meta) {
        return std::nullopt;
    }
    const auto entry = meta->find(key);
    if (entry == meta->end() || !entry->is_string()) {
        return std::nullopt;
    }
    std::string value = entry->get<std::string>();
    // One line of text: a name or scheme shows in one-line desktop fields.
    std::replace_if(
        value.begin(), value.end(), [](char c) { return c == '\n' || c == '\r' || c == '\t'; }, ' ');
    const auto first = value.find_first_not_of(' ');
    if (first == std::string::npos) {
        return std::nullopt;
    }
    return value.substr(first, value.find_last_not_of(' ') - first + 1);
}

// The installed app's .env, read quietly (a first launch has none yet) and
// without the bundle manager: this runs in main() before the boot, and in a
// second launch too, which must not touch the running app's install.
std::optional<std::string> installedEnv()
{
    const std::string path = AppPaths::documentsDir() + "/app/.env";
    if (!g_file_test(path.c_str(), G_FILE_TEST_IS_REGULAR)) {
        return std::nullopt;
    }
    return DeviceFacts::readText(path);
}

} // namespace

std::string name()
{
    if (auto declared = metaString("name")) {
        return *declared;
    }
    if (const auto env = installedEnv()) {
        if (auto fromEnv = extractEnvValue(*env, "APP_NAME"); fromEnv && !fromEnv->empty()) {
            return *fromEnv;
        }
    }
    const std::string id = AppPaths::appId();
    return id.substr(id.rfind('.') + 1);
}

std::string linkScheme()
{
    if (auto declared = metaString("scheme")) {
        if (BrowserRules::isBareScheme(*declared) && !BrowserRules::isReservedCallbackScheme(*declared)) {
            std::string lower = *declared;
            std::transform(lower.begin(), lower.end(), lower.begin(),
                           [](unsigned char c) { return char(std::tolower(c)); });
            return lower;
        }
        consoleLog("⚠️ bundle_meta.json: scheme '" + *declared + "' is no link scheme an app may claim");
    }
    return BrowserRules::callbackSchemeFromEnv(installedEnv(), [](const std::string &) {});
}

std::optional<std::string> iconPath()
{
    if (auto svg = AppPaths::bundleResource("icon", "svg")) {
        return svg;
    }
    return AppPaths::bundleResource("icon", "png");
}

std::string desktopIcon() { return iconPath().value_or("application-x-executable"); }

void applyToProcess()
{
    g_set_prgname(AppPaths::appId().c_str());
    g_set_application_name(name().c_str());
}

} // namespace ferro::AppIdentity
