#include "root_tabs_renderer.h"

#include "content_key.h"
#include "child_host.h"
#include "element_bridge.h"
#include "main_queue.h"
#include "navigation_coordinator.h"
#include "node_host.h"
#include "node_widget.h"
#include "per_tab_content.h"
#include "search_tab.h"
#include "shell_scheme.h"
#include "tab_bar.h"
#include "tab_pages.h"
#include "tab_selection.h"
#include "tree_renderer.h"

namespace ferro {

namespace {

constexpr const char *kContentKey = "ferro-root-tabs";

// Drawn inside a node view where it lies deeper in a tree (a NodeContent);
// at the top of a tree, the tree renderer draws it directly (a
// RootRenderer) and it lays its pages out at its own size.
class RootTabsContent final : public NodeContent, public RootRenderer {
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
            if (screen_) {
                size_ = {double(width), double(height)};
            }
            syncEnvironment();
            gtk_widget_allocate(box_, width, height, -1, nullptr);
        };
        childHostSetFunctions(outer_, std::move(functions));
        gtk_box_append(GTK_BOX(box_), pages_.widget());
        accessory_ = gtk_box_new(GTK_ORIENTATION_VERTICAL, 0);
        gtk_widget_set_visible(accessory_, FALSE);
        gtk_box_append(GTK_BOX(box_), accessory_);
        gtk_box_append(GTK_BOX(box_), bar_.widget());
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

    // Drawn directly as the tree's root.
    void show(const NodePtr &root, const std::shared_ptr<RenderContext> &screen)
    {
        screen_ = screen;
        context_->maxDepth = screen->maxDepth;
        context_->maxNodes = screen->maxNodes;
        desktop_ = screen->scheme;
        syncEnvironment();
        evaluate(root);
        selection_.appeared();
        showSelection();
    }
    void update(const NodePtr &root) override { evaluate(root); }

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
        p.bar = bar_.widget();
        p.button = [this](const std::string &value) { return bar_.button(value); };
        p.page = [this](int index) { return pages_.page(index); };
        p.search = pages_.search();
        p.visiblePage = pages_.visible();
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
        pages_.schemeChanged();
        redrawNodeViews(box_);
        buildBar();
    }

    void syncEnvironment()
    {
        if (!owner_ && !screen_) {
            return;
        }
        LayoutEnvironment env = owner_ ? owner_->renderContext()->env : screen_->env;
        if (!owner_) {
            // The shell is the screen: its pages' nodes lay out against its size.
            env.availableWidth = size_.width;
            env.availableHeight = size_.height;
        }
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
            std::shared_ptr<PerTabNavigationCoordinator> coordinator = pages_.coordinator(int(selected),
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
        std::weak_ptr<RootTabsContent *> alive = alive_;
        pages_.update(tabs, fallbacks, [alive] {
            if (auto self = alive.lock(); self && *self) {
                (*self)->showBarVisibility();
            }
        });

        // The search tab shows in dynamic mode, with items, or while selected.
        const SearchTabConfig search = searchTabConfigOf(*root);
        std::optional<std::size_t> searchIndex = searchTabIndex(tabs);
        showSearch_ = searchIndex && (isDynamicSearchMode(search.mode) || !search.items.empty() ||
                                      selection_.selection() == tabs[*searchIndex].value);
        pages_.updateSearch(showSearch_, search);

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

    void buildBar() { bar_.build(root_->props, context_->scheme == ColorScheme::dark, selection_.tabs(), showSearch_); }

    void showSelection()
    {
        if (!root_) {
            return;
        }
        const std::string &selected = selection_.selection();
        bar_.showSelection(root_->props, selection_.tabs(), selected);
        for (std::size_t i = 0; i < selection_.tabs().size(); ++i) {
            const TabItem &tab = selection_.tabs()[i];
            if (tab.value != selected) {
                continue;
            }
            pages_.show(tab, i);
            break;
        }
        showBarVisibility();
    }

    void showBarVisibility() { gtk_widget_set_visible(bar_.widget(), !pages_.hidesTabBar()); }

    NodeView *owner_ = nullptr;
    std::shared_ptr<RenderContext> screen_; // set when drawn as the tree's root
    Size size_{390, 844};                   // the shell's allocation then
    NodePtr root_;
    std::shared_ptr<RenderContext> context_ = std::make_shared<RenderContext>();
    ColorScheme desktop_ = ColorScheme::light;
    GtkWidget *outer_ = nullptr;
    TabSelection selection_;
    // Every tap goes through the selection; the bar then shows what it decided.
    TabBar bar_{[this](const std::string &value) {
        selection_.select(value);
        showSelection();
    }};
    GtkWidget *box_ = nullptr;
    TabPages pages_{context_};
    GtkWidget *accessory_ = nullptr;
    GtkWidget *accessoryHost_ = nullptr;
    bool showSearch_ = false;
    std::shared_ptr<RootTabsContent *> alive_ = std::make_shared<RootTabsContent *>(this);
};

} // namespace

std::unique_ptr<NodeContent> makeRootTabsContent(const FerroUINode &node)
{
    return std::make_unique<RootTabsContent>(node);
}

std::unique_ptr<RootRenderer> makeRootTabsRenderer(const NodePtr &root, const std::shared_ptr<RenderContext> &screen)
{
    auto shell = std::make_unique<RootTabsContent>(*root);
    shell->show(root, screen);
    return shell;
}

RootTabsProbe rootTabsProbe(GtkWidget *content)
{
    return contentPart<RootTabsContent>(content, kContentKey, &RootTabsContent::probe);
}

} // namespace ferro
