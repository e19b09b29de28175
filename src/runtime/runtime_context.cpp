/*
 * Holds the one process-wide context and builds the paths of the two PHP scripts by appending
 * fixed suffixes to the app folder.
 */
#include "runtime_context.h"

#include <filesystem>

namespace ferro {

RuntimeContext &RuntimeContext::shared()
{
    // Each provider starts with a callable default, because calling an empty std::function throws
    // std::bad_function_call.
    static RuntimeContext context = [] {
        RuntimeContext c;
        c.appPath = [] { return std::string(); };
        c.supportDir = [] { return std::string(); };
        c.tempDir = [] { return std::filesystem::temp_directory_path().string(); };
        c.caPath = [] { return std::optional<std::string>(); };
        c.appKey = [] { return std::optional<std::string>(); };
        return c;
    }();
    return context;
}

std::string bootstrapScriptPath(const std::string &appPath)
{
    return appPath + "/vendor/ferrovane/mobile/bootstrap/ios/persistent.php";
}

std::string frontControllerPath(const std::string &appPath)
{
    return appPath + "/vendor/ferrovane/mobile/bootstrap/ios/ferro.php";
}

} // namespace ferro
