#include "ferrovane_app.h"

#include <atomic>
#include <fstream>
#include <nlohmann/json.hpp>
#include <sstream>

#include "app_paths.h"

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
}

FerrovaneApp::~FerrovaneApp()
{
    FerrovaneApp *self = this;
    sharedApp.compare_exchange_strong(self, nullptr);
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
    auto path = AppPaths::bundleResource("bundle_meta", "json");
    if (!path) {
        return "persistent";
    }
    std::ifstream in(*path, std::ios::binary);
    std::stringstream text;
    text << in.rdbuf();
    auto meta = nlohmann::json::parse(text.str(), nullptr, false);
    if (meta.is_object()) {
        auto mode = meta.find("runtime_mode");
        if (mode != meta.end() && mode->is_string()) {
            return mode->get<std::string>();
        }
    }
    return "persistent";
}

} // namespace ferro
