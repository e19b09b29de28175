// The app object: the classic runners under the app's own names (a request
// through the front controller, an artisan command, each in a whole engine
// cycle of its own; see classic_runner.h) and the runtime mode the bundle asks
// for.
#pragma once

#include <string>
#include <vector>

#include "classic_runner.h"
#include "request_data.h"

namespace ferro {

class FerrovaneApp {
public:
    // The running app object; null until one exists. The bundle manager runs
    // its post-install artisan commands only through it.
    static FerrovaneApp *shared();

    FerrovaneApp();
    ~FerrovaneApp();
    FerrovaneApp(const FerrovaneApp &) = delete;
    FerrovaneApp &operator=(const FerrovaneApp &) = delete;

    // One request through the app's front controller; the raw HTTP response
    // text that it printed.
    static std::string laravel(const RequestData &request);

    // One artisan command ("migrate", "--force"); what it printed.
    std::string artisan(const std::vector<std::string> &additionalArgs = {});
    // The same with the exit status, for callers that must tell failure.
    static ClassicRun runArtisan(const std::vector<std::string> &additionalArgs);

    // bundle_meta.json's "runtime_mode" when it is text, else "persistent".
    // Exactly "classic" selects the classic mode.
    static std::string getRuntimeMode();
};

} // namespace ferro
