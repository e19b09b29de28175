// The controls on real widgets under Xvfb with real input through XTest
// (xdotool), their events read back in PHP from the extension's queue:
// the button's one press per tap, its loading and menu, the toggle's and
// checkbox's reports (and what an adopted value reports), the text fields
// typed into (live and blur, secure, multi-line Enter and Ctrl+Enter, the
// character limit), the decorated inputs' accessibility texts and the
// colours drawn from the theme's tokens.
#include <gtest/gtest.h>
#include <gtk/gtk.h>

#include <cstdlib>
#include <nlohmann/json.hpp>
#include <string>
#include <tuple>
#include <vector>

#include "accessibility.h"
#include "button_renderer.h"
#include "element_events.h"
#include "ferro_element_api.h"
#include "input_purpose.h"
#include "node_widget.h"
#include "text_field.h"
#include "tree_window.h"

namespace ferro {
namespace {

using namespace std::chrono_literals;
using test::fixedSize;
using test::spinFor;
using test::spinUntil;

// The window, the root column and the drawn picture all use this one size, so a widget's bounds in
// the window can serve directly as pixel coordinates in the drawn picture.
constexpr int kWidth = 400;
constexpr int kHeight = 600;

// The engine below is started with this name and events() asks for its waiting events by it, so
// both must go on using the same constant.
constexpr const char *kScript = "form_controls_test";

// The variable only gives the call a place to run during static initialisation, before main starts
// the tests. GoogleTest takes ownership of the environment and deletes it, so nothing here may
// free it.
const auto *g_env = ::testing::AddGlobalTestEnvironment(new test::ElementEngine(kScript));

// The events PHP has waiting as "type:callback:node[:text or value]".
std::vector<std::string> events()
{
    // The callback adds only the tail; waitingEvents supplies "type:callback:node". In the tests
    // below "0:7:2" is a press of node 2 for callback 7, "2:20:2:ab" a text change, "3:20:2:1" a
    // switch turned on and "4:41:4:q" a submit. Reading also takes the events off the queue, so a
    // second call returns only what came since.
    return test::waitingEvents(kScript, [](const nlohmann::json &j) {
        std::string s;
        // An empty text still adds its colon: "2:20:2:" says that the field became empty, while
        // "2:20:2" would say that the event had no text at all.
        if (j.contains("text")) {
            s += ":" + j["text"].get<std::string>();
        }
        // The type is checked first because get<bool>() throws on a JSON value that is not a
        // boolean. A value of another type is left out of the string.
        if (j.contains("value") && j["value"].is_boolean()) {
            s += j["value"].get<bool>() ? ":1" : ":0";
        }
        return s;
    });
}

// What comes within a moment: a loaded machine may take a while to hand
// XTest's input over.
std::vector<std::string> settledEvents()
{
    std::vector<std::string> got;
    // The loop ends after three empty polls in a row, and an event sets the count back to zero.
    // With nothing coming it takes about 300 ms; with one event in the first poll, about 400 ms.
    // An empty result therefore means a stretch of silence, which the tests expecting no event
    // rely on.
    for (int quiet = 0; quiet < 3;) {
        spinFor(100ms);
        const std::vector<std::string> more = events();
        got.insert(got.end(), more.begin(), more.end());
        quiet = more.empty() ? quiet + 1 : 0;
    }
    return got;
}

GenericProps props(std::vector<GenericProps::Entry> entries) { return GenericProps(std::move(entries)); }

// A press callback can reach a button in two ways: as the node's own onPress, given here, or as an
// "on_press" entry among the properties. ButtonSendsOnePressPerTap sets them against each other.
NodePtr control(uint32_t id, const char *type, std::vector<GenericProps::Entry> p, float w = 300, float h = 0,
                uint32_t onPress = 0, NodeList children = {})
{
    return FerroUINode::make(id, type, fixedSize(w, h), std::nullopt, props(std::move(p)), onPress, 0,
                             std::move(children));
}

// The root is the same node 1 in every screen, so a second show() updates the tree in place. Tests
// depend on this when they keep a widget pointer from one screen and check it after the next.
NodePtr screen(NodeList children)
{
    return FerroUINode::make(1, "column", fixedSize(kWidth, kHeight), std::nullopt, {}, 0, 0, std::move(children));
}

// The value's meaning depends on the state: TRUE or FALSE for BUSY, a GtkAccessibleTristate for
// CHECKED, a GtkAccessibleInvalidState for INVALID. GTK returns null on a match and otherwise an
// allocated description of the difference, which is freed here; g_free accepts the null.
bool hasState(GtkWidget *w, GtkAccessibleState state, int value)
{
    char *error = gtk_test_accessible_check_state(GTK_ACCESSIBLE(w), state, value);
    const bool ok = error == nullptr;
    g_free(error);
    return ok;
}

// Searches depth first, the root itself included, and returns the first widget of the type or of a
// class derived from it. The cast is unchecked, so T must be the struct of that type or of one of
// its parents. Hidden widgets are found too, and the pointer is borrowed from the tree.
template <typename T>
T *findChild(GtkWidget *root, GType type)
{
    if (G_TYPE_CHECK_INSTANCE_TYPE(root, type)) {
        return reinterpret_cast<T *>(root);
    }
    for (GtkWidget *c = gtk_widget_get_first_child(root); c; c = gtk_widget_get_next_sibling(c)) {
        if (T *found = findChild<T>(c, type)) {
            return found;
        }
    }
    return nullptr;
}

// One engine and one event queue serve the tests of this program, while each test has its own
// window. The queue is therefore emptied before and after each test, or one test's events would
// appear in the next one's expectations.
class FormControls : public test::TreeWindowTest {
protected:
    static void SetUpTestSuite() { initDisplay(true); }

    void SetUp() override
    {
        openXWindow(kWidth, kHeight);
        events();
    }

    void TearDown() override
    {
        // The window closes before the queue is emptied, because taking a field down can itself
        // send an event: an edit still waiting for blur is reported on disposal.
        closeWindow();
        events();
    }

    void show(NodePtr root)
    {
        TreeWindowTest::show(root, 80ms);
        // XTest's keys go to whichever X window has the focus, so the window is given it again
        // after each render, before a test types.
        focusWindow();
    }

    void clickOn(GtkWidget *widget)
    {
        // A failed ASSERT leaves only this helper, not the test that called it. The test then goes
        // on without the click and fails at its next expectation about events.
        ASSERT_NE(widget, nullptr);
        xdo("mousemove " + at(widget));
        xdo("click 1");
        spinFor(80ms);
    }

    // The text is wrapped in single quotes on the command line, so it must not contain one itself.
    // The 30 ms between keys keeps them apart as separate keystrokes.
    void type(const std::string &text) { xdo("type --delay 30 '" + text + "'"); }
};

// One press per tap, whatever carries the callback: the node widget adds no
// tap of its own around a button. Loading and disabled buttons send none.
TEST_F(FormControls, ButtonSendsOnePressPerTap)
{
    struct Case {
        const char *name;
        std::vector<GenericProps::Entry> props;
        uint32_t onPress;
        std::vector<std::string> events;
    };
    // In the second case both callbacks are present, 7 on the node and 12 in the properties, and
    // exactly one event, for 12, must come. The cases run on the same node 2, so the button also
    // moves from enabled to loading to disabled in place.
    const std::vector<Case> cases{
        {"node press only", {{"label", std::string("Go")}}, 7, {"0:7:2"}},
        {"on_press wins over the node's", {{"label", std::string("Go")}, {"on_press", int64_t(12)}}, 7, {"0:12:2"}},
        {"loading", {{"label", std::string("Go")}, {"loading", true}}, 7, {}},
        {"disabled", {{"label", std::string("Go")}, {"disabled", true}}, 7, {}},
        {"no callback", {{"label", std::string("Go")}}, 0, {}},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        show(screen({control(2, "button", c.props, 200, 44, c.onPress)}));
        clickOn(content(2));
        EXPECT_EQ(settledEvents(), c.events);
    }
}

TEST_F(FormControls, ButtonLoadingIsInsensitiveAndBusy)
{
    // The leading icon is there so that the test has something for the spinner to replace.
    show(screen({control(
        2, "button", {{"label", std::string("Save")}, {"leading_icon", std::string("check")}, {"loading", true}})}));
    GtkButton *button = findChild<GtkButton>(content(2), GTK_TYPE_BUTTON);
    ASSERT_NE(button, nullptr);
    EXPECT_FALSE(gtk_widget_get_sensitive(GTK_WIDGET(button)));
    EXPECT_TRUE(hasState(GTK_WIDGET(button), GTK_ACCESSIBLE_STATE_BUSY, TRUE));
    // The record is read from the GtkButton inside the content, the widget that also carries the
    // busy state, rather than from the content widget around it.
    EXPECT_EQ(a11yRecordOf(GTK_WIDGET(button)).value, std::optional<std::string>("Loading"));
    GtkSpinner *spinner = findChild<GtkSpinner>(content(2), GTK_TYPE_SPINNER);
    ASSERT_NE(spinner, nullptr);
    EXPECT_TRUE(gtk_widget_get_visible(GTK_WIDGET(spinner)));
    // The search does not look at visibility, so a hidden icon is still found. That separates
    // "present but hidden" from "not built".
    GtkImage *icon = findChild<GtkImage>(content(2), GTK_TYPE_IMAGE);
    ASSERT_NE(icon, nullptr);
    EXPECT_FALSE(gtk_widget_get_visible(GTK_WIDGET(icon))) << "the spinner replaces the icons";

    // Loading ends: sensitive, not busy, no value.
    show(screen({control(2, "button", {{"label", std::string("Save")}, {"leading_icon", std::string("check")}})}));
    // These are the pointers taken from the first screen: the checks also show that ending the
    // loading changes the existing button instead of building another.
    EXPECT_TRUE(gtk_widget_get_sensitive(GTK_WIDGET(button)));
    EXPECT_TRUE(hasState(GTK_WIDGET(button), GTK_ACCESSIBLE_STATE_BUSY, FALSE));
    EXPECT_FALSE(a11yRecordOf(GTK_WIDGET(button)).value.has_value());
    EXPECT_TRUE(gtk_widget_get_visible(GTK_WIDGET(icon)));
}

// buttonLook is called directly with a node and a set of tokens, so these cases need neither
// window nor fixture.
TEST(ButtonLook, VariantsSizesAndGlass)
{
    const FerroUITokens &t = FerroUITokens::fallback();
    struct Case {
        std::vector<GenericProps::Entry> props;
        std::string style;
        Argb fill, content;
        int icon;
        double text;
        bool enabled;
    };
    // An unknown variant gives the primary look, and "SM" is not taken for "sm": it keeps the 18
    // icon and medium text where "sm" gives 14 and small. Disabled replaces the success colours
    // with the surface variant, but a disabled glass button keeps its own tint: secondary at alpha
    // 0x26, 38 of 255 or about 15 %. A font size of 30 is taken as it is; -3 is ignored for the
    // medium size.
    const std::vector<Case> cases{
        {{}, "prominent", t.primary, t.onPrimary, 18, t.fontMd, true},
        {{{"variant", std::string("nonsense")}, {"size", std::string("SM")}},
         "prominent",
         t.primary,
         t.onPrimary,
         18,
         t.fontMd,
         true},
        {{{"variant", std::string("destructive")}, {"size", std::string("sm")}},
         "prominent",
         t.destructive,
         t.onDestructive,
         14,
         t.fontSm,
         true},
        {{{"variant", std::string("success")}, {"disabled", true}},
         "prominent",
         t.surfaceVariant,
         t.onSurfaceVariant,
         18,
         t.fontMd,
         false},
        {{{"variant", std::string("ghost")}, {"size", std::string("lg")}}, "plain", 0, t.primary, 22, t.fontLg, true},
        {{{"variant", std::string("ghost")}, {"loading", true}}, "plain", 0, t.onSurfaceVariant, 18, t.fontMd, false},
        {{{"glass", int64_t(14)}, {"variant", std::string("accent")}},
         "prominent",
         t.accent,
         t.onAccent,
         18,
         t.fontMd,
         true},
        {{{"glass", int64_t(3)}, {"variant", std::string("ghost")}},
         "prominent",
         t.primary,
         t.primary,
         18,
         t.fontMd,
         true},
        {{{"glass", int64_t(9)}, {"variant", std::string("secondary")}, {"disabled", true}},
         "bordered",
         (t.secondary & 0x00FFFFFFu) | 0x26000000u,
         t.secondary,
         18,
         t.fontMd,
         false},
        {{{"font_size", 30.0f}}, "prominent", t.primary, t.onPrimary, 18, 30, true},
        {{{"font_size", -3.0f}}, "prominent", t.primary, t.onPrimary, 18, t.fontMd, true},
    };
    for (std::size_t i = 0; i < cases.size(); ++i) {
        SCOPED_TRACE(i);
        const Case &c = cases[i];
        const NodePtr n = FerroUINode::make(2, "button", std::nullopt, std::nullopt, props(c.props), 0, 0, {});
        const ButtonLook look = buttonLook(*n, t);
        EXPECT_EQ(look.style, c.style);
        EXPECT_EQ(look.fill, c.fill);
        EXPECT_EQ(look.content, c.content);
        EXPECT_EQ(look.iconSize, c.icon);
        EXPECT_DOUBLE_EQ(look.textSize, c.text);
        EXPECT_EQ(look.enabled, c.enabled);
    }
}

// The share of a widget's own drawing that is clearly red.
double redShare(GtkWidget *w)
{
    // The widget is drawn alone onto a transparent ground, so what lies behind it, such as the
    // menu's background, does not count as its ink. It must be mapped by then, which the caller
    // waits for.
    GdkPaintable *paintable = gtk_widget_paintable_new(w);
    const int width = gtk_widget_get_width(w), height = gtk_widget_get_height(w);
    GtkSnapshot *s = gtk_snapshot_new();
    gdk_paintable_snapshot(paintable, s, width, height);
    // This consumes the snapshot, so it is not freed separately. The node is null when the widget
    // drew nothing, and the share is then 0.
    GskRenderNode *node = gtk_snapshot_free_to_node(s);
    g_object_unref(paintable);
    if (!node) {
        return 0;
    }
    test::Pixels d;
    // The renderer belongs to the widget's nearest native ancestor, which for a label in an open
    // popover is the popover and not the main window.
    GdkTexture *t = gsk_renderer_render_texture(gtk_native_get_renderer(gtk_widget_get_native(w)), node, nullptr);
    d.width = gdk_texture_get_width(t);
    d.height = gdk_texture_get_height(t);
    d.bytes.resize(std::size_t(d.width) * d.height * 4);
    gdk_texture_download(t, d.bytes.data(), std::size_t(d.width) * 4);
    g_object_unref(t);
    gsk_render_node_unref(node);
    std::size_t red = 0, inked = 0;
    for (int y = 0; y < d.height; ++y) {
        for (int x = 0; x < d.width; ++x) {
            const auto p = d.at(x, y);
            // Pixels less than half opaque count neither as ink nor as red, so the soft edges of
            // the glyphs do not dilute the share.
            if (p[3] < 128) {
                continue;
            }
            ++inked;
            red += (p[0] > 180 && p[1] < 110 && p[2] < 110) ? 1 : 0;
        }
    }
    return inked ? double(red) / double(inked) : 0;
}

TEST_F(FormControls, ButtonMenuEntriesSendTheirOwnPress)
{
    auto entry = [](uint32_t id, std::vector<GenericProps::Entry> p, uint32_t onPress) {
        return FerroUINode::make(id, "top_bar_action", std::nullopt, std::nullopt, props(std::move(p)), onPress, 0, {});
    };
    // The divider flag wins over the label: an entry with both must come out as a line, not as a
    // button reading "ignored".
    auto divider = [&](uint32_t id) { return entry(id, {{"divider", true}, {"label", std::string("ignored")}}, 0); };
    // Seven children give six items, since the plain text node 24 is left out: "-b--b-" stands for
    // 20, 21, 22, 25, 23 and 26. Edit is therefore items[1] and Delete items[4]. The button's own
    // press, callback 5, must not appear among the events at the end.
    show(screen({control(2, "button", {{"label", std::string("More")}, {"has_menu", true}}, 200, 44, 5,
                         {divider(20), entry(21, {{"label", std::string("Edit")}}, 31), divider(22), divider(25),
                          entry(23, {{"label", std::string("Delete")}, {"destructive", true}}, 33),
                          control(24, "text", {{"text", std::string("not an entry")}}), divider(26)})}));
    GtkMenuButton *menu = findChild<GtkMenuButton>(content(2), GTK_TYPE_MENU_BUTTON);
    ASSERT_NE(menu, nullptr);
    GtkPopover *popover = gtk_menu_button_get_popover(menu);
    ASSERT_NE(popover, nullptr);
    GtkWidget *list = gtk_popover_get_child(popover);
    ASSERT_NE(list, nullptr);
    // Every divider is a line, the first, the doubled and the last too.
    std::vector<GtkWidget *> items;
    std::string shape;
    for (GtkWidget *c = gtk_widget_get_first_child(list); c; c = gtk_widget_get_next_sibling(c)) {
        items.push_back(c);
        // Anything that is neither a line nor a button becomes "?", so a stray widget shows up in
        // the compared string instead of being skipped.
        shape += GTK_IS_SEPARATOR(c) ? "-" : GTK_IS_BUTTON(c) ? "b" : "?";
    }
    EXPECT_EQ(shape, "-b--b-");
    // This one must stop the test, because the code below indexes items 1 and 4.
    ASSERT_EQ(items.size(), 6u);

    // Open, the destructive entry is drawn red, the other not.
    gtk_menu_button_popup(menu);
    // A popover's content is mapped only once it is open. Drawing the labels before that would
    // give no ink to measure, and the short wait after it lets the opening finish.
    ASSERT_TRUE(spinUntil([&] { return gtk_widget_get_mapped(items[4]); }, 3s));
    spinFor(150ms);
    GtkWidget *deleteLabel = findChild<GtkWidget>(items[4], GTK_TYPE_LABEL);
    GtkWidget *editLabel = findChild<GtkWidget>(items[1], GTK_TYPE_LABEL);
    ASSERT_TRUE(deleteLabel && editLabel);
    EXPECT_GT(redShare(deleteLabel), 0.2);
    EXPECT_LT(redShare(editLabel), 0.01);

    // Choosing an entry closes the menu and sends that entry's own press.
    gtk_widget_activate(items[4]);
    EXPECT_TRUE(spinUntil([&] { return !gtk_widget_get_visible(GTK_WIDGET(popover)); }, 2s));
    // Edit is activated after the menu has closed. The two events, 33 from node 23 and then 31
    // from node 21, show that each entry carries its own callback and node.
    gtk_widget_activate(items[1]);
    EXPECT_EQ(settledEvents(), (std::vector<std::string>{"0:33:23", "0:31:21"}));
}

// What assistive technology reads for a switch: its title, or "a11y_label"
// in its place, never both.
TEST_F(FormControls, ToggleAccessibleNameIsTheTitleOrTheLabel)
{
    auto toggle = [](const char *a11y) {
        return control(2, "toggle", {{"label", std::string("Title")}, {"a11y_label", std::string(a11y)}}, 300, 44);
    };
    // The third round returns to an empty label on the same switch: the name set in the second
    // must be removed and the relation to the title restored. An empty string counts as no label.
    for (const char *a11y : {"", "Wi-Fi", ""}) {
        SCOPED_TRACE(a11y);
        show(screen({toggle(a11y)}));
        GtkSwitch *sw = findChild<GtkSwitch>(content(2), GTK_TYPE_SWITCH);
        ASSERT_NE(sw, nullptr);
        const bool byTitle = std::string(a11y).empty();
        EXPECT_EQ(bool(gtk_test_accessible_has_relation(GTK_ACCESSIBLE(sw), GTK_ACCESSIBLE_RELATION_LABELLED_BY)),
                  byTitle);
        EXPECT_EQ(bool(gtk_test_accessible_has_property(GTK_ACCESSIBLE(sw), GTK_ACCESSIBLE_PROPERTY_LABEL)), !byTitle);
        if (!byTitle) {
            // The check returns null when the property has the expected value. The message is
            // streamed only when the expectation fails, so the null is never printed.
            char *error = gtk_test_accessible_check_property(GTK_ACCESSIBLE(sw), GTK_ACCESSIBLE_PROPERTY_LABEL, a11y);
            EXPECT_EQ(error, nullptr) << error;
            g_free(error);
        }
    }
}

// The toggle reports every change of its value, adopted ones included; the
// checkbox only the user's taps. Neither reports PHP's answer to its own
// event.
TEST_F(FormControls, ToggleAndCheckboxReports)
{
    // The callback is ten times the node's id, so 20 belongs to the toggle and 30 to the checkbox.
    // The expected strings also differ in their event type: 3 for the toggle, 10 for the checkbox.
    auto boolControl = [](uint32_t id, const char *type, bool value, bool disabled = false) {
        return control(id, type,
                       {{"value", value},
                        {"label", std::string("Label")},
                        {"on_change", int64_t(id * 10)},
                        {"disabled", disabled}},
                       300, 44);
    };
    show(screen({boolControl(2, "toggle", true), boolControl(3, "checkbox", true)}));
    EXPECT_EQ(settledEvents(), (std::vector<std::string>{"3:20:2:1"})) << "a toggle published on reports it";

    GtkSwitch *sw = findChild<GtkSwitch>(content(2), GTK_TYPE_SWITCH);
    ASSERT_NE(sw, nullptr);
    EXPECT_TRUE(gtk_switch_get_active(sw));
    clickOn(GTK_WIDGET(sw));
    EXPECT_EQ(settledEvents(), (std::vector<std::string>{"3:20:2:0"}));
    clickOn(content(3));
    EXPECT_EQ(settledEvents(), (std::vector<std::string>{"10:30:3:0"}));
    // The checkbox's tap must leave the switch as the earlier click set it: off.
    EXPECT_FALSE(gtk_switch_get_active(sw));
    EXPECT_TRUE(hasState(content(3), GTK_ACCESSIBLE_STATE_CHECKED, GTK_ACCESSIBLE_TRISTATE_FALSE));
    EXPECT_EQ(a11yRecordOf(content(3)).value, std::optional<std::string>("Unchecked"));

    // PHP answers with the values sent: nothing moves, nothing is sent.
    show(screen({boolControl(2, "toggle", false), boolControl(3, "checkbox", false)}));
    EXPECT_EQ(settledEvents(), std::vector<std::string>{});
    // PHP changes both: each adopts; only the toggle reports.
    show(screen({boolControl(2, "toggle", true), boolControl(3, "checkbox", true)}));
    EXPECT_EQ(settledEvents(), (std::vector<std::string>{"3:20:2:1"}));
    EXPECT_TRUE(gtk_switch_get_active(sw));
    EXPECT_EQ(a11yRecordOf(content(3)).value, std::optional<std::string>("Checked"));

    // A disabled checkbox ignores taps, at half opacity; PHP still moves it.
    show(screen({boolControl(2, "toggle", true), boolControl(3, "checkbox", true, true)}));
    clickOn(content(3));
    EXPECT_EQ(settledEvents(), std::vector<std::string>{});
    EXPECT_NEAR(gtk_widget_get_opacity(content(3)), 0.5, 0.01);
    show(screen({boolControl(2, "toggle", true), boolControl(3, "checkbox", false, true)}));
    EXPECT_EQ(a11yRecordOf(content(3)).value, std::optional<std::string>("Unchecked"));
}

// Change is callback id * 10 and submit id * 10 + 1, so node 4 reports edits to 40 and Enter to
// 41. The extra properties come after these two.
NodePtr textInput(uint32_t id, const char *type, std::vector<GenericProps::Entry> extra)
{
    std::vector<GenericProps::Entry> p{{"on_change", int64_t(id * 10)}, {"on_submit", int64_t(id * 10 + 1)}};
    for (auto &e : extra) {
        p.push_back(std::move(e));
    }
    return control(id, type, std::move(p), 360, 0);
}

// Typing into real fields: live reports each keystroke; blur reports once
// when focus moves on; Enter submits a single-line field after its flush.
TEST_F(FormControls, TypingLiveBlurAndSubmit)
{
    show(screen({textInput(2, "bare_text_input", {}),
                 textInput(3, "outlined_text_input", {{"sync_mode", std::string("blur")}, {"label", std::string("B")}}),
                 textInput(4, "filled_text_input", {{"sync_mode", std::string("debounce")}})}));
    // The click goes to the widget that takes the typing, not to the content around it, which may
    // also hold a label and a border.
    clickOn(textInputEditable(content(2)));
    type("abc");
    EXPECT_EQ(settledEvents(), (std::vector<std::string>{"2:20:2:a", "2:20:2:ab", "2:20:2:abc"}));

    clickOn(textInputEditable(content(3)));
    type("xy");
    EXPECT_EQ(settledEvents(), std::vector<std::string>{}) << "blur waits";
    clickOn(textInputEditable(content(4))); // focus moves on: the flush
    EXPECT_EQ(settledEvents(), (std::vector<std::string>{"2:30:3:xy"}));

    // Debounce, then Enter before the wait ends: the text, then the submit.
    type("q");
    // Enter must not overtake the text: the change for callback 40 has to be in the queue before
    // the submit for 41, or PHP would handle the submit with an outdated value.
    xdo("key Return");
    EXPECT_EQ(settledEvents(), (std::vector<std::string>{"2:40:4:q", "4:41:4:q"}));
    spinFor(400ms);
    EXPECT_EQ(events(), std::vector<std::string>{}) << "the cancelled wait sends nothing";

    // The blur field goes while it holds the focus: its edit is sent, not
    // lost (its focus leaving and its disposal both send it, once).
    clickOn(textInputEditable(content(3)));
    type("z");
    EXPECT_EQ(settledEvents(), std::vector<std::string>{});
    // Node 3 is missing from this screen, so its field is taken down with an unreported edit.
    // Exactly one event is expected although two paths could send it.
    show(screen({textInput(2, "bare_text_input", {}),
                 textInput(4, "filled_text_input", {{"sync_mode", std::string("debounce")}})}));
    EXPECT_EQ(settledEvents(), (std::vector<std::string>{"2:30:3:xyz"}));
}

// A typed key's frame is queued at the buffer's insert, before the field's
// own handlers on it (they lay the whole text out again) have run; an edit
// over a selection reports its steps as the field makes them, none twice.
TEST_F(FormControls, TypedTextIsQueuedAtItsInsert)
{
    show(screen({textInput(2, "bare_text_input", {{"value", std::string("hello")}})}));
    // A field published with a value reports it once. Reading that event here also empties the
    // queue, which the depth of 1 expected further down depends on.
    EXPECT_EQ(settledEvents(), (std::vector<std::string>{"2:20:2:hello"}));
    GtkWidget *field = textInputEditable(content(2));
    ASSERT_TRUE(GTK_IS_TEXT(field));
    std::vector<uint32_t> queuedAtInsert;
    // Connected after the field's own handlers: runs once they are done.
    const gulong watch = g_signal_connect(gtk_text_get_buffer(GTK_TEXT(field)), "inserted-text",
                                          G_CALLBACK(+[](GtkEntryBuffer *, guint, const char *, guint, gpointer at) {
                                              FrvnEventQueueStats stats;
                                              frvn_get_event_queue_stats(&stats);
                                              static_cast<std::vector<uint32_t> *>(at)->push_back(stats.depth);
                                          }),
                                          &queuedAtInsert);
    clickOn(field);
    // The click may put the caret inside "hello"; End moves it behind the last letter so that the
    // result is "hellox".
    xdo("key End");
    type("x");
    EXPECT_EQ(settledEvents(), (std::vector<std::string>{"2:20:2:hellox"}));
    EXPECT_EQ(queuedAtInsert, std::vector<uint32_t>{1}) << "the frame of \"x\" waits when the insert is done";
    // The handler holds the address of a local vector, so it must go before that vector does.
    // Removing it here also keeps the edits below out of the record.
    g_signal_handler_disconnect(gtk_text_get_buffer(GTK_TEXT(field)), watch);

    xdo("key ctrl+a");
    type("y");
    xdo("key BackSpace");
    // Replacing the selection is two steps for the field, a deletion leaving "" and an insertion
    // giving "y"; BackSpace then empties it again. Hence three events from two keys.
    EXPECT_EQ(settledEvents(), (std::vector<std::string>{"2:20:2:", "2:20:2:y", "2:20:2:"}));
}

TEST_F(FormControls, SecureMultilineAndLimit)
{
    show(screen({textInput(2, "bare_text_input", {{"secure", true}, {"multiline", true}, {"value", std::string("pw")}}),
                 textInput(3, "bare_text_input", {{"multiline", true}, {"min_lines", int64_t(3)}}),
                 textInput(4, "bare_text_input", {{"max_length", int64_t(3)}})}));
    // Only node 2 was published with a value, so only it reports at the start; the two empty
    // fields send nothing.
    EXPECT_EQ(settledEvents(), (std::vector<std::string>{"2:20:2:pw"}));
    GtkWidget *secure = textInputEditable(content(2));
    ASSERT_TRUE(GTK_IS_TEXT(secure)) << "secure wins over multiline";
    EXPECT_FALSE(gtk_text_get_visibility(GTK_TEXT(secure)));
    EXPECT_EQ(gtk_text_get_input_purpose(GTK_TEXT(secure)), GTK_INPUT_PURPOSE_PASSWORD);

    GtkWidget *multi = textInputEditable(content(3));
    ASSERT_TRUE(GTK_IS_TEXT_VIEW(multi));
    clickOn(multi);
    type("a");
    xdo("key Return");
    type("b");
    xdo("key ctrl+Return");
    // Plain Enter is an edit here and reports "a\n" as a change. Ctrl+Enter adds nothing to the
    // text and sends the submit, type 4, with both lines.
    EXPECT_EQ(settledEvents(), (std::vector<std::string>{"2:30:3:a", "2:30:3:a\n", "2:30:3:a\nb", "4:31:3:a\nb"}));

    clickOn(textInputEditable(content(4)));
    type("abcd");
    const std::vector<std::string> got = settledEvents();
    // The number of reports for the four keys is left open; the last one and the field's text must
    // both stop at "abc". The check stops the test on an empty list, where back() would be
    // undefined.
    ASSERT_FALSE(got.empty());
    EXPECT_EQ(got.back(), "2:40:4:abc");
    EXPECT_STREQ(gtk_editable_get_text(GTK_EDITABLE(textInputEditable(content(4)))), "abc");
}

TEST(TextInputKeyboard, InputPurposes)
{
    // Upper and lower case do not matter, "numberpassword" gives the plain number purpose, and an
    // unknown or empty name falls back to free-form input.
    const std::vector<std::pair<std::string, GtkInputPurpose>> cases{
        {"number", GTK_INPUT_PURPOSE_NUMBER},   {"DECIMAL", GTK_INPUT_PURPOSE_NUMBER},
        {"Email", GTK_INPUT_PURPOSE_EMAIL},     {"phone", GTK_INPUT_PURPOSE_PHONE},
        {"url", GTK_INPUT_PURPOSE_URL},         {"numberpassword", GTK_INPUT_PURPOSE_NUMBER},
        {"numbr", GTK_INPUT_PURPOSE_FREE_FORM}, {"", GTK_INPUT_PURPOSE_FREE_FORM},
    };
    for (const auto &[name, purpose] : cases) {
        EXPECT_EQ(inputPurposeFor(name), purpose) << name;
    }
}

// The decorated inputs' accessibility texts, set on the field a screen
// reader lands on: the error is the hint, or the value when PHP gives a
// hint; read-only and disabled fields take no focus.
TEST_F(FormControls, DecoratedAccessibilityAndLocks)
{
    struct Case {
        std::vector<GenericProps::Entry> props;
        std::optional<std::string> label, hint, value;
        bool invalid;
    };
    // A nullopt means that the record must hold nothing. A hint of " " still counts as given and
    // moves the error text to the value. Supporting text without an error stays out of the record,
    // and an error without supporting text only sets the invalid state.
    const std::vector<Case> cases{
        {{{"label", std::string("Email")}}, "Email", std::nullopt, std::nullopt, false},
        {{{"label", std::string("Email")}, {"a11y_label", std::string("Mail")}},
         "Mail",
         std::nullopt,
         std::nullopt,
         false},
        {{{"is_error", true}, {"supporting", std::string("Required")}}, std::nullopt, "Required", std::nullopt, true},
        {{{"is_error", true}, {"supporting", std::string("Required")}, {"a11y_hint", std::string(" ")}},
         std::nullopt,
         " ",
         "Required",
         true},
        {{{"is_error", true}}, std::nullopt, std::nullopt, std::nullopt, true},
        {{{"supporting", std::string("Help")}}, std::nullopt, std::nullopt, std::nullopt, false},
    };
    for (const char *type : {"filled_text_input", "outlined_text_input"}) {
        for (std::size_t i = 0; i < cases.size(); ++i) {
            SCOPED_TRACE(std::string(type) + " " + std::to_string(i));
            // Within one type the cases follow each other on the same node, so texts from the case
            // before must be cleared: after "Mail" the next case expects no label at all.
            show(screen({textInput(2, type, cases[i].props)}));
            GtkWidget *field = textInputEditable(content(2));
            ASSERT_NE(field, nullptr);
            const A11yRecord r = a11yRecordOf(field);
            EXPECT_EQ(r.label, cases[i].label);
            EXPECT_EQ(r.hint, cases[i].hint);
            EXPECT_EQ(r.value, cases[i].value);
            EXPECT_TRUE(hasState(field, GTK_ACCESSIBLE_STATE_INVALID,
                                 cases[i].invalid ? GTK_ACCESSIBLE_INVALID_TRUE : GTK_ACCESSIBLE_INVALID_FALSE));
        }
    }
    for (const char *lock : {"read_only", "disabled"}) {
        SCOPED_TRACE(lock);
        show(screen({textInput(2, "outlined_text_input", {{lock, true}, {"value", std::string("v")}})}));
        // The report of the initial "v" is dropped here, so that an event seen later could only
        // come from the typing.
        events();
        GtkWidget *field = textInputEditable(content(2));
        EXPECT_FALSE(gtk_widget_get_focusable(field));
        clickOn(field);
        type("zz");
        EXPECT_EQ(settledEvents(), std::vector<std::string>{});
        EXPECT_STREQ(gtk_editable_get_text(GTK_EDITABLE(field)), "v");
    }
}

// Searches in the same order as findChild, but by CSS class, for boxes whose widget type would not
// tell them apart.
GtkWidget *byClass(GtkWidget *root, const char *cssClass)
{
    if (gtk_widget_has_css_class(root, cssClass)) {
        return root;
    }
    for (GtkWidget *c = gtk_widget_get_first_child(root); c; c = gtk_widget_get_next_sibling(c)) {
        if (GtkWidget *found = byClass(c, cssClass)) {
            return found;
        }
    }
    return nullptr;
}

// The colours drawn come from the theme's tokens: the variant's fill, the
// switch's tint, the inputs' borders and fills by state.
TEST_F(FormControls, LooksFollowTheTokens)
{
    // The four colours are clearly different from one another, so a sampled pixel shows which
    // token was used. They are set before the screen is built and drawn.
    FerroUITokens tokens = FerroUITokens::fallback();
    tokens.primary = 0xFF1040C0u;
    tokens.surfaceVariant = 0xFFD0E0D0u;
    tokens.outline = 0xFF606060u;
    tokens.destructive = 0xFFD01010u;
    FerroUITheme::shared().light.set(tokens);
    show(screen({control(2, "button", {{"label", std::string("Go")}}, 200, 44),
                 control(3, "button", {{"label", std::string("Go")}, {"disabled", true}}, 200, 44),
                 control(4, "toggle", {{"value", true}}, 300, 44), control(5, "outlined_text_input", {}, 300, 0),
                 control(6, "outlined_text_input", {{"is_error", true}}, 300, 0),
                 control(7, "filled_text_input", {}, 300, 0)}));
    const test::Pixels px = test::drawWindow(window_, kWidth, kHeight);
    ASSERT_GT(px.width, 0);
    auto boundsOf = [&](GtkWidget *w) {
        graphene_rect_t b;
        EXPECT_TRUE(gtk_widget_compute_bounds(w, window_, &b));
        return b;
    };
    // fx and fy are fractions of the widget's own box: 0.1 and 0.5 on a button 200 wide is the
    // pixel 20 in from the left at half height, away from the rounded corners and ahead of the
    // text.
    auto pixel = [&](GtkWidget *w, double fx, double fy) {
        const graphene_rect_t b = boundsOf(w);
        return px.at(int(b.origin.x + b.size.width * fx), int(b.origin.y + b.size.height * fy));
    };
    GtkWidget *enabled = GTK_WIDGET(findChild<GtkButton>(content(2), GTK_TYPE_BUTTON));
    GtkWidget *disabled = GTK_WIDGET(findChild<GtkButton>(content(3), GTK_TYPE_BUTTON));
    EXPECT_TRUE(test::near(pixel(enabled, 0.1, 0.5), tokens.primary)) << test::rgb(pixel(enabled, 0.1, 0.5));
    EXPECT_TRUE(test::near(pixel(disabled, 0.1, 0.5), tokens.surfaceVariant)) << test::rgb(pixel(disabled, 0.1, 0.5));
    GtkWidget *sw = GTK_WIDGET(findChild<GtkSwitch>(content(4), GTK_TYPE_SWITCH));
    // A switch that is on has its knob at the right, so the tinted track is sampled near the left
    // end. The tolerance is wider than for the buttons.
    EXPECT_TRUE(test::near(pixel(sw, 0.15, 0.5), tokens.primary, 40)) << test::rgb(pixel(sw, 0.15, 0.5));
    // Outlined: a 1-point outline border, 2 points of the error colour.
    for (auto [id, colour, width] : {std::tuple{5u, tokens.outline, 1}, std::tuple{6u, tokens.destructive, 2}}) {
        SCOPED_TRACE(id);
        const graphene_rect_t b = boundsOf(byClass(content(id), "ferro-field-box"));
        const int y = int(b.origin.y + b.size.height / 2);
        const int x = int(b.origin.x);
        EXPECT_TRUE(test::near(px.at(x + width - 1, y), colour, 24)) << test::rgb(px.at(x + width - 1, y));
        EXPECT_FALSE(test::near(px.at(x + width + 1, y), colour, 24)) << "the border is " << width << " wide";
    }
    // Filled: the variant surface inside, the outline along the bottom.
    const graphene_rect_t f = boundsOf(byClass(content(7), "ferro-field-box"));
    const int fx = int(f.origin.x + f.size.width / 2);
    EXPECT_TRUE(test::near(px.at(fx, int(f.origin.y + f.size.height / 2)), tokens.surfaceVariant))
        << test::rgb(px.at(fx, int(f.origin.y + f.size.height / 2)));
    // The bottom line is sampled in the last pixel row of the box, hence the - 1; the row at
    // origin plus height already lies below it.
    EXPECT_TRUE(test::near(px.at(fx, int(f.origin.y + f.size.height) - 1), tokens.outline, 24))
        << test::rgb(px.at(fx, int(f.origin.y + f.size.height) - 1));
    // The theme is shared by the whole process, so the fallback colours are put back for the tests
    // that run after this one.
    FerroUITheme::shared().light.set(FerroUITokens::fallback());
}

} // namespace
} // namespace ferro
