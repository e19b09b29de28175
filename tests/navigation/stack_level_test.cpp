// A stack level's bar on real widgets: which back control it carries, the
// title forms, the hidden bar, and the action menu's entries.
#include <gtest/gtest.h>

#include "main_loop.h"
#include "pixels.h"
#include "stack_level.h"
#include "stack_view.h"
#include "widget_lookup.h"

namespace ferro {
namespace {

// The two empty optionals are the layout and the style, and the first 0 is the press callback, so
// nodes built here have none of the three. What a test checks comes from the type, props and
// children it passes.
NodePtr node(uint32_t id, std::string type, std::vector<GenericProps::Entry> props = {}, NodeList children = {})
{
    return FerroUINode::make(id, std::move(type), std::nullopt, std::nullopt, GenericProps(std::move(props)), 0, 0,
                             std::move(children));
}

GtkWidget *findByName(GtkWidget *top, const char *name) { return test::widgetNamed(top, name); }

class StackLevelTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        gtk_init();
        view = StackView::create({});
    }
    // Each level takes this view by reference. The levels are locals of the test bodies, so they
    // are gone before googletest destroys the fixture and the view with it.
    std::unique_ptr<StackView> view;
};

TEST_F(StackLevelTest, BackControlByLevelAndProp)
{
    struct Case {
        bool isRoot, back, hasButton;
    };
    // Only a root level whose "back" is false goes without a button. Every pass makes its own
    // level, so a button cannot be left over from the pass before.
    for (const Case &c :
         {Case{true, false, false}, Case{true, true, true}, Case{false, false, true}, Case{false, true, true}}) {
        StackLevel level("/x", c.isRoot, *view, ColorScheme::light);
        level.update(node(1, "ferro_root_stack", {{"title", std::string("T")}, {"back", c.back}}));
        EXPECT_EQ(level.backButton() != nullptr, c.hasButton) << c.isRoot << " " << c.back;
    }
}

TEST_F(StackLevelTest, TitleFormsAndTheHiddenBar)
{
    StackLevel level("/x", true, *view, ColorScheme::light);
    level.update(node(1, "ferro_root_stack", {{"title", std::string("Inbox")}, {"subtitle", std::string("3 new")}}));
    EXPECT_NE(findByName(level.headerBar(), "subtitle"), nullptr) << "inline with a subtitle: two lines in the bar";

    // The same level is updated again, so this also covers leaving a form: the two-line title of
    // the first update has to be gone from the bar.
    level.update(node(
        1, "ferro_root_stack",
        {{"title", std::string("Inbox")}, {"subtitle", std::string("3 new")}, {"display_mode", std::string("large")}}));
    EXPECT_EQ(findByName(level.headerBar(), "subtitle"), nullptr) << "large: no two-line bar title";
    // Searched from the level's whole widget, because the large title is a sibling of the header
    // bar and not a child of it.
    GtkWidget *large = findByName(level.widget(), "title");
    ASSERT_NE(large, nullptr);
    EXPECT_TRUE(gtk_widget_has_css_class(large, "title-1"));

    level.update(node(1, "ferro_root_stack", {{"title", std::string("Inbox")}, {"hide_nav_bar", true}}));
    EXPECT_FALSE(gtk_widget_get_visible(level.headerBar()));
}

TEST_F(StackLevelTest, ActionMenuEntries)
{
    StackLevel level("/x", true, *view, ColorScheme::light);
    // Its child nodes turn action 20 into a menu button, while action 10, without children, stays
    // a plain button. The bar names both after their node ids.
    auto menu = node(20, "top_bar_action", {},
                     {node(21, "top_bar_action", {{"label", std::string("Rename")}}),
                      node(22, "top_bar_action", {{"divider", true}}),
                      node(23, "top_bar_action", {{"label", std::string("Delete")}, {"destructive", true}})});
    level.update(node(1, "ferro_root_stack", {}, {node(10, "top_bar_action"), menu}));
    GtkWidget *plain = findByName(level.headerBar(), "action-10");
    GtkWidget *button = findByName(level.headerBar(), "action-20");
    ASSERT_TRUE(plain && GTK_IS_BUTTON(plain));
    ASSERT_TRUE(button && GTK_IS_MENU_BUTTON(button));
    GtkWidget *popover = GTK_WIDGET(gtk_menu_button_get_popover(GTK_MENU_BUTTON(button)));
    GtkWidget *list = gtk_popover_get_child(GTK_POPOVER(popover));
    std::vector<GtkWidget *> entries;
    for (GtkWidget *c = gtk_widget_get_first_child(list); c; c = gtk_widget_get_next_sibling(c)) {
        entries.push_back(c);
    }
    // One widget per menu node, in node order: entries 0 to 2 stand for nodes 21 to 23. This has
    // to stop the test on a mismatch, since the lines below index the vector.
    ASSERT_EQ(entries.size(), 3u);
    EXPECT_TRUE(GTK_IS_BUTTON(entries[0]));
    EXPECT_TRUE(GTK_IS_SEPARATOR(entries[1]));
    EXPECT_TRUE(gtk_widget_has_css_class(entries[2], "destructive-action"));
    EXPECT_FALSE(gtk_widget_has_css_class(entries[0], "destructive-action"));
}

// "hide_nav_bar" hides the whole navigation bar: the bar, the large title
// and the search field; showing it again brings them back, the typed text
// kept.
TEST_F(StackLevelTest, HiddenNavigationBarTakesTheLargeTitleAndSearchField)
{
    StackLevel level("/x", true, *view, ColorScheme::light);
    auto publish = [&](bool hidden) {
        level.update(node(1, "ferro_root_stack",
                          {{"title", std::string("Inbox")},
                           {"display_mode", std::string("large")},
                           {"search_placeholder", std::string("Find")},
                           {"hide_nav_bar", hidden}}));
    };
    publish(false);
    // Found by position: the large title directly follows the header bar, so a widget put between
    // the two would be taken for it.
    GtkWidget *large = gtk_widget_get_next_sibling(level.headerBar());
    ASSERT_NE(level.searchEntry(), nullptr);
    gtk_editable_set_text(GTK_EDITABLE(level.searchEntry()), "ad");
    EXPECT_TRUE(gtk_widget_get_visible(large) && gtk_widget_get_visible(level.searchEntry()));
    EXPECT_GT(level.navigationBarHeight(), 0);

    publish(true);
    large = gtk_widget_get_next_sibling(level.headerBar());
    // Goes through every direct child except the content area instead of a list of known parts, so
    // another part of the navigation bar that stays visible fails here too.
    for (GtkWidget *w = level.widget() ? gtk_widget_get_first_child(level.widget()) : nullptr; w;
         w = gtk_widget_get_next_sibling(w)) {
        if (w != level.contentArea()) {
            EXPECT_FALSE(gtk_widget_get_visible(w)) << gtk_widget_get_name(w);
        }
    }
    EXPECT_EQ(level.navigationBarHeight(), 0);

    publish(false);
    EXPECT_TRUE(gtk_widget_get_visible(level.searchEntry()));
    EXPECT_STREQ(gtk_editable_get_text(GTK_EDITABLE(level.searchEntry())), "ad");
}

// The bar's scheme from its text colour: a light text asks for the dark
// bar, a dark text for the light one, drawn as such (pixels of the bar
// beside its title); a background colour from PHP still wins.
TEST_F(StackLevelTest, BarDrawsInTheSchemeItsTextColourAsksFor)
{
    setenv("GSK_RENDERER", "cairo", 0);
    // With the dark preference off and the level made for the light scheme, a dark bar has to come
    // from the row's own colours.
    g_object_set(gtk_settings_get_default(), "gtk-application-prefer-dark-theme", FALSE, nullptr);
    struct Case {
        int64_t textColor, background;
        bool darkBar;   // luminance of the bar's pixels below 0.3
        uint32_t exact; // 0: any of that scheme
    };
    const Case cases[] = {
        {0xFFFFFFFF, 0, true, 0},
        {0xFF000000, 0, false, 0},
        {0xFFFFFFFF, 0xFF3366CC, true, 0xFF3366CC},
        {0xFF000000, 0xFF3366CC, false, 0xFF3366CC},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.textColor);
        GtkWidget *window = gtk_window_new();
        gtk_window_set_default_size(GTK_WINDOW(window), 400, 300);
        StackLevel level("/x", true, *view, ColorScheme::light);
        std::vector<GenericProps::Entry> props{{"title", std::string("Inbox")}, {"text_color", c.textColor}};
        // A background of 0 in the table means that the prop is left out altogether, not that
        // black is sent.
        if (c.background) {
            props.push_back({"background_color", c.background});
        }
        level.update(node(1, "ferro_root_stack", props));
        gtk_window_set_child(GTK_WINDOW(window), level.widget());
        gtk_window_present(GTK_WINDOW(window));
        test::spinUntil([&] { return gtk_widget_get_height(level.headerBar()) > 0; });
        test::spinFor(std::chrono::milliseconds(50));
        const test::Pixels p = test::drawWindow(window, 400, 300);
        graphene_rect_t b{};
        ASSERT_TRUE(gtk_widget_compute_bounds(level.headerBar(), window, &b));
        const auto px = p.at(20, int(b.origin.y + b.size.height / 2));
        // Perceived brightness from 0 to 1. It can tell the two schemes apart but not judge a
        // colour from PHP: 0xFF3366CC gives (0.299 * 51 + 0.587 * 102 + 0.114 * 204) / 255, about
        // 0.39, which is above 0.3 although its row has a light text. Rows with an exact colour
        // are therefore compared with that colour, and their darkBar is not read.
        const double luminance = (0.299 * px[0] + 0.587 * px[1] + 0.114 * px[2]) / 255;
        if (c.exact) {
            EXPECT_TRUE(test::near(px, c.exact)) << test::rgb(px);
        } else {
            EXPECT_EQ(luminance < 0.3, c.darkBar) << test::rgb(px);
        }
        // The level lives until the end of this pass, longer than the window, so its widget is
        // taken out first and is not torn down together with the window.
        gtk_window_set_child(GTK_WINDOW(window), nullptr);
        gtk_window_destroy(GTK_WINDOW(window));
        test::drainMainContext();
    }
}

} // namespace
} // namespace ferro
