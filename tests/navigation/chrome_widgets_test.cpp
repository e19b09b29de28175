// The in-tree chrome and the root hosts on real widgets under Xvfb, drawn
// through the tree renderer with every renderer and root host registered:
// the top bar's and bottom navigation's fonts (an empty "font_name" takes
// the theme's family), the modal's dismiss presses read back in PHP, the
// floating overlay's column across the whole width (a child meant to fill
// is drawn full width; beside a narrow one the screen keeps the pointer),
// the drawer's menu button clear of the bar's back button on both
// navigation roots, and a theme's family on the navigation bars' titles.
#include <gtest/gtest.h>
#include <gtk/gtk.h>
#include <unistd.h>

#include <filesystem>

#include <nlohmann/json.hpp>
#include <string>
#include <vector>

#include "app_paths.h"
#include "drawer_host.h"
#include "element_events.h"
#include "font_resolver.h"
#include "modal_renderer.h"
#include "node_strip.h"
#include "overlay_host.h"
#include "tree_window.h"
#include "widget_lookup.h"

namespace ferro {
namespace {

using namespace std::chrono_literals;
using test::spinFor;
using test::spinUntil;

constexpr int kWidth = 400;
constexpr int kHeight = 600;
constexpr const char *kScript = "chrome_widgets_test";

const auto *g_env = ::testing::AddGlobalTestEnvironment(new test::ElementEngine(kScript));

std::vector<std::string> events()
{
    return test::waitingEvents(kScript, [](const nlohmann::json &) { return std::string(); });
}

NodePtr make(uint32_t id, std::string type, std::vector<GenericProps::Entry> props = {}, NodeList children = {},
             uint32_t onPress = 0, std::optional<NodeLayout> layout = std::nullopt,
             std::optional<NodeStyle> style = std::nullopt)
{
    return FerroUINode::make(id, std::move(type), layout, style, GenericProps(std::move(props)), onPress, 0,
                             std::move(children));
}

NodeLayout fill()
{
    NodeLayout l;
    l.widthMode = FRVN_SIZE_FILL;
    l.heightMode = FRVN_SIZE_FILL;
    return l;
}

// Only a shown widget counts.
GtkWidget *findByName(GtkWidget *top, const char *name) { return test::widgetNamed(top, name, true); }

// The family of the font the label's first glyphs are drawn with.
std::string familyOf(GtkWidget *label)
{
    PangoLayoutLine *line = pango_layout_get_line_readonly(gtk_label_get_layout(GTK_LABEL(label)), 0);
    if (!line || !line->runs) {
        return "";
    }
    auto *run = static_cast<PangoGlyphItem *>(line->runs->data);
    PangoFontDescription *d = pango_font_describe(run->item->analysis.font);
    const std::string family = pango_font_description_get_family(d) ? pango_font_description_get_family(d) : "";
    pango_font_description_free(d);
    return family;
}

class ChromeWidgets : public test::TreeWindowTest {
protected:
    static void SetUpTestSuite()
    {
        initDisplay();
        g_object_set(gtk_settings_get_default(), "gtk-enable-animations", FALSE, nullptr);
    }

    void SetUp() override
    {
        openWindow(kWidth, kHeight, true);
        events();
    }

    void TearDown() override
    {
        closeWindow();
        DrawerHostState::shared().close();
        FerroUITheme::shared().light.set(FerroUITokens::fallback());
        FerroUITheme::shared().dark.set(FerroUITokens::fallback());
        events();
    }

    void show(const NodePtr &root)
    {
        render(root);
        spinFor(150ms);
    }

    // The widget the pointer reaches at a window point.
    GtkWidget *pick(double x, double y) { return gtk_widget_pick(window_, x, y, GTK_PICK_DEFAULT); }

    static bool inside(GtkWidget *w, GtkWidget *ancestor)
    {
        for (; w; w = gtk_widget_get_parent(w)) {
            if (w == ancestor) {
                return true;
            }
        }
        return false;
    }
};

// An empty "font_name" is the theme's family (the scaled font's rule); a
// name given wins; the system font when the theme has none.
TEST_F(ChromeWidgets, EmptyFontNameFollowsTheThemeFamily)
{
    struct Case {
        const char *themeFamily;
        const char *fontName;
        const char *expected; // "" : the system font, not the theme's
    };
    const Case cases[] = {
        {"DejaVuSerif", "", "DejaVu Serif"},
        {"System", "DejaVuSerif", "DejaVu Serif"},
        {"System", "", ""},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(std::string(c.themeFamily) + " / " + c.fontName);
        FerroUITokens tokens = FerroUITokens::fallback();
        tokens.fontFamily = c.themeFamily;
        FerroUITheme::shared().light.set(tokens);
        FerroUITheme::shared().dark.set(tokens);
        show(make(
            1, "column", {},
            {
                make(2, "top_bar",
                     {{"title", std::string("Inbox")},
                      {"subtitle", std::string("3 new")},
                      {"font_name", std::string(c.fontName)}}),
                make(3, "bottom_nav", {{"font_name", std::string(c.fontName)}},
                     {make(4, "bottom_nav_item", {{"label", std::string("Home")}, {"icon", std::string("home")}})}),
            },
            0, fill()));
        GtkWidget *title = findByName(window_, "ferro-top-bar-title");
        GtkWidget *subtitle = findByName(window_, "ferro-top-bar-subtitle");
        GtkWidget *item = findByName(window_, "ferro-bottom-nav-item");
        ASSERT_TRUE(title && subtitle && item);
        GtkWidget *caption = gtk_widget_get_last_child(gtk_button_get_child(GTK_BUTTON(item)));
        ASSERT_TRUE(GTK_IS_LABEL(caption));
        for (GtkWidget *label : {title, subtitle, caption}) {
            if (*c.expected) {
                EXPECT_EQ(familyOf(label), c.expected) << gtk_widget_get_name(label);
            } else {
                EXPECT_NE(familyOf(label), "DejaVu Serif") << gtk_widget_get_name(label);
            }
        }
    }
}

// A theme applied while the bar is shown redraws its texts in the new family.
TEST_F(ChromeWidgets, TopBarFollowsANewThemeFamily)
{
    show(make(1, "column", {}, {make(2, "top_bar", {{"title", std::string("Inbox")}})}, 0, fill()));
    GtkWidget *title = findByName(window_, "ferro-top-bar-title");
    ASSERT_NE(title, nullptr);
    EXPECT_NE(familyOf(title), "DejaVu Serif");
    FerroUITokens tokens = FerroUITokens::fallback();
    tokens.fontFamily = "DejaVuSerif";
    FerroUITheme::shared().light.set(tokens);
    spinFor(50ms);
    title = findByName(window_, "ferro-top-bar-title");
    ASSERT_NE(title, nullptr);
    EXPECT_EQ(familyOf(title), "DejaVu Serif");
}

// A theme's "font-family" reaches the plain and large titles of a stack
// root's bar and the tabs root's bar, drawn in that family's font; "System"
// gives them back their own.
TEST_F(ChromeWidgets, ThemeFamilyReachesTheNavigationBarTitles)
{
    // The family's font file in the app's bundle, as an app ships it.
    const std::filesystem::path bundle = std::filesystem::path(g_get_tmp_dir()) /
                                         ("chrome-fonts-" + std::to_string(getpid()));
    std::filesystem::create_directories(bundle / "fonts");
    std::filesystem::copy_file("/usr/share/fonts/truetype/dejavu/DejaVuSerif.ttf", bundle / "fonts" / "NavSerif.ttf",
                               std::filesystem::copy_options::overwrite_existing);
    AppPaths::setBundleDir(bundle.string());
    struct Row {
        const char *name;
        NodePtr root;
        const char *title; // the title label's name
        bool large;
    };
    const NodePtr content = make(5, "column", {}, {}, 0, fill(), test::background(0xFFFFFFFF));
    const NodePtr item = make(101, "bottom_nav_item", {{"id", std::string("a")}, {"url", std::string("/a")}}, {}, 101);
    const Row rows[] = {
        {"plain title",
         make(1, "ferro_root_stack", {{"current_uri", std::string("/s")}, {"title", std::string("Inbox")}}, {content}),
         "title", false},
        {"large title",
         make(1, "ferro_root_stack",
              {{"current_uri", std::string("/s")},
               {"title", std::string("Inbox")},
               {"display_mode", std::string("large")}},
              {content}),
         "title", true},
        {"tabs bar",
         make(1, "ferro_root_tabs", {{"current_uri", std::string("/a")}, {"nav_title", std::string("Inbox")}},
              {content, item}),
         "ferro-tab-title", false},
    };
    auto titleOf = [&](const Row &row) {
        GtkWidget *t = findByName(window_, row.title);
        // The large title is the one below the bar.
        if (t && row.large && gtk_widget_get_ancestor(t, GTK_TYPE_HEADER_BAR)) {
            t = nullptr;
        }
        return t;
    };
    for (const Row &row : rows) {
        SCOPED_TRACE(row.name);
        show(row.root);
        GtkWidget *title = titleOf(row);
        ASSERT_NE(title, nullptr);
        EXPECT_NE(familyOf(title), "DejaVu Serif");
        const double ownHeight = gtk_widget_get_height(title);

        // The theme's family, then "System": the bar's own font again.
        auto applyFamily = [&](const char *family, ChromeFontChange change) {
            EXPECT_EQ(FerroUITheme::shared().apply(nlohmann::json{{"font-family", family}}).chromeFont, change);
            spinFor(100ms);
            return titleOf(row);
        };
        title = applyFamily("NavSerif", ChromeFontChange::set);
        ASSERT_NE(title, nullptr);
        EXPECT_EQ(familyOf(title), "DejaVu Serif") << "drawn in the theme's family";
        if (row.large) {
            EXPECT_GT(gtk_widget_get_height(title), 34) << "at the large title's 34 px";
        }
        title = applyFamily("System", ChromeFontChange::cleared);
        ASSERT_NE(title, nullptr);
        EXPECT_NE(familyOf(title), "DejaVu Serif") << "back to the bar's own font";
        EXPECT_EQ(gtk_widget_get_height(title), ownHeight);
        show(make(1, "column", {}, {}, 0, fill()));
    }
    std::filesystem::remove_all(bundle);
}

// Each time the presentation ends, one press on "on_dismiss": PHP hiding
// it, and the modal leaving the tree while shown (also after a close tap).
TEST_F(ChromeWidgets, ModalSendsItsDismissPressWhenThePresentationEnds)
{
    auto modal = [](bool visible) {
        return make(9, "modal", {{"visible", visible}, {"on_dismiss", int64_t(44)}},
                    {make(10, "text", {{"text", std::string("About")}})});
    };
    auto screen = [&](NodeList children) { return make(1, "column", {}, std::move(children), 0, fill()); };
    struct Row {
        const char *name;
        bool tapClose;
        NodePtr next; // the tree after the shown modal
        std::size_t presses;
    };
    const Row rows[] = {
        {"PHP hides it", false, screen({modal(false)}), 1},
        {"it leaves the tree while shown", false, screen({make(11, "text", {{"text", std::string("Gone")}})}), 1},
        {"a close tap, then it leaves the tree", true, screen({}), 2},
        {"shown again: nothing", false, screen({modal(true)}), 0},
    };
    for (const Row &row : rows) {
        SCOPED_TRACE(row.name);
        show(screen({modal(true)}));
        NodeView *anchor = renderer_->find(9);
        ASSERT_NE(anchor, nullptr);
        ASSERT_TRUE(spinUntil([&] { return modalCoverOf(anchor->contentWidget()) != nullptr; }, 2s));
        if (row.tapClose) {
            g_signal_emit_by_name(modalCloseButtonOf(anchor->contentWidget()), "clicked");
        }
        show(row.next);
        const std::vector<std::string> got = test::awaitEvents(events, row.presses, 150ms);
        EXPECT_EQ(got, std::vector<std::string>(row.presses, "0:44:9"));
        show(screen({})); // the next row starts without a modal
        events();
    }
}

// The overlay's children are proposed the whole free width: one meant to
// fill is drawn across it; a narrow one sits centred, and beside it the
// pointer reaches the screen below.
TEST_F(ChromeWidgets, OverlayChildrenAreProposedTheWholeWidth)
{
    NodeLayout wide;
    wide.widthMode = FRVN_SIZE_FILL;
    wide.height = 30;
    wide.heightMode = FRVN_SIZE_FIXED;
    const auto screen = make(2, "column", {}, {}, 0, fill(), test::background(0xFFFFFFFF));
    show(make(1, "column", {},
              {
                  screen,
                  make(60, "floating_overlay", {{"offset", int64_t(20)}},
                       {
                           make(61, "column", {}, {}, 0, wide, test::background(0xFF10B981)),
                           make(62, "column", {}, {}, 0, test::fixedSize(80, 30), test::background(0xFF3366CC)),
                       }),
              },
              0, fill()));
    GtkWidget *column = findByName(window_, "floating-overlay");
    ASSERT_NE(column, nullptr);
    NodeView *narrow = NodeStrip::of(column)->view(1);
    ASSERT_NE(narrow, nullptr);
    const graphene_rect_t b = boundsOf(nodeViewWidget(*narrow));
    EXPECT_NEAR(b.origin.x + b.size.width / 2, kWidth / 2, 1);
    EXPECT_NEAR(b.origin.y + b.size.height, kHeight - 20, 1) << "offset 20 from the bottom";

    const test::Pixels p = test::drawWindow(window_, kWidth, kHeight);
    const int wideY = int(b.origin.y) - 15;
    for (int x : {4, kWidth / 2, kWidth - 4}) {
        EXPECT_TRUE(test::near(p.at(x, wideY), 0x10, 0xB9, 0x81)) << x << ": " << test::rgb(p.at(x, wideY));
    }
    // Beside the narrow child, at its height: the screen takes the pointer.
    NodeView *below = renderer_->find(2);
    ASSERT_NE(below, nullptr);
    EXPECT_TRUE(inside(pick(20, b.origin.y + 15), nodeViewWidget(*below)));
    EXPECT_TRUE(inside(pick(b.origin.x + 40, b.origin.y + 15), nodeViewWidget(*narrow)));
}

// The drawer's menu button never lies over the bar's back button, on a
// stack root and on a tabs root; with the bar hidden it sits at the top.
TEST_F(ChromeWidgets, DrawerMenuButtonClearsTheBarOnEitherRoot)
{
    const NodePtr drawer = make(50, "ferro_drawer", {{"width", int64_t(280)}},
                                {make(51, "text", {{"text", std::string("Menu")}})});
    const NodePtr content = make(5, "column", {}, {}, 0, fill(), test::background(0xFFFFFFFF));
    struct Row {
        const char *name;
        NodePtr root;
        const char *back; // the back button's name
    };
    const NodePtr item = make(101, "bottom_nav_item",
                              {{"id", std::string("a")},
                               {"url", std::string("/a")},
                               {"label", std::string("A")},
                               {"icon", std::string("home")}},
                              {}, 101);
    const Row rows[] = {
        {"stack root",
         make(1, "ferro_root_stack",
              {{"current_uri", std::string("/s")},
               {"title", std::string("S")},
               {"back", true},
               {"search_placeholder", std::string("Find")}},
              {content, drawer}),
         "back"},
        {"tabs root",
         make(1, "ferro_root_tabs",
              {{"current_uri", std::string("/a")},
               {"nav_title", std::string("T")},
               {"nav_back", true},
               {"nav_search_placeholder", std::string("Find")}},
              {content, item, drawer}),
         "ferro-tab-back"},
    };
    for (const Row &row : rows) {
        SCOPED_TRACE(row.name);
        show(row.root);
        spinFor(100ms);
        GtkWidget *back = findByName(window_, row.back);
        GtkWidget *search = findByName(window_, "search");
        GtkWidget *menu = findByName(window_, "drawer-menu-button");
        ASSERT_TRUE(back && menu);
        const graphene_rect_t bb = boundsOf(back);
        const graphene_rect_t mb = boundsOf(menu);
        EXPECT_TRUE(inside(pick(bb.origin.x + bb.size.width / 2, bb.origin.y + bb.size.height / 2), back))
            << "the back button takes its own taps";
        EXPECT_GE(mb.origin.y, bb.origin.y + bb.size.height) << "the menu button lies below the bar";
        if (search) {
            const graphene_rect_t sb = boundsOf(search);
            EXPECT_GE(mb.origin.y, sb.origin.y + sb.size.height) << "and below its search field";
        }
        show(make(1, "column", {}, {}, 0, fill()));
    }
}

} // namespace
} // namespace ferro
