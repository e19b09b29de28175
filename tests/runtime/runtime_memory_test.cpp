// The persistent runtime's memory over many requests of one session, as the
// web view sends them (the session cookie sent back): once warm, requests
// hold no more heap, in our layers or in the engine's, and the session stays
// one file. A request that leaked a copy, or a cookie lost on the way to PHP
// (each page request then starts a session and a session file, and the
// engine's realpath cache keeps an entry per file), shows here.
#include <gtest/gtest.h>
#include <malloc.h>

#include <cstddef>
#include <filesystem>
#include <map>
#include <string>

#include "example_app.h"
#include "guarded_execution.h"
#include "output_capture.h"
#include "persistent_runtime.h"
#include "persistent_thread.h"

// The engine's own heap in use (Zend/zend_alloc.h; its headers do not mix
// with the C++ library's).
extern "C" size_t zend_memory_usage(bool real_usage);

namespace fs = std::filesystem;

namespace {

ferro::PersistentPHPRuntime &runtime() { return ferro::PersistentPHPRuntime::shared(); }

// Bytes glibc's allocator has handed out and not had back.
std::size_t heapInUse()
{
    const struct mallinfo2 info = mallinfo2();
    return info.uordblks + info.hblkhd;
}

// Under the sanitizers malloc is theirs (glibc's figures stand still) and
// the engine allocates through it too (USE_ZEND_ALLOC=0).
#if defined(__SANITIZE_ADDRESS__) || defined(__SANITIZE_THREAD__)
constexpr bool kGlibcHeap = false;
#else
constexpr bool kGlibcHeap = true;
#endif

struct Held {
    std::size_t heap = 0, engine = 0;
    long realpathCache = 0;
};

// Between two requests, on the PHP thread.
Held held()
{
    Held h;
    runtime().executeOnPHPThreadSync([&] {
        clear_output_buffer();
        embed_guarded_eval("echo realpath_cache_size();", "memory_test");
        const char *out = get_collected_output();
        h.realpathCache = out ? std::atol(out) : -1;
        clear_output_buffer();
        h.engine = zend_memory_usage(false);
        h.heap = heapInUse();
    });
    return h;
}

std::string dispatch(const std::string &uri, const std::map<std::string, std::string> &headers)
{
    std::string reply;
    runtime().executeOnPHPThreadSync([&] {
        reply = runtime().dispatch({"GET", uri, std::nullopt, std::nullopt, headers});
    });
    return reply;
}

int filesIn(const fs::path &dir)
{
    int n = 0;
    for ([[maybe_unused]] const auto &entry : fs::directory_iterator(dir)) {
        ++n;
    }
    return n;
}

} // namespace

TEST(PersistentRuntimeMemory, RequestsOfOneSessionHoldNoMoreMemoryOnceWarm)
{
    const fs::path root = ferro::test::freshSandbox("ferro-memory-test");
    const ferro::test::ExampleAppDirs dirs{root / "app", root / "support", root};
    std::string error;
    ASSERT_TRUE(ferro::test::unpackExampleApp(dirs, &error)) << error;
    ferro::test::pointRuntimeContextAt(dirs);
    ASSERT_TRUE(ferro::test::bootPersistentRuntime()) << persistent_php_boot_error();
    ferro::test::migrateExampleApp();
    const fs::path sessions = dirs.support / "storage/framework/sessions";

    const std::string first = dispatch("/", {});
    ASSERT_EQ(first.rfind("HTTP/1.1 200", 0), 0u) << first.substr(0, 400);
    const std::map<std::string, std::string> headers = {{"Cookie", ferro::test::cookiesSetBy(first)}};
    ASSERT_NE(headers.at("Cookie").find("_session="), std::string::npos) << headers.at("Cookie");

    const char *routes[] = {"/", "/api/notes"};
    const int warm = 200, measured = 600;
    for (int i = 0; i < warm; ++i) {
        ASSERT_EQ(dispatch(routes[i % 2], headers).rfind("HTTP/1.1 200", 0), 0u);
    }
    // Laravel sweeps old session files in about one request of fifty; its
    // first sweep loads classes of its own, so one runs here, before the
    // measure, whatever the draws of the warm-up were.
    runtime().executeOnPHPThreadSync([] {
        clear_output_buffer();
        embed_guarded_eval("app('session')->driver()->getHandler()->gc(7200);", "memory_test");
        clear_output_buffer();
    });
    const Held before = held();
    for (int i = 0; i < measured; ++i) {
        ASSERT_EQ(dispatch(routes[i % 2], headers).rfind("HTTP/1.1 200", 0), 0u);
    }
    const Held after = held();

    // Under 16 bytes a request: a leaked reply, request copy or header
    // entry would be far more.
    if (kGlibcHeap) {
        EXPECT_LE(after.heap, before.heap + measured * 16) << "heap in use " << before.heap << " -> " << after.heap;
    }
    EXPECT_LE(after.engine, before.engine + 4096) << "engine heap " << before.engine << " -> " << after.engine;
    EXPECT_EQ(after.realpathCache, before.realpathCache);
    EXPECT_EQ(filesIn(sessions), 1);

    runtime().executeOnPHPThreadSync([] { runtime().shutdown(); });
    fs::remove_all(root);
}
