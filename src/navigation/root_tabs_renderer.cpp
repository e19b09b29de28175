#include "root_tabs_renderer.h"

#include <map>
#include <unordered_set>

#include "content_key.h"
#include "bottom_nav_renderer.h"
#include "child_host.h"
#include "chrome_widgets.h"
#include "element_bridge.h"
#include "main_queue.h"
#include "navigation_coordinator.h"
#include "node_host.h"
#include "node_widget.h"
#include "per_tab_content.h"
#include "search_tab.h"
#include "tab_selection.h"

namespace ferro {

namespace {

constexpr const char *kContentKey = "ferro-root-tabs";
constexpr const char *kValueKey = "ferro-tab-value";
constexpr int64_t kAccent = 0xFF3584E4;
constexpr int64_t kUnselected = 0xFF8E8E93;

std::string pageName(std::size_t index) { return "tab-" + std::to_string(index); }

// What the GTK theme draws on its own in the light look, drawn dark under a
// shell in the dark scheme (the desktop's theme may be light): the pages'
// background, the texts, the bar buttons, the search entries and the
// menus. Colours the app gives a widget (its own CSS) still win. Once per
// display.
void installDarkSchemeCss(GdkDisplay *display)
{
    constexpr const char *kKey = "ferro-dark-scheme-css";
    if (!display || g_object_get_data(G_OBJECT(display), kKey)) {
        return;
    }
    static const char css[] = ".ferro-scheme-dark { color: white; }\n"
                              ".ferro-scheme-dark #ferro-tab-pages { background-color: black; }\n"
                              ".ferro-scheme-dark #ferro-tab-toolbar button { color: white; }\n"
                              ".ferro-scheme-dark entry.search { color: white; border-color: transparent;"
                              " background-color: rgba(118,118,128,0.24); }\n"
                              ".ferro-scheme-dark popover.background > contents,"
                              " .ferro-scheme-dark popover.background > arrow { background-color: rgb(44,44,46);"
                              " border-color: rgba(255,255,255,0.12); }\n";
    GtkCssProvider *provider = gtk_css_provider_new();
    gtk_css_provider_load_from_data(provider, css, -1);
    gtk_style_context_add_provider_for_display(display, GTK_STYLE_PROVIDER(provider),
                                               GTK_STYLE_PROVIDER_PRIORITY_APPLICATION);
    g_object_set_data_full(G_OBJECT(display), kKey, provider, g_object_unref);
}

// Every node view below 'widget' draws again in its context's scheme;
// node views hosted elsewhere (a modal's cover on the window's overlay)
// are reached through their parent views.
void redrawNodeViews(GtkWidget *widget, std::unordered_set<GtkWidget *> &seen)
{
    if (!seen.insert(widget).second) {
        return;
    }
    if (NodeView *view = nodeViewOf(widget)) {
        view->colorSchemeChanged();
        gtk_widget_queue_draw(widget);
        for (NodeView *child : view->children()) {
            redrawNodeViews(nodeViewWidget(*child), seen);
        }
    }
    for (GtkWidget *c = gtk_widget_get_first_child(widget); c; c = gtk_widget_get_next_sibling(c)) {
        redrawNodeViews(c, seen);
    }
}

class RootTabsContent final : public NodeContent {
public:
    explicit RootTabsContent(const FerroUINode &)
        : selection_([](uint32_t cb, uint32_t id) { FerroElementBridge::sendPressEvent(cb, id); },
                     [](std::function<void()> step) { MainQueue::async(std::move(step)); })
    {
        // The shell draws in a scheme of its own ("dark" forces it), so its
        // pages lay out in a context of their own, sized as the tree's.
        outer_ = g_object_ref_sink(childHostNew("ferro-root-tabs-host"));
        g_object_set_data(G_OBJECT(outer_), kContentKey, this);
        box_ = gtk_box_new(GTK_ORIENTATION_VERTICAL, 0);
        gtk_widget_set_name(box_, "ferro-root-tabs");
        gtk_widget_set_parent(box_, outer_);
        ChildHostFunctions functions;
        functions.measure = [this](GtkOrientation o, int forSize, int *minimum, int *natural) {
            syncEnvironment();
            gtk_widget_measure(box_, o, forSize, minimum, natural, nullptr, nullptr);
        };
        functions.allocate = [this](int width, int height) {
            syncEnvironment();
            gtk_widget_allocate(box_, width, height, -1, nullptr);
        };
        childHostSetFunctions(outer_, std::move(functions));
        pages_ = gtk_stack_new();
        gtk_widget_set_name(pages_, "ferro-tab-pages");
        gtk_stack_set_transition_type(GTK_STACK(pages_), GTK_STACK_TRANSITION_TYPE_NONE);
        gtk_widget_set_vexpand(pages_, TRUE);
        gtk_widget_set_hexpand(pages_, TRUE);
        gtk_box_append(GTK_BOX(box_), pages_);
        accessory_ = gtk_box_new(GTK_ORIENTATION_VERTICAL, 0);
        gtk_widget_set_visible(accessory_, FALSE);
        gtk_box_append(GTK_BOX(box_), accessory_);
        bar_ = gtk_box_new(GTK_ORIENTATION_HORIZONTAL, 0);
        gtk_widget_set_name(bar_, "ferro-tab-bar");
        gtk_box_set_homogeneous(GTK_BOX(bar_), TRUE);
        gtk_box_append(GTK_BOX(box_), bar_);
        selection_.onChanged([this](const std::string &) { showSelection(); });
    }

    ~RootTabsContent() override
    {
        *alive_ = nullptr;
        g_object_set_data(G_OBJECT(outer_), kContentKey, nullptr);
        childHostDetach(outer_);
        gtk_widget_unparent(box_);
        g_object_unref(outer_);
    }

    GtkWidget *widget() override { return outer_; }
    std::optional<Size> sizeThatFits(const Proposal &proposal) const override
    {
        return Size{proposal.width.value_or(0), proposal.height.value_or(0)};
    }
    void attached(NodeView &owner) override
    {
        owner_ = &owner;
        context_->maxDepth = owner.renderContext()->maxDepth;
        context_->maxNodes = owner.renderContext()->maxNodes;
        syncEnvironment();
        evaluate(owner.node());
        selection_.appeared();
        showSelection();
    }
    void update(const FerroUINode &) override
    {
        if (owner_) {
            evaluate(owner_->node());
        }
    }

    // The desktop's scheme, which the shell follows unless "dark" is true.
    void colorSchemeChanged(ColorScheme scheme) override
    {
        desktop_ = scheme;
        if (root_ && pickScheme(*root_)) {
            redrawInScheme();
        }
    }

    RootTabsProbe probe()
    {
        RootTabsProbe p;
        p.selection = &selection_;
        p.bar = bar_;
        p.button = [this](const std::string &value) -> GtkWidget * {
            auto it = buttons_.find(value);
            return it == buttons_.end() ? nullptr : it->second;
        };
        p.page = [this](int index) -> PerTabContent * {
            auto it = pageWidgets_.find(index);
            return it == pageWidgets_.end() ? nullptr : PerTabContent::of(it->second);
        };
        p.search = search_ ? SearchTab::of(search_) : nullptr;
        p.visiblePage = gtk_stack_get_visible_child(GTK_STACK(pages_));
        return p;
    }

private:
    // Sets the pages' scheme for this root; true when it changed.
    bool pickScheme(const FerroUINode &root)
    {
        const ColorScheme scheme = root.props.getBool("dark") ? ColorScheme::dark : desktop_;
        if (scheme == context_->scheme) {
            return false;
        }
        context_->scheme = scheme;
        return true;
    }

    void redrawInScheme()
    {
        if (context_->scheme == ColorScheme::dark) {
            installDarkSchemeCss(gtk_widget_get_display(box_));
            gtk_widget_add_css_class(box_, "ferro-scheme-dark");
        } else {
            gtk_widget_remove_css_class(box_, "ferro-scheme-dark");
        }
        for (auto &[index, widget] : pageWidgets_) {
            PerTabContent::of(widget)->schemeChanged();
        }
        std::unordered_set<GtkWidget *> seen;
        redrawNodeViews(box_, seen);
        buildBar();
    }

    void syncEnvironment()
    {
        if (!owner_) {
            return;
        }
        const LayoutEnvironment &env = owner_->renderContext()->env;
        LayoutEnvironment &mine = context_->env;
        if (mine.availableWidth != env.availableWidth || mine.availableHeight != env.availableHeight ||
            mine.safeAreaTop != env.safeAreaTop || mine.safeAreaBottom != env.safeAreaBottom) {
            mine = env;
            ++context_->generation;
        }
    }

    void evaluate(const NodePtr &root)
    {
        const GenericProps &p = root->props;
        // Before any page draws: new pages draw in the scheme at once.
        const bool schemeChanged = pickScheme(*root);
        std::vector<TabItem> tabs = readTabItems(*root);
        const std::string uri = p.getString("current_uri");

        // The published tab's coordinator gets the tree: cached now (its
        // level can draw at once), received on the next turn.
        const std::size_t selected = selectedTabIndex(uri, tabs);
        if (!uri.empty() && selected < tabs.size()) {
            std::shared_ptr<PerTabNavigationCoordinator> coordinator = bag_.coordinator(int(selected),
                                                                                        tabs[selected].url);
            coordinator->cache(uri, root);
            std::weak_ptr<PerTabNavigationCoordinator> weak = coordinator;
            MainQueue::async([weak, uri, root] {
                if (auto c = weak.lock()) {
                    c->receive(uri, root);
                }
            });
        }

        const PerTabFallbacks fallbacks = perTabFallbacksOf(*root);
        std::map<int, GtkWidget *> kept;
        for (std::size_t i = 0; i < tabs.size(); ++i) {
            if (tabs[i].search) {
                continue;
            }
            std::shared_ptr<PerTabNavigationCoordinator> coordinator = bag_.coordinator(int(i), tabs[i].url);
            auto it = pageWidgets_.find(int(i));
            PerTabContent *page = it == pageWidgets_.end() ? nullptr : PerTabContent::of(it->second);
            if (page && page->coordinator() == coordinator) {
                page->setFallbacks(fallbacks);
                kept[int(i)] = it->second;
                pageWidgets_.erase(it);
                continue;
            }
            // A new tab, or its url changed: a fresh stack at its root.
            page = PerTabContent::create(coordinator, context_, fallbacks);
            std::weak_ptr<RootTabsContent *> alive = alive_;
            page->onRedrawn([alive] {
                if (auto self = alive.lock(); self && *self) {
                    (*self)->showBarVisibility();
                }
            });
            if (it != pageWidgets_.end()) {
                gtk_stack_remove(GTK_STACK(pages_), it->second);
                pageWidgets_.erase(it);
            }
            gtk_stack_add_named(GTK_STACK(pages_), page->widget(), pageName(i).c_str());
            kept[int(i)] = page->widget();
        }
        for (auto &[index, widget] : pageWidgets_) {
            gtk_stack_remove(GTK_STACK(pages_), widget);
        }
        pageWidgets_ = std::move(kept);

        // The search tab shows in dynamic mode, with items, or while selected.
        const SearchTabConfig search = searchTabConfigOf(*root);
        std::optional<std::size_t> searchIndex = searchTabIndex(tabs);
        showSearch_ = searchIndex && (isDynamicSearchMode(search.mode) || !search.items.empty() ||
                                      selection_.selection() == tabs[*searchIndex].value);
        if (showSearch_ && !search_) {
            search_ = SearchTab::create(context_)->widget();
            gtk_stack_add_named(GTK_STACK(pages_), search_, "search");
        }
        if (search_) {
            SearchTab::of(search_)->show(search);
        }

        root_ = root;
        selection_.evaluate(tabs, uri);
        showAccessory(*root);
        if (schemeChanged) {
            redrawInScheme(); // builds the bar
        } else {
            buildBar();
        }
        showSelection();
    }

    void showAccessory(const FerroUINode &root)
    {
        // Drawn as the newer platforms do: the first "tab_accessory"'s first
        // child, above the bar.
        NodePtr child;
        for (const NodePtr &c : root.children()) {
            if (c->type == "tab_accessory") {
                child = c->children().empty() ? nullptr : c->children().front();
                break;
            }
        }
        if (!child) {
            gtk_widget_set_visible(accessory_, FALSE);
            if (accessoryHost_) {
                nodeHostShow(accessoryHost_, nullptr);
            }
            return;
        }
        if (!accessoryHost_) {
            accessoryHost_ = nodeHostNew(nullptr, context_);
            gtk_box_append(GTK_BOX(accessory_), accessoryHost_);
        }
        nodeHostShow(accessoryHost_, child);
        gtk_widget_set_visible(accessory_, TRUE);
    }

    // The bar's buttons are made again only when what they show changed
    // (a button pressed while a publish arrives keeps its click).
    void buildBar()
    {
        const GenericProps &p = root_->props;
        const bool dark = context_->scheme == ColorScheme::dark;
        const int64_t background = p.getColor("background_color", 0);
        std::string css = "padding:4px 0;";
        if (background) {
            css += "background-color:" + chromeColor(background) + ";";
        } else {
            css += dark ? "background-color:rgb(31,31,31);" : "background-color:rgb(247,247,247);";
            css += "box-shadow:inset 0 1px rgba(0,0,0,0.12);";
        }
        setChromeCss(bar_, css);
        std::string shape = showSearch_ ? "S" : "-";
        for (const TabItem &tab : selection_.tabs()) {
            shape += tab.value + '\x1f' + tab.icon + '\x1f' + tab.label + '\x1f' + tab.badge + '\x1f' +
                     (tab.news ? "n" : "-") + (tab.search ? "s" : "-") + '\x1e';
        }
        if (shape == barShape_) {
            return;
        }
        barShape_ = shape;
        while (GtkWidget *child = gtk_widget_get_first_child(bar_)) {
            gtk_box_remove(GTK_BOX(bar_), child);
        }
        buttons_.clear();
        group_ = nullptr;
        const std::vector<TabItem> &tabs = selection_.tabs();
        for (const TabItem &tab : tabs) {
            if (!tab.search) {
                addButton(tab, false);
            }
        }
        if (showSearch_) {
            if (std::optional<std::size_t> s = searchTabIndex(tabs)) {
                addButton(tabs[*s], true); // always last
            }
        }
    }

    void addButton(const TabItem &tab, bool search)
    {
        GtkWidget *column = gtk_box_new(GTK_ORIENTATION_VERTICAL, 2);
        gtk_box_append(GTK_BOX(column), badgedIcon(tab.icon, 22, tabBadgeText(tab)));
        GtkWidget *title = plainLabel("");
        gtk_widget_set_name(title, "ferro-tab-title");
        gtk_box_append(GTK_BOX(column), title);
        GtkWidget *button = gtk_toggle_button_new();
        gtk_widget_set_name(button, "ferro-tab-button");
        gtk_widget_add_css_class(button, "flat");
        gtk_button_set_child(GTK_BUTTON(button), column);
        if (group_) {
            gtk_toggle_button_set_group(GTK_TOGGLE_BUTTON(button), GTK_TOGGLE_BUTTON(group_));
        } else {
            group_ = button;
        }
        g_object_set_data_full(G_OBJECT(button), kValueKey, g_strdup(tab.value.c_str()), g_free);
        g_object_set_data(G_OBJECT(button), "ferro-tab-search", GINT_TO_POINTER(search ? 1 : 0));
        g_object_set_data(G_OBJECT(button), "ferro-node-id", GUINT_TO_POINTER(tab.nodeId));
        g_signal_connect(button, "toggled", G_CALLBACK(onToggled), this);
        gtk_box_append(GTK_BOX(bar_), button);
        buttons_[tab.value] = button;
    }

    static void onToggled(GtkToggleButton *button, gpointer data)
    {
        auto *self = static_cast<RootTabsContent *>(data);
        if (self->reflecting_ || !gtk_toggle_button_get_active(button)) {
            return;
        }
        // Every tap goes through the selection; the bar then shows what it decided.
        self->selection_.select(static_cast<const char *>(g_object_get_data(G_OBJECT(button), kValueKey)));
        self->showSelection();
    }

    void showSelection()
    {
        if (!root_) {
            return;
        }
        const GenericProps &p = root_->props;
        int64_t tint = p.getColor("active_color", 0);
        tint = tint ? tint : kAccent;
        const std::string visibility = p.getString("label_visibility", "labeled");
        // Pango finds fonts by family (the app's own included).
        const std::string family = p.getString("font_name");
        const std::string &selected = selection_.selection();
        reflecting_ = true;
        bool any = false;
        for (const TabItem &tab : selection_.tabs()) {
            auto it = buttons_.find(tab.value);
            if (it == buttons_.end()) {
                continue;
            }
            GtkWidget *button = it->second;
            const bool on = tab.value == selected;
            any = any || on;
            gtk_toggle_button_set_active(GTK_TOGGLE_BUTTON(button), on);
            setChromeCss(button, "padding:2px 0;color:" + chromeColor(on ? tint : kUnselected) + ";");
            GtkWidget *column = gtk_button_get_child(GTK_BUTTON(button));
            GtkWidget *title = gtk_widget_get_last_child(column);
            const bool search = g_object_get_data(G_OBJECT(button), "ferro-tab-search") != nullptr;
            const std::string text = search ? tab.label : tabTitle(tab, visibility, selected);
            gtk_label_set_text(GTK_LABEL(title), text.c_str());
            gtk_widget_set_visible(title, !text.empty());
            setChromeCss(title, cssFont(10, 500, family));
        }
        if (!any && group_) {
            // A value no button has: no button shows as selected.
            for (auto &[value, button] : buttons_) {
                gtk_toggle_button_set_active(GTK_TOGGLE_BUTTON(button), FALSE);
            }
        }
        reflecting_ = false;
        for (std::size_t i = 0; i < selection_.tabs().size(); ++i) {
            const TabItem &tab = selection_.tabs()[i];
            if (tab.value != selected) {
                continue;
            }
            if (tab.search && search_) {
                gtk_stack_set_visible_child(GTK_STACK(pages_), search_);
            } else if (auto it = pageWidgets_.find(int(i)); it != pageWidgets_.end()) {
                gtk_stack_set_visible_child(GTK_STACK(pages_), it->second);
            }
            break;
        }
        showBarVisibility();
    }

    void showBarVisibility()
    {
        GtkWidget *visible = gtk_stack_get_visible_child(GTK_STACK(pages_));
        PerTabContent *page = visible ? PerTabContent::of(visible) : nullptr;
        gtk_widget_set_visible(bar_, !(page && page->hidesTabBar()));
    }

    NodeView *owner_ = nullptr;
    NodePtr root_;
    std::shared_ptr<RenderContext> context_ = std::make_shared<RenderContext>();
    ColorScheme desktop_ = ColorScheme::light;
    GtkWidget *outer_ = nullptr;
    TabCoordinatorBag bag_;
    TabSelection selection_;
    GtkWidget *box_ = nullptr;
    GtkWidget *pages_ = nullptr;
    GtkWidget *bar_ = nullptr;
    GtkWidget *accessory_ = nullptr;
    GtkWidget *accessoryHost_ = nullptr;
    GtkWidget *search_ = nullptr;
    GtkWidget *group_ = nullptr;
    bool showSearch_ = false;
    bool reflecting_ = false;
    std::string barShape_;
    std::map<int, GtkWidget *> pageWidgets_;
    std::map<std::string, GtkWidget *> buttons_;
    std::shared_ptr<RootTabsContent *> alive_ = std::make_shared<RootTabsContent *>(this);
};

} // namespace

std::unique_ptr<NodeContent> makeRootTabsContent(const FerroUINode &node)
{
    return std::make_unique<RootTabsContent>(node);
}

RootTabsProbe rootTabsProbe(GtkWidget *content)
{
    return contentPart<RootTabsContent>(content, kContentKey, &RootTabsContent::probe);
}

} // namespace ferro
