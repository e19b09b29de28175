/*
 * Shows PHP's alerts as GTK windows and passes its toasts on to ToastManager. Alert reads its
 * parameters on the calling thread and queues present() on the main one, which builds the window
 * and hangs an AlertState on it. A button click and a close request both end in answer(), which
 * sends at most one event per alert through LaravelBridge. PHP's return value does not wait for
 * the user, so the choice reaches it only as that event.
 */
#include "dialog_functions.h"

#include <gtk/gtk.h>

#include <algorithm>
#include <cctype>

#include "bridge_ui_host.h"
#include "console_log.h"
#include "laravel_bridge.h"
#include "main_queue.h"
#include "toast_manager.h"

using json = nlohmann::json;

namespace ferro::DialogFunctions {

namespace {

// The hook is allocated once and not freed, so it outlives static destruction. It has no lock:
// present() reads it on the main thread, so set it there or before an alert is queued.
std::function<void(GtkWindow *)> &shownHook()
{
    static auto *hook = new std::function<void(GtkWindow *)>;
    return *hook;
}

// One per alert window, which owns it through its "ferro-alert" data. cancelIndex is a position in
// request.buttons and stays empty when no button has the cancel style; 'window' is a plain pointer
// that holds no reference.
struct AlertState {
    AlertRequest request;
    std::optional<std::size_t> cancelIndex;
    bool answered = false;
    GtkWindow *window = nullptr;
};

// The flag is set before sending, so a second tap or a close request that comes in meanwhile sends
// nothing more. 'index' must be a position in request.buttons. With no send routine the tap is
// dropped, yet the alert counts as answered.
void answer(AlertState *state, std::size_t index)
{
    if (state->answered) {
        return;
    }
    state->answered = true;
    LaravelBridge &bridge = LaravelBridge::shared();
    if (bridge.send) {
        bridge.send(state->request.event, tapPayload(state->request, index));
    }
}

void present(const AlertRequest &request)
{
    GtkWindow *parent = BridgeUIHost::mainWindow();
    // Nothing has been allocated yet, so leaving here needs no cleanup; PHP gets no tap event for
    // this alert.
    if (!parent) {
        consoleLog("Dialog.Alert: no app window to show the alert over, alert dropped");
        return;
    }
    auto *state = new AlertState{request, std::nullopt, false, nullptr};
    for (std::size_t i = 0; i < request.buttons.size(); ++i) {
        if (request.buttons[i].style == ButtonStyle::cancel) {
            state->cancelIndex = i;
            break;
        }
    }

    GtkWidget *window = gtk_window_new();
    state->window = GTK_WINDOW(window);
    // From here the window owns the state and deletes it when its own data is released. The signal
    // handlers below look it up by this key, so the key must match theirs.
    g_object_set_data_full(G_OBJECT(window), "ferro-alert", state,
                           [](gpointer p) { delete static_cast<AlertState *>(p); });
    gtk_window_set_transient_for(GTK_WINDOW(window), parent);
    gtk_window_set_modal(GTK_WINDOW(window), TRUE);
    // When the app window goes, the alert is destroyed with it and without a close request, so no
    // event is sent.
    gtk_window_set_destroy_with_parent(GTK_WINDOW(window), TRUE);
    gtk_window_set_resizable(GTK_WINDOW(window), FALSE);
    gtk_window_set_title(GTK_WINDOW(window), request.title.value_or("").c_str());
    // A height of -1 leaves the height to the content.
    gtk_window_set_default_size(GTK_WINDOW(window), 340, -1);
    gtk_widget_add_css_class(window, "ferro-alert");
    // Without a cancel button the alert is closed only by one of its buttons.
    gtk_window_set_deletable(GTK_WINDOW(window), state->cancelIndex.has_value());

    GtkWidget *box = gtk_box_new(GTK_ORIENTATION_VERTICAL, 12);
    for (auto set : {gtk_widget_set_margin_top, gtk_widget_set_margin_bottom, gtk_widget_set_margin_start,
                     gtk_widget_set_margin_end}) {
        set(box, 20);
    }
    // A missing title adds no label, while an empty one adds an empty label; the message below
    // works the same way.
    if (request.title) {
        GtkWidget *title = gtk_label_new(request.title->c_str());
        gtk_label_set_wrap(GTK_LABEL(title), TRUE);
        PangoAttrList *bold = pango_attr_list_new();
        pango_attr_list_insert(bold, pango_attr_weight_new(PANGO_WEIGHT_BOLD));
        gtk_label_set_attributes(GTK_LABEL(title), bold);
        // The label holds its own reference to the list, so this one has to be given back.
        pango_attr_list_unref(bold);
        gtk_widget_add_css_class(title, "ferro-alert-title");
        gtk_box_append(GTK_BOX(box), title);
    }
    if (request.message) {
        GtkWidget *message = gtk_label_new(request.message->c_str());
        gtk_label_set_wrap(GTK_LABEL(message), TRUE);
        gtk_widget_add_css_class(message, "ferro-alert-message");
        gtk_box_append(GTK_BOX(box), message);
    }
    GtkWidget *row = gtk_box_new(GTK_ORIENTATION_HORIZONTAL, 8);
    gtk_box_set_homogeneous(GTK_BOX(row), TRUE);
    gtk_widget_set_halign(row, GTK_ALIGN_END);
    for (std::size_t i = 0; i < request.buttons.size(); ++i) {
        const AlertButton &b = request.buttons[i];
        GtkWidget *button = gtk_button_new_with_label(b.label.c_str());
        // An empty cancelIndex differs from every i, so without a cancel button each
        // non-destructive button is highlighted. With Delete (destructive), Back (cancel) and Keep
        // (normal), only Keep at index 2 gets "suggested-action" and Back gets no class.
        if (b.style == ButtonStyle::destructive) {
            gtk_widget_add_css_class(button, "destructive-action");
        } else if (state->cancelIndex != i) {
            gtk_widget_add_css_class(button, "suggested-action");
        }
        // The number itself is stored in the pointer. Index 0 is stored as null, and a null read
        // back gives 0 again, so the first button needs no special case.
        g_object_set_data(G_OBJECT(button), "ferro-alert-index", GSIZE_TO_POINTER(i));
        g_signal_connect(button, "clicked", G_CALLBACK(+[](GtkButton *self, gpointer data) {
                             auto *dialog = static_cast<GtkWindow *>(data);
                             auto *s = static_cast<AlertState *>(g_object_get_data(G_OBJECT(dialog), "ferro-alert"));
                             // Answer first, destroy second: the state belongs to the window and
                             // may be deleted with it.
                             answer(s, GPOINTER_TO_SIZE(g_object_get_data(G_OBJECT(self), "ferro-alert-index")));
                             gtk_window_destroy(dialog);
                         }),
                         window);
        gtk_box_append(GTK_BOX(row), button);
    }
    gtk_box_append(GTK_BOX(box), row);
    gtk_window_set_child(GTK_WINDOW(window), box);

    // Escape asks the window to close; closing is the cancel button's tap.
    GtkEventController *keys = gtk_shortcut_controller_new();
    // The shortcut runs the window's built-in close action, which raises "close-request", so
    // Escape follows the same rules as the window's close button.
    gtk_shortcut_controller_add_shortcut(
        GTK_SHORTCUT_CONTROLLER(keys),
        gtk_shortcut_new(gtk_keyval_trigger_new(GDK_KEY_Escape, static_cast<GdkModifierType>(0)),
                         gtk_named_action_new("window.close")));
    gtk_widget_add_controller(window, keys);
    // Returning FALSE lets GTK go on and destroy the window; TRUE stops it. If the cancel button
    // is at index 1, closing the window sends the same payload as clicking that button.
    g_signal_connect(window, "close-request", G_CALLBACK(+[](GtkWindow *self, gpointer) -> gboolean {
                         auto *s = static_cast<AlertState *>(g_object_get_data(G_OBJECT(self), "ferro-alert"));
                         if (s->answered) {
                             return FALSE;
                         }
                         if (!s->cancelIndex) {
                             return TRUE; // stays open
                         }
                         answer(s, *s->cancelIndex);
                         return FALSE;
                     }),
                     nullptr);

    gtk_window_present(GTK_WINDOW(window));
    if (shownHook()) {
        shownHook()(GTK_WINDOW(window));
    }
}

} // namespace

AlertRequest readAlert(const json &parameters)
{
    AlertRequest alert;
    alert.title = BridgeParams::string(parameters, "title");
    alert.message = BridgeParams::string(parameters, "message");
    alert.id = BridgeParams::string(parameters, "id");
    // Without an event name the alert keeps the default set in AlertRequest.
    if (auto event = BridgeParams::string(parameters, "event")) {
        alert.event = *event;
    }
    bool haveCancel = false;
    if (const json *buttons = BridgeParams::array(parameters, "buttons")) {
        for (const json &entry : *buttons) {
            if (entry.is_string()) {
                alert.buttons.push_back({entry.get<std::string>(), ButtonStyle::normal});
                continue;
            }
            auto label = BridgeParams::string(entry, "label");
            // Skipped entries take no index, so the index sent to PHP counts only the buttons
            // kept. From "Yes", an object without a label, and "No" as cancel come two buttons,
            // with "No" at index 1 and not 2.
            if (!entry.is_object() || !label) {
                continue;
            }
            // Any other style, a second "cancel" among them, ends up as a normal button.
            const std::string style = BridgeParams::string(entry, "style").value_or("default");
            ButtonStyle kind = ButtonStyle::normal;
            if (style == "destructive") {
                kind = ButtonStyle::destructive;
            } else if (style == "cancel" && !haveCancel) {
                kind = ButtonStyle::cancel;
                haveCancel = true;
            }
            alert.buttons.push_back({*label, kind});
        }
    }
    // An alert with neither a button nor a cancel index could not be closed by the user at all.
    // This "OK" has the normal style, so only its own click closes the alert.
    if (alert.buttons.empty()) {
        alert.buttons.push_back({"OK", ButtonStyle::normal});
    }
    return alert;
}

// at() throws std::out_of_range for a bad index instead of reading past the list. Without an id
// the key is left out, not sent as null.
json tapPayload(const AlertRequest &alert, std::size_t index)
{
    json payload = {{"index", index}, {"label", alert.buttons.at(index).label}};
    if (alert.id) {
        payload["id"] = *alert.id;
    }
    return payload;
}

void setAlertShownHookForTesting(std::function<void(GtkWindow *)> hook) { shownHook() = std::move(hook); }

json Alert::execute(const json &parameters)
{
    AlertRequest alert = readAlert(parameters);
    // The request is captured by value, as this function may have returned by the time the main
    // thread shows it.
    MainQueue::async([alert] { present(alert); });
    return json::object();
}

json Toast::execute(const json &parameters)
{
    auto message = BridgeParams::string(parameters, "message");
    // Unlike an alert, which makes do with what it gets, a toast without a message is an error for
    // the caller.
    if (!message) {
        throw BridgeError::invalidParameters("message is required");
    }
    std::string duration = BridgeParams::string(parameters, "duration").value_or("long");
    // std::tolower takes only values of an unsigned char (or EOF); a UTF-8 byte in a signed char
    // could be negative, hence the lambda's parameter type.
    std::transform(duration.begin(), duration.end(), duration.begin(),
                   [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
    // "Short" and "SHORT" give 2 seconds; everything else, unknown words included, gives 4.
    const double seconds = duration == "short" ? 2.0 : 4.0;
    consoleLog("Dialog.Toast called with message: " + *message);
    MainQueue::async([text = *message, seconds] {
        ToastManager::shared().show(text, seconds);
        consoleLog("Toast displayed");
    });
    return {{"success", true}};
}

} // namespace ferro::DialogFunctions
