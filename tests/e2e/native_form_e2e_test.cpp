// The controls end to end, with the GSK cairo renderer under Xvfb: the
// example app's sign-in form ("_test/native/form/<mode>") published
// from PHP; XTest types into the real window, clicks and presses Enter;
// PHP records every event it takes, and the test compares them in order
// and payload. Then typing faster than PHP's round trip, once with PHP
// republishing every 50 ms and once with PHP taking 30 ms per text: the
// field keeps what was typed, PHP's last text is it, and each keystroke
// gives one event.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "main_loop.h"
#include "native_harness.h"
#include "native_harness_env.h"
#include "node_widget.h"
#include "text_field.h"
#include "x_keymap.h"

namespace ferro {
namespace {

using test::NativeHarness;
using namespace std::chrono_literals;

const auto *g_env = ::testing::AddGlobalTestEnvironment(new test::NativeHarnessEnvironment);
using test::harness;

// The form's node ids.
constexpr uint32_t kEmail = 10, kName = 11, kNote = 12, kPassword = 13, kToggle = 14, kCheckbox = 15, kButton = 16;

// The events of the form PHP took since 'from', as "type:node[:payload]".
std::vector<std::string> formEvents(std::size_t from = 0)
{
    std::vector<std::string> out;
    const auto all = harness().events();
    for (std::size_t i = from; i < all.size(); ++i) {
        const auto &e = all[i];
        if (e.value("route", "") != "form") {
            continue;
        }
        std::string s = std::to_string(e["type"].get<int>()) + ":" + std::to_string(e["node_id"].get<int64_t>());
        if (e.contains("text")) {
            s += ":" + e["text"].get<std::string>();
        }
        if (e.contains("value") && e["value"].is_boolean()) {
            s += e["value"].get<bool>() ? ":1" : ":0";
        }
        out.push_back(s);
    }
    return out;
}

GtkWidget *editableOf(uint32_t id)
{
    NodeView *v = harness().view(id);
    return v ? textInputEditable(v->contentWidget()) : nullptr;
}

std::string fieldText(uint32_t id)
{
    GtkWidget *e = editableOf(id);
    if (!e) {
        return "<none>";
    }
    if (GTK_IS_TEXT_VIEW(e)) {
        GtkTextBuffer *b = gtk_text_view_get_buffer(GTK_TEXT_VIEW(e));
        GtkTextIter s, t;
        gtk_text_buffer_get_bounds(b, &s, &t);
        char *text = gtk_text_buffer_get_text(b, &s, &t, FALSE);
        std::string out = text;
        g_free(text);
        return out;
    }
    return gtk_editable_get_text(GTK_EDITABLE(e));
}

template <typename T>
T *findChild(GtkWidget *root, GType type)
{
    if (!root) {
        return nullptr;
    }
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

// Waits until PHP has taken 'n' form events since 'from' and nothing more
// comes for a moment.
std::vector<std::string> awaitFormEvents(std::size_t from, std::size_t n)
{
    harness().waitFor([&] { return formEvents(from).size() >= n; }, 10s);
    test::spinFor(400ms);
    return formEvents(from);
}

TEST(NativeForm, TheFormEndToEnd)
{
    NativeHarness &h = harness();
    h.open("/_test/native/form/plain");
    ASSERT_TRUE(h.waitForScreen(1)) << "no form";
    std::size_t from = h.events().size();

    // Live: each keystroke, in order.
    ASSERT_TRUE(h.clickWidget(editableOf(kEmail)));
    ASSERT_TRUE(h.type("a@b"));
    EXPECT_EQ(awaitFormEvents(from, 3), (std::vector<std::string>{"2:10:a", "2:10:a@", "2:10:a@b"}));

    // Debounce, and Enter before the wait ends: the text is flushed, then
    // submitted.
    from = h.events().size();
    ASSERT_TRUE(h.clickWidget(editableOf(kName)));
    ASSERT_TRUE(h.type("Ann"));
    ASSERT_TRUE(h.key("Return"));
    EXPECT_EQ(awaitFormEvents(from, 2), (std::vector<std::string>{"2:11:Ann", "4:11:Ann"}));

    // A press while a debounced edit waits: focus leaves the field first,
    // so its text reaches PHP before the press.
    from = h.events().size();
    ASSERT_TRUE(h.type("e"));
    ASSERT_TRUE(h.click(kButton));
    EXPECT_EQ(awaitFormEvents(from, 2), (std::vector<std::string>{"2:11:Anne", "0:16"}));
    // PHP shows the button loading: insensitive and busy.
    GtkButton *button = findChild<GtkButton>(h.view(kButton)->contentWidget(), GTK_TYPE_BUTTON);
    ASSERT_NE(button, nullptr);
    EXPECT_TRUE(h.waitFor([&] { return !gtk_widget_get_sensitive(GTK_WIDGET(button)); })) << "not loading";
    char *busy = gtk_test_accessible_check_state(GTK_ACCESSIBLE(button), GTK_ACCESSIBLE_STATE_BUSY, TRUE);
    EXPECT_EQ(busy, nullptr) << busy;
    g_free(busy);

    // Live with keep-focus: Enter submits; PHP clears the field, which
    // adopts the empty text (and, live, reports it back) and keeps the focus.
    from = h.events().size();
    ASSERT_TRUE(h.clickWidget(editableOf(kNote)));
    ASSERT_TRUE(h.type("hi"));
    EXPECT_EQ(awaitFormEvents(from, 2), (std::vector<std::string>{"2:12:h", "2:12:hi"}));
    from = h.events().size();
    ASSERT_TRUE(h.key("Return"));
    EXPECT_EQ(awaitFormEvents(from, 2), (std::vector<std::string>{"4:12:hi", "2:12:"}));
    EXPECT_TRUE(h.waitFor([] { return fieldText(kNote).empty(); })) << fieldText(kNote);
    EXPECT_TRUE(h.waitFor([] { return gtk_widget_has_focus(editableOf(kNote)); })) << "the note field lost the focus";

    // Blur: the secure field reports nothing while typed, then its text
    // when the toggle takes the focus, before the toggle's own event; it
    // never shows its text.
    from = h.events().size();
    ASSERT_TRUE(h.clickWidget(editableOf(kPassword)));
    ASSERT_TRUE(h.type("pw"));
    test::spinFor(300ms);
    EXPECT_EQ(formEvents(from), std::vector<std::string>{});
    ASSERT_TRUE(GTK_IS_TEXT(editableOf(kPassword)));
    EXPECT_FALSE(gtk_text_get_visibility(GTK_TEXT(editableOf(kPassword))));
    GtkWidget *sw = GTK_WIDGET(findChild<GtkSwitch>(h.view(kToggle)->contentWidget(), GTK_TYPE_SWITCH));
    ASSERT_TRUE(h.clickWidget(sw));
    EXPECT_EQ(awaitFormEvents(from, 2), (std::vector<std::string>{"2:13:pw", "3:14:1"}));
    from = h.events().size();
    ASSERT_TRUE(h.click(kCheckbox));
    EXPECT_EQ(awaitFormEvents(from, 1), (std::vector<std::string>{"10:15:1"}));
    ASSERT_TRUE(h.leave());
}

// Typing "hello wörld" at 20 ms a key while PHP is slower than the typing.
TEST(NativeForm, FastTypingConvergesWithPhpSlowerThanTheKeys)
{
    const std::string typed = "hello w\xC3\xB6rld";
    ASSERT_TRUE(test::mapKeysymForTyping(harness().window(), "odiaeresis"));
    test::spinFor(300ms); // GDK takes the new keymap
    for (const char *mode : {"clock", "echo"}) {
        SCOPED_TRACE(mode);
        NativeHarness &h = harness();
        h.open(std::string("/_test/native/form/") + mode);
        ASSERT_TRUE(h.waitForScreen(1)) << "no form";
        // The fields kept from the last form adopt this one's empty values
        // (and report them); that settles first.
        test::spinFor(700ms);
        const std::size_t from = h.events().size();
        ASSERT_TRUE(h.clickWidget(editableOf(kEmail)));
        ASSERT_TRUE(h.type(typed, 20));
        // Until PHP holds the typed text and the screen is quiet.
        ASSERT_TRUE(h.waitFor(
            [&] {
                const auto got = formEvents(from);
                return !got.empty() && got.back() == "2:10:" + typed;
            },
            15s))
            << "field: " << fieldText(kEmail)
            << "; PHP's last: " << (formEvents(from).empty() ? "-" : formEvents(from).back()) << " of "
            << formEvents(from).size();
        test::spinFor(600ms);
        const std::vector<std::string> got = formEvents(from);
        EXPECT_EQ(fieldText(kEmail), typed);
        ASSERT_FALSE(got.empty());
        EXPECT_EQ(got.back(), "2:10:" + typed);
        // One event per keystroke (11 characters), none echoed back.
        EXPECT_EQ(got.size(), 11u);
        ASSERT_TRUE(h.leave());
    }
}

} // namespace
} // namespace ferro
