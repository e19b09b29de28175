// Loads the software GL driver (and the compiler library it carries, the
// largest of the program's libraries) on a thread of its own while main()
// registers the application, so that GTK's first renderer finds it loaded
// instead of loading it on the main thread. Nothing but the loader runs on
// that thread: no GL and no GTK call.
#pragma once

#include <thread>

namespace ferro {

class GlDriverPreload {
public:
    GlDriverPreload() = default;
    GlDriverPreload(const GlDriverPreload &) = delete;
    GlDriverPreload &operator=(const GlDriverPreload &) = delete;
    ~GlDriverPreload() { finish(); }

    // Starts the load when the GL renderer will use the software driver:
    // no GPU render node (or LIBGL_ALWAYS_SOFTWARE), GSK_RENDERER not
    // naming another renderer.
    void start();
    // Waits for the load to end (it is kept loaded for the toolkit).
    void finish();

private:
    std::thread thread_;
};

} // namespace ferro
