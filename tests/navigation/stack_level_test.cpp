// A stack level's bar on real widgets: which back control it carries, the
// title forms, the hidden bar, and the action menu's entries.
#include <gtest/gtest.h>

#include "stack_level.h"
#include "stack_view.h"

namespace ferro {
namespace {

NodePtr node(uint32_t id, std::string type, std::vector<GenericProps::Entry> props = {}, NodeList children = {})
{
    return FerroUINode::make(id, std::move(type), std::nullopt, std::nullopt, GenericProps(std::move(props)), 0, 0,
                             std::move(children));
}

GtkWidget *findByName(GtkWidget *top, const char *name)
{
    if (!top) {
        return nullptr;
    }
    if (g_strcmp0(gtk_widget_get_name(top), name) == 0) {
        return top;
    }
    for (GtkWidget *c = gtk_widget_get_first_child(top); c; c = gtk_widget_get_next_sibling(c)) {
        if (GtkWidget *f = findByName(c, name)) {
            return f;
        }
    }
    return nullptr;
}

class StackLevelTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        gtk_init();
        view = StackView::create({});
    }
    std::unique_ptr<StackView> view;
};

TEST_F(StackLevelTest, BackControlByLevelAndProp)
{
    struct Case {
        bool isRoot, back, hasButton;
    };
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

    level.update(node(
        1, "ferro_root_stack",
        {{"title", std::string("Inbox")}, {"subtitle", std::string("3 new")}, {"display_mode", std::string("large")}}));
    EXPECT_EQ(findByName(level.headerBar(), "subtitle"), nullptr) << "large: no two-line bar title";
    GtkWidget *large = findByName(level.widget(), "title");
    ASSERT_NE(large, nullptr);
    EXPECT_TRUE(gtk_widget_has_css_class(large, "title-1"));

    level.update(node(1, "ferro_root_stack", {{"title", std::string("Inbox")}, {"hide_nav_bar", true}}));
    EXPECT_FALSE(gtk_widget_get_visible(level.headerBar()));
}

TEST_F(StackLevelTest, ActionMenuEntries)
{
    StackLevel level("/x", true, *view, ColorScheme::light);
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
    ASSERT_EQ(entries.size(), 3u);
    EXPECT_TRUE(GTK_IS_BUTTON(entries[0]));
    EXPECT_TRUE(GTK_IS_SEPARATOR(entries[1]));
    EXPECT_TRUE(gtk_widget_has_css_class(entries[2], "destructive-action"));
    EXPECT_FALSE(gtk_widget_has_css_class(entries[0], "destructive-action"));
}

} // namespace
} // namespace ferro
