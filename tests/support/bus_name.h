// Whether a name is still owned on the session bus; for tests and the
// launch benchmarks alike (no test framework here). Needs GIO.
#pragma once

#include <gio/gio.h>

#include <chrono>
#include <string>
#include <thread>

namespace ferro::test {

// Waits (10 s at most) until no process owns the name: the bus lets a name
// go a moment after its owner ended, and a launch within that moment would
// take itself for a second instance and end. True once the name is free.
inline bool waitUntilNameReleased(GDBusConnection *bus, const std::string &name)
{
    for (int i = 0; i < 200; ++i) {
        GVariant *reply = g_dbus_connection_call_sync(
            bus, "org.freedesktop.DBus", "/org/freedesktop/DBus", "org.freedesktop.DBus", "NameHasOwner",
            g_variant_new("(s)", name.c_str()), G_VARIANT_TYPE("(b)"), G_DBUS_CALL_FLAGS_NONE, -1, nullptr, nullptr);
        gboolean owned = TRUE;
        if (reply) {
            g_variant_get(reply, "(b)", &owned);
            g_variant_unref(reply);
        }
        if (!owned) {
            return true;
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(50));
    }
    return false;
}

} // namespace ferro::test
