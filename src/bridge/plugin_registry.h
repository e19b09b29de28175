// Callbacks that plugins of the app ask to run when the PHP application is
// ready and when the app has finished launching. The boot sequence runs the
// two lists (ready on its boot queue after a successful persistent boot,
// launch on the main queue in both modes); nothing built in registers one.
#pragma once

#include <functional>
#include <string>
#include <vector>

namespace ferro {

class FerrovanePluginRegistry {
public:
    using Callback = std::function<void()>;

    static FerrovanePluginRegistry &shared();

    // Registration is expected before the boot runs the lists; the lists
    // are read by one thread each and have no lock.
    void registerOnAppLaunch(const std::string &name, Callback callback);
    void registerOnAppReady(const std::string &name, Callback callback);

    // Runs the entries in registration order on the calling thread; the
    // lists stay as they are. A callback that throws is logged and the next
    // one runs, so one plugin cannot abort the boot.
    void executeOnAppLaunch();
    void executeOnAppReady();

private:
    struct Entry {
        std::string name;
        Callback callback;
    };
    FerrovanePluginRegistry() = default;
    static void run(const std::vector<Entry> &entries, const char *moment);

    std::vector<Entry> onAppLaunchCallbacks_;
    std::vector<Entry> onAppReadyCallbacks_;
};

} // namespace ferro
