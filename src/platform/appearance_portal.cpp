/*
 * Follows the desktop portal's colour scheme without blocking. watch asks for the session bus,
 * busReady passes it to subscribe, and the first reply and later signals both end in answered,
 * which stores the number and calls the monitor back. prefersDark only looks at that stored
 * number, so it states nothing until a reply has come. The pending calls share one cancellable,
 * which the destructor cancels.
 */
#include <gio/gio.h>

#include <cstdlib>
#include <string>
#include <string_view>

#include "appearance_source.h"
#include "gobject_ref.h"

namespace ferro {

namespace {

constexpr const char *kPortalName = "org.freedesktop.portal.Desktop";
constexpr const char *kPortalPath = "/org/freedesktop/portal/desktop";
constexpr const char *kSettingsInterface = "org.freedesktop.portal.Settings";
constexpr const char *kAppearanceNamespace = "org.freedesktop.appearance";

// The portal wraps the value in one or two variants depending on the call.
std::optional<unsigned> portalValue(GVariant *value)
{
    // The extra reference lets the loop release what it holds at each level while the caller's
    // value stays the caller's to release.
    GVariant *inner = g_variant_ref(value);
    while (g_variant_is_of_type(inner, G_VARIANT_TYPE_VARIANT)) {
        // The inner value is fetched before the outer is released. A uint32 2 inside two variants
        // takes two rounds; a bare one takes none.
        GVariant *next = g_variant_get_variant(inner);
        g_variant_unref(inner);
        inner = next;
    }
    std::optional<unsigned> scheme;
    if (g_variant_is_of_type(inner, G_VARIANT_TYPE_UINT32)) {
        scheme = g_variant_get_uint32(inner);
    }
    g_variant_unref(inner);
    return scheme;
}

// Asking for the session bus without one would try to start one through
// X11; only a bus that is there is used.
bool sessionBusPresent()
{
    // An address that is set but empty counts as absent, and the socket is tried instead: with
    // XDG_RUNTIME_DIR=/run/user/1000 that is /run/user/1000/bus.
    if (const char *address = std::getenv("DBUS_SESSION_BUS_ADDRESS"); address && *address) {
        return true;
    }
    const char *runtime = std::getenv("XDG_RUNTIME_DIR");
    return runtime && g_file_test((std::string(runtime) + "/bus").c_str(), G_FILE_TEST_EXISTS);
}

class PortalAppearance final : public AppearanceSource {
public:
    PortalAppearance() : cancellable_(adoptRef(g_cancellable_new())) {}
    PortalAppearance(const PortalAppearance &) = delete;
    PortalAppearance &operator=(const PortalAppearance &) = delete;

    // Cancelling first means no pending reply reaches a source that is gone.
    ~PortalAppearance() override
    {
        g_cancellable_cancel(cancellable_.get());
        if (bus_) {
            // The subscription carries a raw pointer to this object, so it must end before the
            // object does.
            g_dbus_connection_signal_unsubscribe(bus_.get(), subscription_);
            bus_.reset();
        }
        cancellable_.reset();
    }

    std::optional<bool> prefersDark() override
    {
        // An empty optional equals neither number, so "not answered yet", 0 and unknown values all
        // fall through to none. A stored 2 gives false, which is a definite answer of light and
        // not the same as none.
        if (scheme_ == 1u || scheme_ == 2u) {
            return *scheme_ == 1u;
        }
        return std::nullopt;
    }

    void watch(std::function<void()> changed) override
    {
        // Stored before the bus is requested, so that it is in place when the first answer
        // arrives.
        changed_ = std::move(changed);
        if (!sessionBusPresent()) {
            return;
        }
        g_bus_get(G_BUS_TYPE_SESSION, cancellable_.get(), &PortalAppearance::busReady, this);
    }

private:
    static void busReady(GObject *, GAsyncResult *result, gpointer self)
    {
        // After a cancel this returns null, and self may then point to a destroyed object; it must
        // not be used before the null check.
        GDBusConnection *bus = g_bus_get_finish(result, nullptr);
        if (!bus) {
            return; // no bus after all, or the source is gone
        }
        static_cast<PortalAppearance *>(self)->subscribe(bus);
    }

    void subscribe(GDBusConnection *bus)
    {
        bus_.reset(bus);
        // Subscribing before the Read call leaves no gap in which a change could go unnoticed. The
        // namespace is matched against the signal's first argument, so settingChanged has only the
        // key left to check.
        subscription_ = g_dbus_connection_signal_subscribe(bus, kPortalName, kSettingsInterface, "SettingChanged",
                                                           kPortalPath, kAppearanceNamespace, G_DBUS_SIGNAL_FLAGS_NONE,
                                                           &PortalAppearance::settingChanged, this, nullptr);
        // The call does not launch a portal that is not running, and gives up after 2000
        // milliseconds.
        g_dbus_connection_call(bus, kPortalName, kPortalPath, kSettingsInterface, "Read",
                               g_variant_new("(ss)", kAppearanceNamespace, "color-scheme"), G_VARIANT_TYPE("(v)"),
                               G_DBUS_CALL_FLAGS_NO_AUTO_START, 2000, cancellable_.get(),
                               &PortalAppearance::readAnswered, this);
    }

    static void settingChanged(GDBusConnection *, const char *, const char *, const char *, const char *,
                               GVariant *parameters, gpointer self)
    {
        // g_variant_get requires the format to match the type, so a signal of another shape is
        // dropped first.
        if (!g_variant_is_of_type(parameters, G_VARIANT_TYPE("(ssv)"))) {
            return;
        }
        const char *ns = nullptr, *key = nullptr;
        GVariant *value = nullptr;
        // With "&s" the strings point into parameters and are not freed; "v" hands out a reference
        // that is released below.
        g_variant_get(parameters, "(&s&sv)", &ns, &key, &value);
        if (std::string_view(key) == "color-scheme") {
            static_cast<PortalAppearance *>(self)->answered(portalValue(value));
        }
        g_variant_unref(value);
    }

    static void readAnswered(GObject *source, GAsyncResult *result, gpointer self)
    {
        GVariant *reply = g_dbus_connection_call_finish(G_DBUS_CONNECTION(source), result, nullptr);
        if (!reply) {
            return; // no portal (or the source is gone): the other sources decide
        }
        GVariant *value = g_variant_get_child_value(reply, 0);
        static_cast<PortalAppearance *>(self)->answered(portalValue(value));
        g_variant_unref(value);
        g_variant_unref(reply);
    }

    void answered(std::optional<unsigned> scheme)
    {
        // The number is stored first because the callback may ask prefersDark at once. A value
        // that was not a uint32 arrives as none and clears the earlier answer.
        scheme_ = scheme;
        if (changed_) {
            changed_();
        }
    }

    GRef<GCancellable> cancellable_;
    GRef<GDBusConnection> bus_;
    guint subscription_ = 0;
    std::optional<unsigned> scheme_;
    std::function<void()> changed_;
};

} // namespace

std::unique_ptr<AppearanceSource> makePortalAppearance() { return std::make_unique<PortalAppearance>(); }

} // namespace ferro
