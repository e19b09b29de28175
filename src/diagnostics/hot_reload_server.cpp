/*
 * Listens on a TCP port and turns each accepted connection into a reload notification. A thread of
 * its own runs a GLib main loop; start() and stop() merely queue work there, so the listener and
 * the retry count are touched on that thread alone and need no lock. A failed bind is tried again
 * through a timer on the same loop. The destructor closes the listener on that thread before it
 * ends the loop.
 */
#include "hot_reload_server.h"

#include <netinet/in.h>
#include <sys/socket.h>

#include <cstdlib>
#include <future>
#include <vector>

#include "console_log.h"
#include "gobject_ref.h"
#include "main_queue.h"
#include "notification_center.h"

namespace ferro {

namespace {

// Boxes a std::function so it can travel as a source's gpointer.
struct Work {
    std::function<void()> fn;
};

gboolean runWork(gpointer data)
{
    static_cast<Work *>(data)->fn();
    return G_SOURCE_REMOVE;
}

// GLib calls this when the source is destroyed, whether or not its work ever ran.
void freeWork(gpointer data) { delete static_cast<Work *>(data); }

void attach(GMainContext *context, GSource *source, std::function<void()> work)
{
    g_source_set_callback(source, runWork, new Work{std::move(work)}, freeWork);
    g_source_attach(source, context);
    // The context holds its own reference since the attach; dropping ours leaves it the sole
    // owner.
    g_source_unref(source);
}

// Takes the error over and frees it, so the caller must not use its pointer afterwards. Null is
// allowed and gives "unknown error".
std::string errorText(GError *error)
{
    std::string text = error && error->message ? error->message : "unknown error";
    g_clear_error(&error);
    return text;
}

} // namespace

bool HotReloadServer::wantedForLaunch(bool debugBundle)
{
    if (debugBundle) {
        return true;
    }
    const char *value = std::getenv("FERROVANE_HOT_RELOAD");
    // Just the exact text "1" turns it on; "true" or "01" does not.
    return value && std::string_view(value) == "1";
}

bool HotReloadServer::allInterfacesFromEnvironment()
{
    const char *value = std::getenv("FERROVANE_HOT_RELOAD_ALL_INTERFACES");
    return value && std::string_view(value) == "1";
}

HotReloadServer &HotReloadServer::shared()
{
    static HotReloadServer *server = new HotReloadServer(); // lives as long as the process
    return *server;
}

HotReloadServer::HotReloadServer(Options options) : options_(std::move(options))
{
    if (!options_.log) {
        options_.log = [](std::string_view line) { consoleLog(line); };
    }
    if (!options_.postNotification) {
        options_.postNotification = [] {
            MainQueue::async([] { NotificationCenter::defaultCenter().post(reloadWebViewNotification); });
        };
    }
    if (!options_.scheduleRetry) {
        // context_ does not exist yet at this point; the lambda reads it when a retry is due.
        // Attaching there keeps the retry on the server thread.
        options_.scheduleRetry = [this](std::chrono::milliseconds delay, std::function<void()> retry) {
            attach(context_, g_timeout_source_new(guint(delay.count())), std::move(retry));
        };
    }
    context_ = g_main_context_new();
    loop_ = g_main_loop_new(context_, FALSE);
    std::promise<void> running;
    std::future<void> ready = running.get_future();
    thread_ = std::thread([this, &running] {
        pthread_setname_np(pthread_self(), "HotReloadServer");
        // GIO delivers to the thread's default context, so accepts and the "incoming" signal run
        // on this loop and not on the main one.
        g_main_context_push_thread_default(context_);
        running.set_value();
        g_main_loop_run(loop_);
        g_main_context_pop_thread_default(context_);
    });
    // The thread's lambda refers to the local promise, so the constructor has to stay until it has
    // been set.
    ready.wait();
}

// Must run on another thread than the server's: waiting here for work queued to the own loop would
// never end.
HotReloadServer::~HotReloadServer()
{
    std::promise<void> closed;
    std::future<void> done = closed.get_future();
    runOnServerThread([this, &closed] {
        closeListener();
        closed.set_value();
    });
    // The loop may be quit only after the close has run, or the queued work could be left undone.
    done.wait();
    g_main_loop_quit(loop_);
    thread_.join();
    // Sources still pending (a retry) are freed with the context.
    g_main_loop_unref(loop_);
    g_main_context_unref(context_);
}

void HotReloadServer::runOnServerThread(std::function<void()> work)
{
    GSource *source = g_idle_source_new();
    // Idle sources default to a lower priority and could be held back by socket events. At equal
    // priority, start() followed by stop() runs in that order.
    g_source_set_priority(source, G_PRIORITY_DEFAULT);
    attach(context_, source, std::move(work));
}

void HotReloadServer::start()
{
    runOnServerThread([this] { startOnThread(); });
}

void HotReloadServer::stop()
{
    runOnServerThread([this] { stopOnThread(); });
}

void HotReloadServer::logLine(const std::string &line) { options_.log(line); }

void HotReloadServer::startOnThread()
{
    // A repeated start, or a retry that fires when the port is already held, changes nothing.
    if (listener_) {
        return;
    }
    // Loopback only unless opted in: IPv4 must bind, IPv6 may be missing.
    struct Address {
        GSocketFamily family;
        const char *host;
        bool required;
    };
    const std::vector<Address> addresses =
        options_.allInterfaces
            ? std::vector<Address>{{G_SOCKET_FAMILY_IPV4, "0.0.0.0", true}, {G_SOCKET_FAMILY_IPV6, "::", false}}
            : std::vector<Address>{{G_SOCKET_FAMILY_IPV4, "127.0.0.1", true}, {G_SOCKET_FAMILY_IPV6, "::1", false}};
    GRef<GSocketService> service = adoptRef(g_socket_service_new());
    // A new service is already active: each added socket would cancel and
    // restart its pending accept, and a connection taken by the cancelled
    // accept is dropped unseen. Add the sockets while it is stopped.
    g_socket_service_stop(service.get());
    for (const Address &address : addresses) {
        GError *error = nullptr;
        GSocket *socket = g_socket_new(address.family, G_SOCKET_TYPE_STREAM, G_SOCKET_PROTOCOL_TCP, &error);
        // A system without IPv6 is passed over. If even the IPv4 socket can't be made, the start
        // ends here with no retry, unlike a failed bind.
        if (!socket) {
            if (!address.required) {
                g_clear_error(&error);
                continue;
            }
            logLine("❌ Failed to start hot reload server: " + errorText(error));
            return;
        }
        if (address.family == G_SOCKET_FAMILY_IPV6) {
            // The IPv4 socket has its own address; this one takes IPv6 only.
            g_socket_set_option(socket, IPPROTO_IPV6, IPV6_V6ONLY, 1, nullptr);
        }
        GInetAddress *inet = g_inet_address_new_from_string(address.host);
        GSocketAddress *where = g_inet_socket_address_new(inet, options_.port);
        g_object_unref(inet);
        // The chain stops at the first failure, so error is set at most once. TRUE allows address
        // reuse, so connections lingering from an earlier run don't block the bind.
        const bool bound = g_socket_bind(socket, where, TRUE, &error) && g_socket_listen(socket, &error) &&
                           g_socket_listener_add_socket(G_SOCKET_LISTENER(service.get()), socket, nullptr, &error);
        g_object_unref(where);
        // Once added, the socket is kept by the listener's own reference; if the chain failed,
        // this drops the last one and closes it.
        g_object_unref(socket);
        if (!bound) {
            if (!address.required) {
                g_clear_error(&error);
                continue;
            }
            g_socket_listener_close(G_SOCKET_LISTENER(service.get()));
            service.reset();
            fail(errorText(error));
            return;
        }
    }
    // Connected before the service starts, so no connection can arrive without a handler.
    g_signal_connect(service.get(), "incoming", G_CALLBACK(incoming), this);
    // The reference passes to listener_; closeListener() gives it back.
    listener_ = service.release();
    g_socket_service_start(listener_);
    // A successful bind gives later failures the full number of retries again.
    retryCount_ = 0;
    logLine("🔥 Hot reload server listening on port " + std::to_string(options_.port));
}

void HotReloadServer::fail(const std::string &error)
{
    logLine("❌ Hot reload server bind failed: " + error);
    closeListener();
    if (retryCount_ < maxRetries) {
        ++retryCount_;
        logLine("🔁 Retrying hot reload server bind (" + std::to_string(retryCount_) + "/" + std::to_string(maxRetries) +
                ") in 1s…");
        // A timer instead of a sleep keeps the loop free for a stop() or the destructor during the
        // second of waiting.
        options_.scheduleRetry(std::chrono::milliseconds(1000), [this] { startOnThread(); });
        return;
    }
    logLine("⛔️ Hot reload server gave up binding port " + std::to_string(options_.port) +
            " — is another app instance still running?");
}

void HotReloadServer::closeListener()
{
    if (!listener_) {
        return;
    }
    g_socket_service_stop(listener_);
    g_socket_listener_close(G_SOCKET_LISTENER(listener_));
    // Also sets listener_ to null, which is what lets the next start bind anew.
    g_clear_object(&listener_);
}

void HotReloadServer::stopOnThread()
{
    closeListener();
    logLine("🔥 Hot reload server stopped");
}

gboolean HotReloadServer::incoming(GSocketService *, GSocketConnection *connection, GObject *, gpointer self)
{
    auto *server = static_cast<HotReloadServer *>(self);
    // Posted before the close, so a peer that sees its connection end knows the reload has been
    // asked for.
    server->options_.postNotification();
    // Nothing is read or written: the peer sees its connection accepted and closed.
    g_io_stream_close(G_IO_STREAM(connection), nullptr, nullptr);
    server->logLine("🔄 Hot reload triggered");
    return TRUE;
}

} // namespace ferro
