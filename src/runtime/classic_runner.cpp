#include "classic_runner.h"

#include <atomic>
#include <cctype>
#include <cstdlib>
#include <cstring>
#include <mutex>
#include <optional>
#include <thread>

#include "classic_engine.h"
#include "console_log.h"
#include "embed_layer.h"
#include "php_launch_environment.h"
#include "runtime_context.h"

namespace ferro {

namespace {

// The collector. Only the run's own thread appends, so 'output' has one
// writer at a time; other threads only read the two atomics. runMutex keeps
// runs (and readers of the result) apart.
std::mutex runMutex;
std::string output;
std::atomic<bool> runInProgress{false};
std::atomic<std::thread::id> runThread{};

// The engine also copies every chunk into the writing thread's own buffer,
// which a classic run never reads: it is emptied around each run so that it
// does not grow with every run of a long-lived thread.
void beginCollecting()
{
    clear_output_buffer();
    output.clear();
    runThread.store(std::this_thread::get_id(), std::memory_order_relaxed);
    runInProgress.store(true, std::memory_order_release);
    override_embed_module_output(pipe_php_output);
}

std::string endCollecting()
{
    runInProgress.store(false, std::memory_order_release);
    clear_output_buffer();
    return output;
}

std::optional<std::string> currentEnv(const char *name)
{
    const char *value = std::getenv(name);
    return value ? std::optional<std::string>(value) : std::nullopt;
}

void restoreEnv(const char *name, const std::optional<std::string> &value)
{
    if (value) {
        embed_setenv(name, value->c_str());
    } else {
        embed_unsetenv(name);
    }
}

std::vector<char *> argvOf(const std::vector<std::string> &args)
{
    std::vector<char *> argv;
    argv.push_back(::strdup("php"));
    for (const std::string &arg : args) {
        argv.push_back(::strdup(arg.c_str()));
    }
    argv.push_back(nullptr);
    return argv;
}

void freeArgv(std::vector<char *> &argv)
{
    for (char *arg : argv) {
        std::free(arg);
    }
    argv.clear();
}

std::string scriptPath(const char *name)
{
    return RuntimeContext::shared().appPath() + "/vendor/ferrovane/mobile/bootstrap/ios/" + name;
}

// A header becomes HTTP_<NAME>: "-" to "_", upper case. Texts that cannot be
// environment strings (NUL inside, "=" in the name) are refused.
std::optional<std::string> headerVariable(const std::string &name, const std::string &value)
{
    if (name.empty() || name.find('\0') != std::string::npos || name.find('=') != std::string::npos ||
        value.find('\0') != std::string::npos) {
        return std::nullopt;
    }
    std::string variable = "HTTP_";
    for (char c : name) {
        variable += c == '-' ? '_' : static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
    }
    return variable;
}

} // namespace

ClassicRun ClassicRunner::request(const RequestData &request)
{
    std::lock_guard<std::mutex> lock(runMutex);
    const std::string body = request.data.value_or("");
    const std::string method = request.method;
    const std::string uri = request.uri;

    beginCollecting();
    std::vector<char *> argv = argvOf({});
    const std::string script = scriptPath("ferro.php");
    consoleLog("\n=== FORWARDING REQUEST TO LARAVEL ===\n");

    const std::string requestUri = request.query ? uri + "?" + *request.query : uri;
    embed_setenv("REMOTE_ADDR", PhpLaunchEnvironment::kRemoteAddr);
    embed_setenv("REQUEST_URI", requestUri.c_str());
    if (request.query) {
        embed_setenv("QUERY_STRING", request.query->c_str());
    } else {
        embed_unsetenv("QUERY_STRING");
    }
    embed_setenv("REQUEST_METHOD", method.c_str());
    embed_setenv("SCRIPT_FILENAME", script.c_str());
    embed_setenv("PHP_SELF", "/ferro.php");
    embed_setenv("HTTP_HOST", "127.0.0.1");
    embed_setenv("ASSET_URL", PhpLaunchEnvironment::kAssetUrl);
    embed_setenv("FERROVANE_RUNNING", PhpLaunchEnvironment::kRunning);
    embed_setenv("APP_URL", PhpLaunchEnvironment::kAppUrl);

    std::vector<std::string> headerVariables;
    for (const auto &[name, value] : request.headers) {
        auto variable = headerVariable(name, value);
        if (!variable) {
            consoleLog("Failed to convert " + name + " or its value to C string.");
            continue;
        }
        embed_setenv(variable->c_str(), value.c_str());
        headerVariables.push_back(*variable);
    }

    int status = classic_engine_run(1, argv.data(), script.c_str(), body.data(), body.size(), method.c_str(),
                                    uri.c_str());
    for (const std::string &variable : headerVariables) {
        embed_unsetenv(variable.c_str());
    }
    freeArgv(argv);
    consoleLog("\n=== LARAVEL FINISHED ===\n");
    return ClassicRun{endCollecting(), status};
}

ClassicRun ClassicRunner::artisan(const std::vector<std::string> &args)
{
    std::string joined;
    for (const std::string &arg : args) {
        joined += arg;
    }
    consoleLog("Running `php artisan " + joined + "`...");

    std::lock_guard<std::mutex> lock(runMutex);
    beginCollecting();
    std::vector<char *> argv = argvOf(args);
    const int argc = static_cast<int>(argv.size()) - 1;

    const auto previousSelf = currentEnv("PHP_SELF");
    const auto previousConsole = currentEnv("APP_RUNNING_IN_CONSOLE");
    embed_setenv("PHP_SELF", "artisan.php");
    embed_setenv("APP_RUNNING_IN_CONSOLE", "true");
    const std::string script = scriptPath("artisan.php");

    int status = classic_engine_run(argc, argv.data(), script.c_str(), nullptr, 0, nullptr, nullptr);

    restoreEnv("PHP_SELF", previousSelf);
    restoreEnv("APP_RUNNING_IN_CONSOLE", previousConsole);
    freeArgv(argv);
    return ClassicRun{endCollecting(), status};
}

std::string ClassicRunner::collectedOutput()
{
    std::lock_guard<std::mutex> lock(runMutex);
    return output;
}

void ClassicRunner::clearCollectedOutput()
{
    std::lock_guard<std::mutex> lock(runMutex);
    output.clear();
}

} // namespace ferro

extern "C" void pipe_php_output(const char *chunk, size_t length)
{
    using namespace ferro;
    if (!chunk || !runInProgress.load(std::memory_order_acquire) ||
        runThread.load(std::memory_order_relaxed) != std::this_thread::get_id()) {
        return;
    }
    output.append(chunk, length);
}
