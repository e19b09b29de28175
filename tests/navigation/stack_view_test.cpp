// The stack view on real widgets under Xvfb: changes of one main-loop turn
// make one transition, nothing slides with GTK's animations off, and a
// change that arrives during an edge drag waits for the drag to end (real
// pointer input through XTest).
#include <gtest/gtest.h>

#include <glib.h>

#include <chrono>
#include <string>
#include <vector>

#include "main_loop.h"
#include "stack_view.h"
#include "x_pointer.h"

namespace ferro {
namespace {

using namespace std::chrono_literals;

// Built as a local in each test, so every test has its own window and view, and the destructor
// runs even when an ASSERT leaves the test early. The callbacks below keep its address, so it must
// stay where it was constructed.
struct Fixture {
    GtkWidget *window = nullptr;
    std::unique_ptr<StackView> view;
    // The number of levels kept, one entry for each back navigation the view reports through its
    // userBack hook.
    std::vector<std::size_t> backs;
    std::vector<GtkStackTransitionType> started;
    int levelCount = 0;

    Fixture()
    {
        gtk_init();
        StackView::Hooks hooks;
        hooks.userBack = [this](std::size_t kept) { backs.push_back(kept); };
        view = StackView::create(std::move(hooks));
        window = gtk_window_new();
        gtk_window_set_default_size(GTK_WINDOW(window), 400, 500);
        gtk_window_set_child(GTK_WINDOW(window), view->widget());
        gtk_window_present(GTK_WINDOW(window));
        GtkWidget *stack = gtk_widget_get_first_child(view->widget());
        // The property changes at the start and at the end of a transition. Only the start is
        // recorded, so one slide gives one entry. Connected before any level is set, so the first
        // level's appearance is watched too.
        g_signal_connect_swapped(stack, "notify::transition-running", G_CALLBACK(+[](Fixture *f) {
                                     GtkStack *s = GTK_STACK(gtk_widget_get_first_child(f->view->widget()));
                                     if (gtk_stack_get_transition_running(s)) {
                                         f->started.push_back(gtk_stack_get_transition_type(s));
                                     }
                                 }),
                                 this);
        // The tests aim the pointer at positions inside the window, so it has to be on screen at
        // its full width before they begin.
        test::spinUntil([&] { return gtk_widget_get_mapped(window) && gtk_widget_get_width(window) == 400; });
    }
    ~Fixture()
    {
        // The members are destroyed after this body, so the view still exists while the main loop
        // works off what destroying the window left queued.
        gtk_window_destroy(GTK_WINDOW(window));
        test::drainMainContext();
    }

    StackView::Level level(const std::string &key)
    {
        GtkWidget *w = gtk_label_new(key.c_str());
        ++levelCount;
        return {key, w};
    }

    // Both conditions are needed: a change is applied in a later main-loop turn, so right after a
    // push no transition runs yet and the old level is still the visible one. Needs at least one
    // level, because depth() - 1 would wrap around at 0. Returns false if rest is not reached in
    // three seconds.
    bool atRest()
    {
        return test::spinUntil(
            [&] {
                return !view->transitionRunning() && view->visibleWidget() == view->level(view->depth() - 1).widget;
            },
            3000ms);
    }

    bool xdotool(const std::vector<std::string> &args)
    {
        // The array only borrows the strings of args, which outlive the call, and must end with a
        // null pointer. The call blocks, so the main loop does not turn while xdotool runs; GTK
        // handles the input when the test spins afterwards.
        std::vector<char *> argv{const_cast<char *>("xdotool")};
        for (const auto &a : args) {
            argv.push_back(const_cast<char *>(a.c_str()));
        }
        argv.push_back(nullptr);
        int status = 1;
        GError *error = nullptr;
        const bool ran = g_spawn_sync(nullptr, argv.data(), nullptr, G_SPAWN_SEARCH_PATH, nullptr, nullptr, nullptr,
                                      nullptr, &status, &error);
        g_clear_error(&error);
        return ran && status == 0;
    }
};

TEST(StackView, ChangesOfOneTurnMakeOneTransition)
{
    Fixture f;
    f.view->setLevels({f.level("/a")});
    ASSERT_TRUE(f.atRest());
    EXPECT_TRUE(f.started.empty()) << "the first level appears without a slide";

    // No main-loop turn runs between the two pushes, so the view goes from /a straight to /c with
    // a single slide.
    f.view->push(f.level("/b"));
    f.view->push(f.level("/c"));
    ASSERT_TRUE(f.atRest());
    EXPECT_EQ(f.started, (std::vector<GtkStackTransitionType>{GTK_STACK_TRANSITION_TYPE_SLIDE_LEFT}));
    EXPECT_EQ(f.view->depth(), 3u);

    f.started.clear();
    f.view->popTo(2);
    f.view->popTo(1);
    ASSERT_TRUE(f.atRest());
    EXPECT_EQ(f.started, (std::vector<GtkStackTransitionType>{GTK_STACK_TRANSITION_TYPE_SLIDE_RIGHT}));
    // The dropped levels leave the stack once it is at rest.
    GtkWidget *stack = gtk_widget_get_first_child(f.view->widget());
    // A GtkStack keeps hidden pages as children too, so counting the children shows whether /b and
    // /c were really removed or are merely out of sight.
    int pages = 0;
    for (GtkWidget *c = gtk_widget_get_first_child(stack); c; c = gtk_widget_get_next_sibling(c)) {
        ++pages;
    }
    EXPECT_EQ(pages, 1);
    EXPECT_TRUE(f.backs.empty()) << "changes by the owner are not user back navigation";
}

TEST(StackView, NothingSlidesWithAnimationsOff)
{
    Fixture f;
    // The settings object belongs to the display and is shared with the other tests of the
    // process, so the value is set back before the checks.
    GtkSettings *settings = gtk_widget_get_settings(f.window);
    g_object_set(settings, "gtk-enable-animations", FALSE, nullptr);
    f.view->setLevels({f.level("/a")});
    ASSERT_TRUE(f.atRest());
    f.view->push(f.level("/b"));
    ASSERT_TRUE(f.atRest());
    // Keeps one of two levels. Unlike popTo() this counts as the user's navigation, so the hook
    // reports 1.
    f.view->userBack(1);
    ASSERT_TRUE(f.atRest());
    g_object_set(settings, "gtk-enable-animations", TRUE, nullptr);
    EXPECT_TRUE(f.started.empty());
    EXPECT_EQ(f.backs, (std::vector<std::size_t>{1}));
}

TEST(StackView, AChangeDuringAnEdgeDragWaitsForItsEnd)
{
    Fixture f;
    f.view->setLevels({f.level("/a"), f.level("/b")});
    ASSERT_TRUE(f.atRest());
    const std::string xid = test::xidOf(f.window);
    ASSERT_FALSE(xid.empty());
    // Presses 4 px from the left edge and moves to 40 and then 100 px, with short sleeps that
    // spread the motion out. There is no mouseup, so the button is still down when the command
    // returns.
    ASSERT_TRUE(f.xdotool({"windowfocus", xid,     "mousemove", "--window",  xid,        "4",   "250", "mousedown",
                           "1",           "sleep", "0.05",      "mousemove", "--window", xid,   "40",  "250",
                           "sleep",       "0.05",  "mousemove", "--window",  xid,        "100", "250"}));
    ASSERT_TRUE(test::spinUntil([&] { return f.view->swiping(); }, 3000ms)) << "the drag did not take";
    // Taken before the push, so the checks below can tell whether the level under the finger is
    // still the one shown.
    GtkWidget *b = f.view->level(1).widget;
    f.view->push(f.level("/c")); // PHP's push arrives mid-drag
    test::spinFor(200ms);
    EXPECT_EQ(f.view->visibleWidget(), b) << "applied during the drag";
    // Released at 250 of 400 px, past the middle, which completes the back navigation. Of /a, /b
    // and the waiting /c one level is kept, hence the reported 1.
    ASSERT_TRUE(f.xdotool({"mousemove", "--window", xid, "250", "250", "sleep", "0.05", "mouseup", "1"}));
    ASSERT_TRUE(test::spinUntil([&] { return !f.view->swiping(); }, 3000ms));
    ASSERT_TRUE(f.atRest()) << f.view->depth() << " running " << f.view->transitionRunning() << " backs "
                            << f.backs.size() << " visible " << (f.view->visibleWidget() == b);
    // The dragged level went back, with what arrived above it.
    EXPECT_EQ(f.backs, (std::vector<std::size_t>{1}));
    EXPECT_EQ(f.view->depth(), 1u);
    EXPECT_TRUE(f.started.empty()) << "no slide after the finger's";

    // A short drag puts the pending change through when it ends.
    f.view->push(f.level("/d"));
    ASSERT_TRUE(f.atRest());
    test::spinFor(600ms); // past the double-click time
    // This time the finger gets to 60 of 400 px, and letting go there does not navigate back. The
    // waiting /e is then applied: /a, /d and /e make a depth of 3, and backs keeps its single
    // entry from the first drag.
    ASSERT_TRUE(f.xdotool({"mousemove", "--window", xid,         "4",        "250", "mousedown", "1",
                           "sleep",     "0.05",     "mousemove", "--window", xid,   "40",        "250",
                           "sleep",     "0.05",     "mousemove", "--window", xid,   "60",        "250"}));
    ASSERT_TRUE(test::spinUntil([&] { return f.view->swiping(); }, 3000ms));
    f.view->push(f.level("/e"));
    test::spinFor(100ms);
    EXPECT_EQ(f.view->visibleWidget(), f.view->level(1).widget);
    ASSERT_TRUE(f.xdotool({"mouseup", "1"}));
    ASSERT_TRUE(f.atRest());
    EXPECT_EQ(f.view->depth(), 3u);
    EXPECT_EQ(f.backs.size(), 1u);
}

} // namespace
} // namespace ferro
