/*
 * Puts three layers in a GtkStack and picks the one to show from shared state: the UI bridge's
 * active flag and tree, and the boot state's permission for the web view. A change of any of these
 * runs an observer that ends in Bindings::update(), which reads all three again and switches the
 * layer. The Bindings object belongs to the overlay widget and takes its observers and its style
 * provider away with it. A process-wide flag remembers whether the screens took over from the web
 * layer, and the back handlers read it to choose between PHP and the screen's own stack.
 */
#include "content_view.h"

#include <nlohmann/json.hpp>

#include <memory>
#include <string_view>

#include "app_state.h"
#include "appearance_monitor.h"
#include "boot_state.h"
#include "css_text.h"
#include "escape_hatch_gesture.h"
#include "gobject_ref.h"
#include "laravel_bridge.h"
#include "root_view.h"
#include "screen_stack.h"
#include "element_bridge.h"
#include "shared_webview.h"
#include "stack_view.h"
#include "ui_bridge.h"
#include "window_background.h"

namespace ferro {

namespace {

// In milliseconds; the layers' cross-fade and the pill's slide share it.
constexpr int kCrossFadeMs = 200;

// The screen on show came from a web page's link: the web layer showed
// last, and the screens took over from it.
bool g_screenFromWebPage = false;

// These texts are the child names that create() gives the stack's layers, and update() and
// handBackToPage() compare with them, so a rename has to be made in all of these places. The
// return after the switch serves a value outside the enum.
const char *layerName(RootLayer layer)
{
    switch (layer) {
    case RootLayer::Screens:
        return "screens";
    case RootLayer::Web:
        return "web";
    case RootLayer::Background:
        return "background";
    }
    return "background";
}

// The class is carried by both the background and the screens layer, so one rule colours both.
// Each load replaces the provider's whole content, so the text has to be the complete rule.
std::string backgroundCss(const std::optional<ArgbColor> &color)
{
    if (!color) {
        // The system background, which follows light and dark.
        return ".ferro-screen-background { background-color: @window_bg_color; }";
    }
    return ".ferro-screen-background { background-color: " + cssColor(*color) + "; }";
}

// The observers of one root view, dropped with its widget.
struct Bindings {
    // The four widget pointers are borrowed: the widgets belong to the tree under the overlay that
    // owns this object, so they are not unreferenced here.
    GtkWidget *stack = nullptr;
    GtkWidget *webLayer = nullptr;
    GtkWidget *revealer = nullptr;
    GtkWidget *screens = nullptr;
    GRef<GtkCssProvider> background;
    // Set once the web view's container has been appended, so that update() does not append it a
    // second time.
    bool webAttached = false;
    // The tokens of the observers registered in create(); the destructor needs them to unregister.
    Observable<bool>::Token isActive = 0, webViewAllowed = 0, isReloading = 0;
    Observable<std::optional<FerroUITree>>::Token currentTree = 0;
    Observable<std::optional<ArgbColor>>::Token color = 0;

    // The observers hold this object's raw address, so they must be gone before its memory is, or
    // the next change would call into freed memory. No widget pointer is used here, because object
    // data is freed at the overlay's finalisation, when its children have already been let go.
    ~Bindings()
    {
        FerroUIBridge &bridge = FerroUIBridge::shared();
        bridge.unobserveIsActive(isActive);
        bridge.unobserveCurrentTree(currentTree);
        bridge.isReloading.unobserve(isReloading);
        BootState::shared().webViewAllowed.unobserve(webViewAllowed);
        WindowBackgroundState::shared().color.unobserve(color);
        gtk_style_context_remove_provider_for_display(gdk_display_get_default(), GTK_STYLE_PROVIDER(background.get()));
    }

    // Only fills the screens layer, also when there is no tree; whether that layer is visible is
    // left to update().
    void showTree()
    {
        FerroUIBridge &bridge = FerroUIBridge::shared();
        RootScreens::show(screens, bridge.currentTree(), bridge.screenKey.get(), bridge.pendingTransition.get());
    }

    void update()
    {
        FerroUIBridge &bridge = FerroUIBridge::shared();
        RootLayer layer = chooseRootLayer(bridge.isActive(), bridge.currentTree().has_value(),
                                          BootState::shared().webViewAllowed.get());
        if (layer == RootLayer::Web && !webAttached) {
            // The shared web view is made the first time its layer shows.
            webAttached = true;
            // Appended before the switch below, so the layer already has its content when it
            // becomes visible.
            gtk_box_append(GTK_BOX(webLayer), webViewLayoutContainer());
        }
        // Read before the switch, because the flag depends on the layer being left. Going from web
        // to screens sets it, and showing web clears it. Screens to screens, as when only the tree
        // changes, leaves it alone, and so does background to screens: an app that starts on a
        // platform screen keeps it false.
        const char *before = gtk_stack_get_visible_child_name(GTK_STACK(stack));
        if (layer == RootLayer::Screens && before && std::string_view(before) == "web") {
            g_screenFromWebPage = true;
        } else if (layer == RootLayer::Web) {
            g_screenFromWebPage = false;
        }
        gtk_stack_set_visible_child_name(GTK_STACK(stack), layerName(layer));
    }

    // A back at the root of a screen a web page linked to: PHP is told, and
    // goes back to the page. A stack with levels to go back to keeps it.
    bool handBackToPage()
    {
        // True means the back was used up here, and both callers then stop the event; false leaves
        // it to the screen's own controllers. The null test has to come before the string_view,
        // which cannot be built from a null pointer.
        const char *shown = gtk_stack_get_visible_child_name(GTK_STACK(stack));
        if (!g_screenFromWebPage || !shown || std::string_view(shown) != "screens" || stackOnShowCanGoBack(screens)) {
            return false;
        }
        FerroElementBridge::sendSystemBackEvent();
        return true;
    }
};

// Alt+Left and the mouse's back button, seen before the screen's own
// controllers (which then act only when a stack has levels to drop).
void installHandBack(GtkWidget *overlay, Bindings *bindings)
{
    // Global, as the stack's own: it acts wherever the focus is (none, once
    // the web layer that held it went away).
    GtkEventController *keys = gtk_shortcut_controller_new();
    gtk_shortcut_controller_set_scope(GTK_SHORTCUT_CONTROLLER(keys), GTK_SHORTCUT_SCOPE_GLOBAL);
    GtkShortcutAction *action = gtk_callback_action_new(
        +[](GtkWidget *, GVariant *, gpointer data) -> gboolean {
            // A false result tells GTK that the shortcut was not handled, so Alt+Left can still
            // reach the stack's own shortcut.
            return static_cast<Bindings *>(data)->handBackToPage();
        },
        bindings, nullptr);
    // The shortcut takes over the trigger and the action, and the controller takes over the
    // shortcut, so nothing is unreferenced here.
    gtk_shortcut_controller_add_shortcut(GTK_SHORTCUT_CONTROLLER(keys),
                                         gtk_shortcut_new(gtk_keyval_trigger_new(GDK_KEY_Left, GDK_ALT_MASK), action));
    gtk_widget_add_controller(overlay, keys);

    GtkGesture *mouseBack = gtk_gesture_click_new();
    gtk_gesture_single_set_button(GTK_GESTURE_SINGLE(mouseBack), 8);
    // The capture phase runs from the window inwards, so the overlay gets the press before the
    // screens inside it.
    gtk_event_controller_set_propagation_phase(GTK_EVENT_CONTROLLER(mouseBack), GTK_PHASE_CAPTURE);
    g_signal_connect(mouseBack, "pressed", G_CALLBACK(+[](GtkGestureClick *g, int, double, double, gpointer data) {
                         if (static_cast<Bindings *>(data)->handBackToPage()) {
                             // Claiming the press cancels it for the other gestures. When nothing
                             // was handed back it stays unclaimed and goes on to them.
                             gtk_gesture_set_state(GTK_GESTURE(g), GTK_EVENT_SEQUENCE_CLAIMED);
                         }
                     }),
                     bindings);
    gtk_widget_add_controller(overlay, GTK_EVENT_CONTROLLER(mouseBack));
}

// Builds the pill inside a revealer, which starts out closed; create() opens and closes it by the
// isReloading flag. The result is a floating widget that the overlay takes over.
GtkWidget *reloadIndicator()
{
    GtkWidget *pill = gtk_box_new(GTK_ORIENTATION_HORIZONTAL, 10);
    gtk_widget_add_css_class(pill, "ferro-reload-pill");
    GtkWidget *spinner = gtk_spinner_new();
    gtk_spinner_start(GTK_SPINNER(spinner));
    GtkWidget *label = gtk_label_new("Reloading…");
    gtk_widget_add_css_class(label, "ferro-reload-label");
    gtk_box_append(GTK_BOX(pill), spinner);
    gtk_box_append(GTK_BOX(pill), label);

    GtkWidget *revealer = gtk_revealer_new();
    gtk_widget_set_name(revealer, "reload-indicator");
    gtk_revealer_set_transition_type(GTK_REVEALER(revealer), GTK_REVEALER_TRANSITION_TYPE_SLIDE_DOWN);
    gtk_revealer_set_transition_duration(GTK_REVEALER(revealer), kCrossFadeMs);
    gtk_revealer_set_child(GTK_REVEALER(revealer), pill);
    gtk_widget_set_halign(revealer, GTK_ALIGN_CENTER);
    gtk_widget_set_valign(revealer, GTK_ALIGN_START);
    gtk_widget_set_margin_top(revealer, 8);
    // Without this the pill would take the clicks and touches meant for the page or screen under
    // it.
    gtk_widget_set_can_target(revealer, FALSE);
    return revealer;
}

// The @ colours come from the theme, so the pill follows light and dark. The radius is far more
// than half the pill's height, which makes its ends fully round.
const char *kPillCss = ".ferro-reload-pill { padding: 12px 18px; border-radius: 9999px;"
                       " background-color: alpha(@window_bg_color, 0.72); border: 1px solid alpha(@borders, 0.5);"
                       " box-shadow: 0 4px 12px rgba(0,0,0,0.18); }"
                       ".ferro-reload-label { font-weight: 600; }";

} // namespace

// The static flag makes later calls return at once, so a second root view does not cause each
// change to be sent twice. The observer captures nothing and is not removed, so it outlives the
// root view that installed it.
void reportAppearanceChanges()
{
    static bool installed = false;
    if (installed) {
        return;
    }
    installed = true;
    AppearanceMonitor &appearance = AppearanceMonitor::shared();
    appearance.start();
    appearance.observe([](const std::string &scheme) {
        LaravelBridge &bridge = LaravelBridge::shared();
        // While no sender is set the change is dropped, not kept for later.
        if (bridge.send) {
            // Any scheme other than "dark", an unknown one included, is reported as "light".
            bridge.send(kAppearanceChangedEvent, {{"mode", scheme == "dark" ? "dark" : "light"}});
        }
    });
}

// Builds the widgets, registers the observers, hands the bindings to the overlay and only then
// applies the tree and the layer. The caller gets a floating widget and has to put it into a
// parent.
GtkWidget *ContentView::create()
{
    GtkWidget *overlay = gtk_overlay_new();
    gtk_widget_set_hexpand(overlay, TRUE);
    gtk_widget_set_vexpand(overlay, TRUE);

    auto *bindings = new Bindings;
    bindings->stack = gtk_stack_new();
    gtk_widget_set_name(bindings->stack, "root-layers");
    gtk_stack_set_transition_type(GTK_STACK(bindings->stack), GTK_STACK_TRANSITION_TYPE_CROSSFADE);
    gtk_stack_set_transition_duration(GTK_STACK(bindings->stack), kCrossFadeMs);
    // With both directions homogeneous the stack asks for the size of its largest layer, so a
    // switch does not change the size it requests.
    gtk_stack_set_hhomogeneous(GTK_STACK(bindings->stack), TRUE);
    gtk_stack_set_vhomogeneous(GTK_STACK(bindings->stack), TRUE);

    GtkWidget *background = gtk_box_new(GTK_ORIENTATION_VERTICAL, 0);
    gtk_widget_add_css_class(background, "ferro-screen-background");
    // The platform screens' layer: the tree renderer's screens, on the
    // screen background.
    GtkWidget *screens = gtk_overlay_new();
    gtk_widget_add_css_class(screens, "ferro-screen-background");
    bindings->screens = RootScreens::create();
    gtk_widget_set_name(bindings->screens, "platform-screens");
    gtk_overlay_set_child(GTK_OVERLAY(screens), bindings->screens);
    bindings->webLayer = gtk_box_new(GTK_ORIENTATION_VERTICAL, 0);
    for (GtkWidget *layer : {background, screens, bindings->webLayer}) {
        gtk_widget_set_hexpand(layer, TRUE);
        gtk_widget_set_vexpand(layer, TRUE);
    }
    gtk_widget_set_name(background, "background");
    gtk_widget_set_name(screens, "screens");
    gtk_widget_set_name(bindings->webLayer, "web");
    // The last argument is the child name that layerName() returns; the widget name set above is
    // separate. A GtkStack shows the first visible child it is given, so the background stands
    // until update() chooses.
    gtk_stack_add_named(GTK_STACK(bindings->stack), background, "background");
    gtk_stack_add_named(GTK_STACK(bindings->stack), screens, "screens");
    gtk_stack_add_named(GTK_STACK(bindings->stack), bindings->webLayer, "web");
    gtk_overlay_set_child(GTK_OVERLAY(overlay), bindings->stack);

    bindings->revealer = reloadIndicator();
    gtk_overlay_add_overlay(GTK_OVERLAY(overlay), bindings->revealer);

    GtkCssProvider *pill = gtk_css_provider_new();
    gtk_css_provider_load_from_data(pill, kPillCss, -1);
    gtk_style_context_add_provider_for_display(gdk_display_get_default(), GTK_STYLE_PROVIDER(pill),
                                               GTK_STYLE_PROVIDER_PRIORITY_APPLICATION);
    // The display keeps its own reference, so the pill's rules stay in force after this one is
    // dropped.
    g_object_unref(pill);
    // Kept in the bindings, unlike the pill's provider, because each colour change loads new text
    // into it and the destructor has to remove it.
    bindings->background = adoptRef(gtk_css_provider_new());
    auto applyBackground = [bindings](const std::optional<ArgbColor> &color) {
        gtk_css_provider_load_from_data(bindings->background.get(), backgroundCss(color).c_str(), -1);
    };
    applyBackground(WindowBackgroundState::shared().color.get());
    gtk_style_context_add_provider_for_display(gdk_display_get_default(),
                                               GTK_STYLE_PROVIDER(bindings->background.get()),
                                               GTK_STYLE_PROVIDER_PRIORITY_APPLICATION);

    FerroUIBridge &bridge = FerroUIBridge::shared();
    bindings->isActive = bridge.observeIsActive([bindings](const bool &active, const Animation &) {
        // The first platform screen ends the splash, as the first web page does.
        if (active && !AppState::shared().isInitialized.get()) {
            AppState::shared().markInitialized();
        }
        bindings->update();
    });
    // The tree is handed over before the layer is chosen, so the screens are filled by the time
    // their layer is shown.
    bindings->currentTree = bridge.observeCurrentTree(
        [bindings](const std::optional<FerroUITree> &, const Animation &) {
            bindings->showTree();
            bindings->update();
        });
    bindings->webViewAllowed = BootState::shared().webViewAllowed.observe(
        [bindings](const bool &, const Animation &) { bindings->update(); });
    bindings->isReloading = bridge.isReloading.observe([bindings](const bool &reloading, const Animation &) {
        gtk_revealer_set_reveal_child(GTK_REVEALER(bindings->revealer), reloading);
    });
    bindings->color = WindowBackgroundState::shared().color.observe(
        [applyBackground](const std::optional<ArgbColor> &color, const Animation &) { applyBackground(color); });
    // A reload already under way when this view is built would otherwise show no pill until the
    // flag next changed.
    gtk_revealer_set_reveal_child(GTK_REVEALER(bindings->revealer), bridge.isReloading.get());

    // From here on the overlay owns the bindings. visibleLayer() finds them under the same key.
    g_object_set_data_full(G_OBJECT(overlay), "ferro-content-view", bindings,
                           [](gpointer data) { delete static_cast<Bindings *>(data); });
    // Applies the state as it stands now, in the same order as the tree's observer does.
    bindings->showTree();
    bindings->update();

    installEscapeHatchGesture(overlay);
    installHandBack(overlay, bindings);
    reportAppearanceChanges();
    return overlay;
}

// Stays true while one platform screen follows another, until the web layer shows again.
bool nativeScreenFromWebPage() { return g_screenFromWebPage; }

// Gives null for a widget that create() did not make. During a cross-fade the name is already that
// of the incoming layer. The text belongs to the stack, so the caller must not free it.
const char *ContentView::visibleLayer(GtkWidget *contentView)
{
    auto *bindings = static_cast<Bindings *>(g_object_get_data(G_OBJECT(contentView), "ferro-content-view"));
    if (!bindings) {
        return nullptr;
    }
    return gtk_stack_get_visible_child_name(GTK_STACK(bindings->stack));
}

} // namespace ferro
