// The session bus as tests of the app's program meet it. Needs GIO.
#pragma once

#include <gio/gio.h>
#include <gtest/gtest.h>

#include <chrono>
#include <string>
#include <thread>

namespace ferro::test {

// Waits (10 s at most) until no process owns the application id on the
// session bus: the bus lets a name go a moment after its owner ended, and a
// launch within that moment would take itself for a second instance and
// end.
inline void waitUntilNameReleased(const std::string &appId)
{
    GDBusConnection *bus = g_bus_get_sync(G_BUS_TYPE_SESSION, nullptr, nullptr);
    ASSERT_NE(bus, nullptr);
    for (int i = 0; i < 200; ++i) {
        GVariant *reply = g_dbus_connection_call_sync(
            bus, "org.freedesktop.DBus", "/org/freedesktop/DBus", "org.freedesktop.DBus", "NameHasOwner",
            g_variant_new("(s)", appId.c_str()), G_VARIANT_TYPE("(b)"), G_DBUS_CALL_FLAGS_NONE, -1, nullptr, nullptr);
        gboolean owned = TRUE;
        if (reply) {
            g_variant_get(reply, "(b)", &owned);
            g_variant_unref(reply);
        }
        if (!owned) {
            break;
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(50));
    }
    g_object_unref(bus);
}

} // namespace ferro::test
