#include "ferrovane_app.h"

#include <atomic>
#include <filesystem>
#include <regex>

#include "app_paths.h"
#include "atomic_file.h"
#include "app_update_manager.h"
#include "bundle_meta.h"
#include "php_environment.h"
#include "runtime_context.h"
#include "debug_logger.h"

namespace ferro {

namespace {

std::atomic<FerrovaneApp *> sharedApp{nullptr};

} // namespace

FerrovaneApp *FerrovaneApp::shared()
{
    return sharedApp.load();
}

FerrovaneApp::FerrovaneApp()
{
    sharedApp.store(this);
    AppUpdateManager::setArtisanRunner(&FerrovaneApp::runArtisan);
}

FerrovaneApp::~FerrovaneApp()
{
    FerrovaneApp *self = this;
    if (sharedApp.compare_exchange_strong(self, nullptr)) {
        AppUpdateManager::setArtisanRunner(nullptr);
    }
}

std::string FerrovaneApp::laravel(const RequestData &request)
{
    return ClassicRunner::request(request).output;
}

std::string FerrovaneApp::artisan(const std::vector<std::string> &additionalArgs)
{
    return ClassicRunner::artisan(additionalArgs).output;
}

ClassicRun FerrovaneApp::runArtisan(const std::vector<std::string> &additionalArgs)
{
    return ClassicRunner::artisan(additionalArgs);
}

std::string FerrovaneApp::getRuntimeMode()
{
    if (auto meta = readBundleMeta()) {
        auto mode = meta->find("runtime_mode");
        if (mode != meta->end() && mode->is_string()) {
            return mode->get<std::string>();
        }
    }
    return "persistent";
}

std::string FerrovaneApp::getStartURL()
{
    const std::string envPath = AppUpdateManager::shared().getAppPath() + "/.env";
    std::error_code ec;
    if (!std::filesystem::exists(envPath, ec)) {
        DebugLogger::shared().log("⚙️ No .env file found, using default start URL");
        return "/";
    }
    const auto content = readTextFile(envPath);
    return startURLFromEnvText(content ? &*content : nullptr);
}

std::string FerrovaneApp::startURLFromEnvText(const std::string *envText)
{
    auto fallback = [] {
        DebugLogger::shared().log("⚙️ No FERROVANE_START_URL found, using default: /");
        return std::string("/");
    };
    if (!envText) {
        return fallback();
    }
    // \s crosses line breaks on purpose: an empty value takes the next line.
    static const std::regex key(R"(FERROVANE_START_URL\s*=\s*([^\r\n]+))");
    std::smatch match;
    if (!std::regex_search(*envText, match, key)) {
        return fallback();
    }
    std::string value = match[1].str();
    auto trim = [&value](const char *set) {
        const auto first = value.find_first_not_of(set);
        if (first == std::string::npos) {
            value.clear();
            return;
        }
        value = value.substr(first, value.find_last_not_of(set) - first + 1);
    };
    trim(" \t");
    trim("\"'");
    if (value.empty()) {
        return fallback();
    }
    if (value.front() != '/') {
        value.insert(value.begin(), '/');
    }
    DebugLogger::shared().log("⚙️ Found start URL in .env: " + value);
    return value;
}

void FerrovaneApp::fillRuntimeContext()
{
    RuntimeContext &context = RuntimeContext::shared();
    context.appPath = [] { return AppUpdateManager::shared().getAppPath(); };
    PhpEnvironment::fillLaunchContext(context);
}

} // namespace ferro
