/*
 * Carries the callback through GIO's C data pointer as a heap copy, which the completion takes
 * back into a unique_ptr, so it is freed whether or not the launch worked.
 */
#include "open_outside.h"

#include <gio/gio.h>

#include <memory>

namespace ferro {

void openOutsideApp(const std::string &url, OpenOutsideDone done)
{
    g_app_info_launch_default_for_uri_async(
        url.c_str(), nullptr, nullptr,
        [](GObject *, GAsyncResult *result, gpointer data) {
            std::unique_ptr<OpenOutsideDone> finish(static_cast<OpenOutsideDone *>(data));
            GError *error = nullptr;
            const bool opened = g_app_info_launch_default_for_uri_finish(result, &error);
            const std::string why = opened ? std::string() : error ? error->message : "unknown";
            g_clear_error(&error);
            // Calling an empty function would throw, here into GLib's C code.
            if (*finish) {
                (*finish)(opened, why);
            }
        },
        new OpenOutsideDone(std::move(done)));
}

} // namespace ferro
