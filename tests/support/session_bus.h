// The session bus as tests of the app's program meet it. Needs GIO.
#pragma once

#include "bus_name.h"

#include <gio/gio.h>
#include <gtest/gtest.h>

#include <string>

namespace ferro::test {

// Waits (10 s at most) until no process owns the application id on the
// session bus (see bus_name.h).
inline void waitUntilNameReleased(const std::string &appId)
{
    GDBusConnection *bus = g_bus_get_sync(G_BUS_TYPE_SESSION, nullptr, nullptr);
    ASSERT_NE(bus, nullptr);
    waitUntilNameReleased(bus, appId);
    g_object_unref(bus);
}

} // namespace ferro::test
