// The real example app in a sandbox of its own, for the tests and benchmarks
// that boot it: the bundle's app.zip unpacked, the support folders and an
// empty database laid out, the runtime context pointed at them, the
// persistent runtime booted and migrated. Free of GoogleTest so that the
// benchmarks use it too; each step reports failure for the caller to assert.
// Needs FERRO_EXAMPLE_BUNDLE and a link to the runtime libraries.
#pragma once

#include <filesystem>
#include <optional>
#include <string>

#include "example_app_files.h"
#include "files.h"
#include "persistent_runtime.h"
#include "persistent_thread.h"
#include "runtime_context.h"

namespace ferro::test {

// Points the runtime context's folders at 'dirs', its CA certificates at the
// bundle's (unless 'withBundleCa' is off) and its key at kExampleAppKey.
inline void pointRuntimeContextAt(const ExampleAppDirs &dirs, bool withBundleCa = true)
{
    auto &context = ferro::RuntimeContext::shared();
    context.appPath = [app = dirs.app.string()] { return app; };
    context.supportDir = [support = dirs.support.string()] { return support; };
    context.tempDir = [temp = dirs.temp.string()] { return temp; };
    if (withBundleCa) {
        context.caPath = [] { return std::optional<std::string>(FERRO_EXAMPLE_BUNDLE "/cacert.pem"); };
    }
    context.appKey = [] { return std::optional<std::string>(kExampleAppKey); };
}

// Boots the shared persistent runtime on its PHP thread; on failure the
// reason is persistent_php_boot_error().
inline bool bootPersistentRuntime()
{
    auto &runtime = ferro::PersistentPHPRuntime::shared();
    bool booted = false;
    runtime.executeOnPHPThreadSync([&] { booted = runtime.boot(); });
    return booted;
}

// "artisan migrate --force" in the booted persistent runtime; its output.
inline std::string migrateExampleApp()
{
    auto &runtime = ferro::PersistentPHPRuntime::shared();
    std::string out;
    runtime.executeOnPHPThreadSync([&] { out = runtime.artisan("migrate --force"); });
    return out;
}

// The cookies a raw answer sets (its header names are lower-case), joined as
// a browser sends them back in its Cookie header.
inline std::string cookiesSetBy(const std::string &reply)
{
    const std::size_t head = reply.find("\r\n\r\n");
    std::string jar;
    for (std::size_t at = reply.find("set-cookie: "); at < head; at = reply.find("set-cookie: ", at + 1)) {
        const std::size_t from = at + 12, to = reply.find_first_of(";\r", from);
        jar += (jar.empty() ? "" : "; ") + reply.substr(from, to - from);
    }
    return jar;
}

} // namespace ferro::test
