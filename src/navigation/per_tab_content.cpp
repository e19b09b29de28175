/*
 * Draws one tab's navigation path as a stack of levels, or only its root screen when there is no
 * navigation bar. The coordinator holds the path and the cached nodes; changes to either are
 * observed and queue a single refresh on the main queue. A refresh turns root and path into keys,
 * finds or makes a level for each, redraws those whose input changed and hands the list to the
 * stack view. Back steps in the stack shorten the coordinator's path and come round through the
 * same observer. The page belongs to its box widget, and callbacks reach it through a weak handle.
 */
#include "per_tab_content.h"

#include <algorithm>

#include "chrome_widgets.h"
#include "gobject_ref.h"
#include "css_text.h"
#include "main_queue.h"
#include "nav_search_field.h"
#include "node_host.h"
#include "root_host_registry.h"
#include "stack_level_spec.h"
#include "stack_view.h"
#include "tabs_toolbar.h"
#include "widget_css.h"

namespace ferro {

namespace {

constexpr const char *kPageKey = "ferro-per-tab-content";

bool isShellChrome(std::string_view type)
{
    // A "search_item" is no chrome: PHP puts the search tab's results after
    // the screen's content, and a level whose first other child is one
    // shows it as its screen.
    return type == "top_bar_action" || type == "top_bar_title" || type == "bottom_bar" || type == "bottom_nav_item" ||
           type == "tab_accessory";
}

NodeList childrenOfType(const FerroUINode &node, std::string_view type)
{
    NodeList out;
    for (const NodePtr &child : node.children()) {
        if (child->type == type) {
            out.push_back(child);
        }
    }
    return out;
}

} // namespace

// The look a level falls back on where its own node is silent or not cached. A back button, a
// title or a "top_bar_title" child is each enough for a bar; colours alone are not.
PerTabFallbacks perTabFallbacksOf(const FerroUINode &root)
{
    PerTabFallbacks f;
    f.title = root.props.getString("nav_title");
    f.showBack = root.props.getBool("nav_back");
    f.textArgb = root.props.getColor("nav_text_color", 0);
    f.bgArgb = root.props.getColor("nav_background_color", 0);
    bool titleNode = false;
    for (const NodePtr &child : root.children()) {
        titleNode = titleNode || child->type == "top_bar_title";
    }
    f.hasNavBar = f.showBack || !f.title.empty() || titleNode;
    return f;
}

// Takes the first child that is neither chrome nor consumed by a root host, such as a drawer.
// Later candidates are ignored, and null means an empty screen.
NodePtr levelScreenOf(const FerroUINode &level)
{
    for (const NodePtr &child : level.children()) {
        if (!isShellChrome(child->type) && !FerroRootHostRegistry::shared().consumes(child->type)) {
            return child;
        }
    }
    return nullptr;
}

// The level owns 'box', which keeps the slot, content and bottom widgets alive as its children;
// those pointers are borrowed. 'stackBack' has its own reference, so the button does not depend on
// a bar holding it. The drawn fields remember the input of the last drawing.
struct PerTabContent::Level {
    GRef<GtkWidget> box;
    GtkWidget *barSlot = nullptr;
    std::unique_ptr<TabsToolbar> bar;
    GtkWidget *content = nullptr;
    GtkWidget *bottom = nullptr;
    GRef<GtkWidget> stackBack;
    NavSearchField search; // under the bar, hidden with it
    NodePtr drawn;
    bool drawnOnce = false;
    PerTabFallbacks drawnFallbacks;
};

PerTabContent *PerTabContent::create(std::shared_ptr<PerTabNavigationCoordinator> coordinator,
                                     std::shared_ptr<RenderContext> context, PerTabFallbacks fallbacks)
{
    auto *page = new PerTabContent;
    page->coordinator_ = std::move(coordinator);
    page->context_ = std::move(context);
    page->box_ = gtk_box_new(GTK_ORIENTATION_VERTICAL, 0);
    gtk_widget_set_name(page->box_, "ferro-tab-page");
    gtk_widget_set_hexpand(page->box_, TRUE);
    gtk_widget_set_vexpand(page->box_, TRUE);
    // From here the box owns the page: the returned pointer is good only while the widget lives,
    // and nobody else deletes it.
    g_object_set_data_full(G_OBJECT(page->box_), kPageKey, page,
                           [](gpointer data) { delete static_cast<PerTabContent *>(data); });
    // Observers and queued work can outlive the page. They lock this handle first and do nothing
    // once the page is gone.
    std::weak_ptr<PerTabContent *> alive = page->alive_;
    // Every path change reaches the coordinator, whoever made it: a path
    // the user shortened becomes system-back events there.
    page->pathToken_ = page->coordinator_->path.observe([alive](const NavigationPath &path, const Animation &) {
        if (auto self = alive.lock()) {
            (*self)->coordinator_->onPathChange(path);
            (*self)->scheduleRefresh();
        }
    });
    page->cacheToken_ = page->coordinator_->cacheRevision.observe([alive](const uint64_t &, const Animation &) {
        if (auto self = alive.lock()) {
            (*self)->scheduleRefresh();
        }
    });
    page->fallbacks_ = fallbacks;
    page->fallbacks_.hasNavBar = !fallbacks.hasNavBar; // forces the structure below
    page->setFallbacks(fallbacks);
    page->refresh();
    return page;
}

PerTabContent *PerTabContent::of(GtkWidget *widget)
{
    return static_cast<PerTabContent *>(g_object_get_data(G_OBJECT(widget), kPageKey));
}

PerTabContent::~PerTabContent()
{
    // Both observers go before the members do, so no change can reach a page that is half
    // destroyed.
    coordinator_->path.unobserve(pathToken_);
    coordinator_->cacheRevision.unobserve(cacheToken_);
    levels_.clear();
}

// Gaining or losing the bar swaps the whole structure between stack view and plain host; any other
// change only redraws. After a swap the new widget is empty until a refresh draws into it, as
// create does right afterwards.
void PerTabContent::setFallbacks(const PerTabFallbacks &fallbacks)
{
    const bool structure = fallbacks.hasNavBar != fallbacks_.hasNavBar;
    const bool changed = !(fallbacks == fallbacks_);
    fallbacks_ = fallbacks;
    if (!structure) {
        if (changed && stack_) {
            scheduleRefresh(); // the levels drawn from the fallbacks follow them
        }
        return;
    }
    if (plain_) {
        gtk_box_remove(GTK_BOX(box_), plain_);
        plain_ = nullptr;
    }
    if (stack_) {
        gtk_box_remove(GTK_BOX(box_), stack_->widget());
        stack_.reset();
    }
    // The levels carry back buttons made by the old stack, so they cannot move to a new one.
    levels_.clear();
    shownKeys_.clear();
    if (fallbacks_.hasNavBar) {
        std::weak_ptr<PerTabContent *> alive = alive_;
        StackView::Hooks hooks;
        hooks.userBack = [alive](std::size_t kept) {
            if (auto self = alive.lock()) {
                PerTabContent *page = *self;
                // Works on a copy and sets it back, so the observers see one finished change. With
                // path {a, b} and kept 2 the path becomes {a}; with kept 1 or 0 it becomes empty.
                // The smaller size is taken so that resize never adds empty URIs.
                NavigationPath path = page->coordinator_->path.get();
                // 'kept' counts the root level.
                path.resize(std::min(path.size(), kept > 0 ? kept - 1 : 0));
                page->coordinator_->path.set(std::move(path));
            }
        };
        stack_ = StackView::create(std::move(hooks));
        gtk_widget_set_vexpand(stack_->widget(), TRUE);
        gtk_widget_set_hexpand(stack_->widget(), TRUE);
        gtk_box_append(GTK_BOX(box_), stack_->widget());
    } else {
        plain_ = nodeHostNew(nullptr, context_);
        gtk_widget_set_vexpand(plain_, TRUE);
        gtk_widget_set_hexpand(plain_, TRUE);
        gtk_box_append(GTK_BOX(box_), plain_);
    }
}

void PerTabContent::scheduleRefresh()
{
    // Several changes before the main queue runs end in one refresh, which reads the newest state.
    if (refreshQueued_) {
        return;
    }
    refreshQueued_ = true;
    std::weak_ptr<PerTabContent *> alive = alive_;
    MainQueue::async([alive] {
        // A direct refresh in the meantime has cleared the flag and done the work, so the queued
        // one is dropped.
        if (auto self = alive.lock(); self && (*self)->refreshQueued_) {
            (*self)->refresh();
        }
    });
}

// Can be called directly or from the queue. It rebuilds the list of levels each time, but
// drawLevel skips those whose input is unchanged.
void PerTabContent::refresh()
{
    refreshQueued_ = false;
    const std::string &root = coordinator_->rootUri();
    if (!fallbacks_.hasNavBar) {
        // Only the root level shows: URIs stacked in the path are not drawn.
        const NodePtr node = coordinator_->cachedNode(root);
        nodeHostShow(plain_, node ? levelScreenOf(*node) : nullptr);
        hidesTabBar_ = false;
    } else {
        // The root comes first, so index 0 is the root and index i is path entry i - 1. The stack
        // and the index lookups below rely on this order.
        std::vector<std::string> keys{root};
        const NavigationPath &path = coordinator_->path.get();
        keys.insert(keys.end(), path.begin(), path.end());
        std::vector<StackView::Level> shown;
        for (std::size_t i = 0; i < keys.size(); ++i) {
            Level &level = levelFor(keys[i], i == 0);
            drawLevel(level, keys[i], i == 0);
            shown.push_back(StackView::Level{keys[i], level.box.get()});
        }
        stack_->setLevels(std::move(shown));
        // Levels that left the path are dropped only after the stack has its new list, so their
        // boxes stay referenced while it changes over. Going back to such a URI later builds a
        // fresh level.
        for (auto it = levels_.begin(); it != levels_.end();) {
            it = std::find(keys.begin(), keys.end(), it->first) == keys.end() ? levels_.erase(it) : std::next(it);
        }
        shownKeys_ = keys;
        // The top level decides: a pushed level hides the tab bar, the root
        // only with "hide_tab_bar"; a level not cached leaves it shown.
        const NodePtr top = coordinator_->cachedNode(keys.back());
        hidesTabBar_ = top && (!path.empty() || top->props.getBool("hide_tab_bar"));
    }
    // Runs last, when the levels and hidesTabBar_ are settled, so the listener can read both.
    if (redrawn_) {
        redrawn_();
    }
}

// Returns the level kept for this URI or builds an empty one. The map holds pointers, so the
// reference stays good while other levels are added. Only pushed levels get the stack's back
// button, which means stack_ must exist before one is built.
PerTabContent::Level &PerTabContent::levelFor(const std::string &uri, bool isRoot)
{
    auto it = levels_.find(uri);
    if (it != levels_.end()) {
        return *it->second;
    }
    auto level = std::make_unique<Level>();
    // Sinking the floating reference makes the box the level's own, so it survives being taken out
    // of the stack.
    level->box = adoptRef(GTK_WIDGET(g_object_ref_sink(gtk_box_new(GTK_ORIENTATION_VERTICAL, 0))));
    gtk_widget_set_name(level->box.get(), "ferro-tab-level");
    level->barSlot = gtk_box_new(GTK_ORIENTATION_VERTICAL, 0);
    level->content = nodeHostNew(nullptr, context_);
    gtk_widget_set_vexpand(level->content, TRUE);
    level->bottom = nodeHostNew(nullptr, context_);
    gtk_widget_set_visible(level->bottom, FALSE);
    gtk_box_append(GTK_BOX(level->box.get()), level->barSlot);
    gtk_box_append(GTK_BOX(level->box.get()), level->content);
    gtk_box_append(GTK_BOX(level->box.get()), level->bottom);
    if (!isRoot) {
        std::weak_ptr<PerTabContent *> alive = alive_;
        // The button asks for titles by index when it needs them, so it follows later title
        // changes without being rebuilt.
        level->stackBack = adoptRef(g_object_ref_sink(stack_->makeBackButton([alive](std::size_t index) {
            auto self = alive.lock();
            return self ? (*self)->titleAt(index) : std::string();
        })));
        gtk_widget_set_name(level->stackBack.get(), "ferro-tab-stack-back");
    }
    return *levels_.emplace(uri, std::move(level)).first->second;
}

// The index counts the levels of the last refresh, not the coordinator's current path. Out of
// range gives an empty string; a level that is not cached, or has no title, gives the fallback
// title.
std::string PerTabContent::titleAt(std::size_t index) const
{
    if (index >= shownKeys_.size()) {
        return {};
    }
    const NodePtr node = coordinator_->cachedNode(shownKeys_[index]);
    return node ? node->props.getString("nav_title", fallbacks_.title) : fallbacks_.title;
}

void PerTabContent::drawLevel(Level &level, const std::string &uri, bool isRoot)
{
    const NodePtr node = coordinator_->cachedNode(uri);
    // Nodes are compared by pointer, so new content must arrive as a new node object to be drawn.
    // The separate flag is needed because a level not cached has a null node, which would
    // otherwise look already drawn the first time.
    if (level.drawnOnce && node == level.drawn && fallbacks_ == level.drawnFallbacks) {
        return; // the same node object and fallbacks: nothing changed
    }
    level.drawnOnce = true;
    level.drawn = node;
    level.drawnFallbacks = fallbacks_;

    TabsToolbarSpec spec;
    bool hideBar = false;
    NodePtr screen, bottomBar;
    if (node) {
        const GenericProps &p = node->props;
        spec.title = p.getString("nav_title", fallbacks_.title);
        // The page's back button is for the root only, even if a pushed node asks for it: pushed
        // levels carry the stack's own button instead.
        spec.showBack = (p.getBool("nav_back") || fallbacks_.showBack) && isRoot;
        spec.textArgb = p.getColor("nav_text_color", fallbacks_.textArgb);
        spec.bgArgb = p.getColor("nav_background_color", fallbacks_.bgArgb);
        spec.actions = childrenOfType(*node, "top_bar_action");
        const NodeList titles = childrenOfType(*node, "top_bar_title");
        spec.titleNode = titles.empty() ? nullptr : titles.front();
        const NodeList bottoms = childrenOfType(*node, "bottom_bar");
        bottomBar = bottoms.empty() ? nullptr : bottoms.front();
        screen = levelScreenOf(*node);
        hideBar = p.getBool("hide_nav_bar");
    } else {
        // Not cached (yet, or evicted): the bar keeps its look over an empty level.
        spec.title = fallbacks_.title;
        spec.showBack = fallbacks_.showBack && isRoot;
        spec.textArgb = fallbacks_.textArgb;
        spec.bgArgb = fallbacks_.bgArgb;
    }
    spec.stackBack = isRoot ? nullptr : level.stackBack.get();
    // The bar is made at the first drawing and put at the front of the slot; the search field is
    // appended, so it ends up below it.
    if (!level.bar) {
        level.bar = std::make_unique<TabsToolbar>(context_);
        gtk_box_prepend(GTK_BOX(level.barSlot), level.bar->widget());
    }
    level.bar->update(spec);
    // A level not cached has no field; one carrying the search tab's item
    // leaves the search to that tab.
    if (level.search.update(node ? tabLevelSearchField(*node) : SearchFieldSpec{})) {
        gtk_box_append(GTK_BOX(level.barSlot), level.search.widget());
    }
    // Hiding the slot hides bar and field together, and navigationBarHeight reads this visibility.
    gtk_widget_set_visible(level.barSlot, !hideBar);
    nodeHostShow(level.content, screen);

    // The bottom bar: its first child, full width, on its bar colour.
    const NodePtr bar = bottomBar && !bottomBar->children().empty() ? bottomBar->children().front() : nullptr;
    nodeHostShow(level.bottom, bar);
    gtk_widget_set_visible(level.bottom, bar != nullptr);
    if (bar) {
        const uint32_t colour = bottomBarBackground(*bar, context_->scheme);
        // A colour of 0 sets empty CSS, which takes away the colour of an earlier bar on the same
        // widget.
        setWidgetCss(level.bottom, colour ? "background-color:" + cssColor(colour) + ";" : std::string());
    }
}

// Clearing the flag gets past drawLevel's early return, since neither node nor fallbacks differ
// after a scheme change. The context must already hold the new scheme. The redraw happens at once,
// not through the queue.
void PerTabContent::schemeChanged()
{
    for (auto &[uri, level] : levels_) {
        level->drawnOnce = false; // the bottom bar's colour follows the scheme
    }
    refresh();
}

// Index 0 is the root level. The lookup goes through the keys of the last refresh, so the answer
// matches what is on screen even if the path has moved on.
GtkWidget *PerTabContent::searchField(std::size_t index) const
{
    if (index >= shownKeys_.size()) {
        return nullptr;
    }
    auto it = levels_.find(shownKeys_[index]);
    return it == levels_.end() ? nullptr : it->second->search.widget();
}

// Null for an index out of range and for a page without a navigation bar, which has no shown keys.
TabsToolbar *PerTabContent::toolbar(std::size_t index) const
{
    if (index >= shownKeys_.size()) {
        return nullptr;
    }
    auto it = levels_.find(shownKeys_[index]);
    return it == levels_.end() ? nullptr : it->second->bar.get();
}

GtkWidget *PerTabContent::levelWidget(std::size_t index) const
{
    if (index >= shownKeys_.size()) {
        return nullptr;
    }
    auto it = levels_.find(shownKeys_[index]);
    return it == levels_.end() ? nullptr : it->second->box.get();
}

// Measures the top level's whole slot, so a search field under the bar counts too. The height is
// the natural one with no width given. A page without a bar, a level hiding it, or a page not yet
// drawn gives 0.
double PerTabContent::navigationBarHeight() const
{
    if (plain_ || shownKeys_.empty()) {
        return 0;
    }
    auto it = levels_.find(shownKeys_.back());
    if (it == levels_.end() || !gtk_widget_get_visible(it->second->barSlot)) {
        return 0;
    }
    int natural = 0;
    gtk_widget_measure(it->second->barSlot, GTK_ORIENTATION_VERTICAL, -1, nullptr, &natural, nullptr, nullptr);
    return natural;
}

// Null when the shown level has no screen, for example while its node is not cached.
NodeView *PerTabContent::topScreen() const
{
    if (plain_) {
        return nodeHostView(plain_);
    }
    if (shownKeys_.empty()) {
        return nullptr;
    }
    auto it = levels_.find(shownKeys_.back());
    return it == levels_.end() ? nullptr : nodeHostView(it->second->content);
}

} // namespace ferro
