#include "classic_runner.h"

#include <atomic>
#include <cctype>
#include <cstdlib>
#include <cstring>
#include <mutex>
#include <optional>
#include <thread>
#include <utility>
#include <vector>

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

// Runs 'script' with the run's variables as its engine context's own: the
// process environment is never written (GLib, GTK and the GL driver read it
// on other threads meanwhile), and nothing of the run outlives it.
int runWithVariables(const std::vector<std::pair<std::string, std::optional<std::string>>> &variables, int argc,
                     char **argv, const std::string &script, const std::string *body, const char *method,
                     const char *uri)
{
    for (const auto &[name, value] : variables) {
        embed_set_context_env(name.c_str(), value ? value->c_str() : nullptr);
    }
    const int status = classic_engine_run(argc, argv, script.c_str(), body ? body->data() : nullptr,
                                          body ? body->size() : 0, method, uri);
    embed_release_env_overrides();
    return status;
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
    std::vector<std::pair<std::string, std::optional<std::string>>> variables = {
        {"REMOTE_ADDR", PhpLaunchEnvironment::kRemoteAddr},
        {"REQUEST_URI", requestUri},
        {"QUERY_STRING", request.query}, // none: absent from the run's environment
        {"REQUEST_METHOD", method},
        {"SCRIPT_FILENAME", script},
        {"PHP_SELF", "/ferro.php"},
        {"HTTP_HOST", "127.0.0.1"},
        {"ASSET_URL", PhpLaunchEnvironment::kAssetUrl},
        {"FERROVANE_RUNNING", PhpLaunchEnvironment::kRunning},
        {"APP_URL", PhpLaunchEnvironment::kAppUrl},
    };
    for (const auto &[name, value] : request.headers) {
        auto variable = headerVariable(name, value);
        if (!variable) {
            consoleLog("Failed to convert " + name + " or its value to C string.");
            continue;
        }
        variables.emplace_back(*variable, value);
    }

    int status = runWithVariables(variables, 1, argv.data(), script, &body, method.c_str(), uri.c_str());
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

    const std::string script = scriptPath("artisan.php");
    int status = runWithVariables({{"PHP_SELF", "artisan.php"}, {"APP_RUNNING_IN_CONSOLE", "true"}}, argc, argv.data(),
                                  script, nullptr, nullptr, nullptr);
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
