// Where the runtimes find the installed app, the app's data folders and the
// application key. The app shell fills it in once at start-up, before any
// runtime boots; tests point it at folders of their own.
#pragma once

#include <functional>
#include <optional>
#include <string>

namespace ferro {

struct RuntimeContext {
    std::function<std::string()> appPath;               // the installed app's folder
    std::function<std::string()> supportDir;            // Application Support
    std::function<std::string()> tempDir;               // the app's temporary folder
    std::function<std::optional<std::string>()> caPath; // the bundle's CA certificates
    std::function<std::optional<std::string>()> appKey; // read from the secret store
    std::string appId = "org.ferrovane.Notes";          // reverse-DNS prefix of queue labels

    static RuntimeContext &shared();
};

// The bootstrap and front-controller scripts of the app's PHP package.
std::string bootstrapScriptPath(const std::string &appPath);
std::string frontControllerPath(const std::string &appPath);

} // namespace ferro
