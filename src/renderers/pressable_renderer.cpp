/*
 * Lays out a node's mounted children through a flex container inside a host widget and, when the
 * node asks for a menu, opens a popover of its action children on a click or a key. Measuring and
 * allocating build a fresh container from the owner's current node and views, so no layout result
 * is kept between calls. attached() has to run first: until then owner_ is null, measuring answers
 * with the proposal itself, and placing children and opening the menu do nothing. The functions at
 * the end find this content again through a pointer stored on the host widget.
 */
#include "pressable_renderer.h"

#include <cmath>
#include <string>
#include <vector>

#include "content_key.h"
#include "action_menu.h"
#include "child_host.h"
#include "flex_container.h"
#include "node_widget.h"

namespace ferro {

namespace {

constexpr const char *kContentKey = "ferro-pressable-content";
class PressableContent final : public NodeContent {
public:
    explicit PressableContent(const FerroUINode &node);
    ~PressableContent() override;

    GtkWidget *widget() override { return host_; }
    void update(const FerroUINode &node) override;
    std::optional<Size> sizeThatFits(const Proposal &proposal) const override;
    void attached(NodeView &owner) override
    {
        // Layout and the menu read the node and its views through this pointer. Nothing here
        // clears it, so the owner must stay alive as long as this content is used.
        owner_ = &owner;
        owner.hostChildren(host_);
    }

    GtkWidget *popover() const { return popover_; }
    void openMenu();

private:
    FlexContainer flex() const;
    std::vector<FlexChild *> children() const;
    void allocateHost(int width, int height);
    void applyMenuFlag();
    static void onPressed(GtkGestureClick *gesture, int, double, double, gpointer self);
    static void onReleased(GtkGestureClick *gesture, int, double x, double y, gpointer self);
    static gboolean onKey(GtkEventControllerKey *, guint keyval, guint, GdkModifierType, gpointer self);

    NodeView *owner_ = nullptr;
    bool hasMenu_ = false;
    GtkWidget *host_ = nullptr;
    GtkWidget *popover_ = nullptr;
    // Borrowed, as is key_: gtk_widget_add_controller gives the controller to host_, so neither is
    // unreferenced here and both are valid while the host lives.
    GtkGesture *click_ = nullptr;
    GtkEventController *key_ = nullptr;
};

PressableContent::PressableContent(const FerroUINode &node) : hasMenu_(node.props.getBool("has_menu"))
{
    host_ = childHostNew("ferro-pressable");
    g_object_ref_sink(host_);
    ChildHostFunctions f;
    f.allocate = [this](int w, int h) { allocateHost(w, h); };
    childHostSetFunctions(host_, std::move(f));
    // A plain pointer without a destroy function: the destructor has to clear it, or a host that
    // outlives this object would lead to freed memory.
    g_object_set_data(G_OBJECT(host_), kContentKey, this);

    click_ = gtk_gesture_click_new();
    gtk_gesture_single_set_button(GTK_GESTURE_SINGLE(click_), GDK_BUTTON_PRIMARY);
    g_signal_connect(click_, "pressed", G_CALLBACK(onPressed), this);
    g_signal_connect(click_, "released", G_CALLBACK(onReleased), this);
    gtk_widget_add_controller(host_, GTK_EVENT_CONTROLLER(click_));
    key_ = gtk_event_controller_key_new();
    g_signal_connect(key_, "key-pressed", G_CALLBACK(onKey), this);
    gtk_widget_add_controller(host_, key_);
    applyMenuFlag();
}

PressableContent::~PressableContent()
{
    // The handlers carry this object as raw data. They are cut while the host still owns the
    // controllers, since the unref at the end may free both.
    g_signal_handlers_disconnect_by_data(click_, this);
    g_signal_handlers_disconnect_by_data(key_, this);
    childHostDetach(host_);
    if (popover_) {
        // The popover was parented by hand in openMenu(), so it must also be unparented by hand
        // before the host goes away.
        gtk_widget_unparent(popover_);
    }
    g_object_set_data(G_OBJECT(host_), kContentKey, nullptr);
    g_object_unref(host_);
}

void PressableContent::applyMenuFlag()
{
    // Without a menu the gesture stands aside, so the node's own press (the
    // node widget's) works as for a column.
    gtk_event_controller_set_propagation_phase(GTK_EVENT_CONTROLLER(click_),
                                               hasMenu_ ? GTK_PHASE_BUBBLE : GTK_PHASE_NONE);
    gtk_event_controller_set_propagation_phase(key_, hasMenu_ ? GTK_PHASE_BUBBLE : GTK_PHASE_NONE);
    // Key presses arrive through focus, so the host can take focus just while there is a menu to
    // open.
    gtk_widget_set_focusable(host_, hasMenu_);
    // A menu that is open when the flag goes away is closed. The popover itself is kept and used
    // again if the flag comes back.
    if (!hasMenu_ && popover_) {
        gtk_popover_popdown(GTK_POPOVER(popover_));
    }
}

void PressableContent::update(const FerroUINode &node)
{
    hasMenu_ = node.props.getBool("has_menu");
    applyMenuFlag();
}

FlexContainer PressableContent::flex() const
{
    // Built from the same list and in the same order as children(), so an index means the same
    // child to the container and to the measured views.
    NodeList mounted;
    if (owner_) {
        for (NodeView *c : owner_->children()) {
            mounted.push_back(c->node());
        }
    }
    return FlexContainer{owner_ ? containerRulesFor(*owner_->node()) : FlexContainerRules{}, std::move(mounted)};
}

std::vector<FlexChild *> PressableContent::children() const
{
    std::vector<FlexChild *> out;
    if (owner_) {
        // Copied rather than returned by reference because each NodeView pointer is converted to a
        // FlexChild pointer on the way.
        out.assign(owner_->children().begin(), owner_->children().end());
    }
    return out;
}

std::optional<Size> PressableContent::sizeThatFits(const Proposal &proposal) const
{
    const std::vector<FlexChild *> kids = children();
    // With nothing to lay out, the content takes what it is offered, and an open dimension counts
    // as 0: a proposal of width 200 without a height gives 200 by 0.
    if (kids.empty()) {
        return Size{proposal.width.value_or(0), proposal.height.value_or(0)};
    }
    const FlexContainer container = flex();
    // The cache lives for this one call, sized to the children measured now, so it cannot go stale
    // when children come or go.
    CacheData cache = container.makeCache(kids.size());
    return container.sizeThatFits(proposal, kids, cache).size;
}

void PressableContent::allocateHost(int width, int height)
{
    if (owner_) {
        const std::vector<FlexChild *> kids = children();
        if (!kids.empty()) {
            const FlexContainer container = flex();
            CacheData cache = container.makeCache(kids.size());
            const Placement placement = container.placeSubviews(Rect{0, 0, double(width), double(height)}, kids, cache);
            const std::vector<NodeView *> &views = owner_->children();
            for (size_t i = 0; i < views.size() && i < placement.frames.size(); ++i) {
                // A child the container left out is given a default rectangle, so it does not keep
                // the frame of an earlier pass.
                owner_->placeChild(*views[i], placement.frames[i].placed ? placement.frames[i].frame : Rect{});
            }
        }
    }
    if (popover_) {
        // GTK expects a widget with a hand-parented popover to present it during its own
        // allocation; without this an open menu would not follow the host when it moves or changes
        // size.
        gtk_popover_present(GTK_POPOVER(popover_));
    }
}

void PressableContent::openMenu()
{
    // The flag is checked here as well because openPressableMenu() comes in directly, past the
    // controllers that applyMenuFlag() switches off.
    if (!owner_ || !hasMenu_) {
        return;
    }
    installActionMenuStyle();
    // Created on the first opening and parented once; later openings just replace its list.
    if (!popover_) {
        popover_ = gtk_popover_new();
        gtk_widget_add_css_class(popover_, "menu");
        gtk_widget_set_parent(popover_, host_);
    }
    // The entries of the node on show now.
    GtkWidget *list = gtk_box_new(GTK_ORIENTATION_VERTICAL, 0);
    // Reads the node's children, not the mounted views, and skips other types, so ordinary content
    // does not turn up in the menu.
    for (const NodePtr &child : owner_->node()->children()) {
        if (child->type == "top_bar_action") {
            gtk_box_append(GTK_BOX(list), actionMenuEntry(*child));
        }
    }
    gtk_popover_set_child(GTK_POPOVER(popover_), list);
    gtk_popover_popup(GTK_POPOVER(popover_));
}

void PressableContent::onPressed(GtkGestureClick *gesture, int, double, double, gpointer)
{
    // The menu takes the press, not the node's own tap around it.
    gtk_gesture_set_state(GTK_GESTURE(gesture), GTK_EVENT_SEQUENCE_CLAIMED);
}

void PressableContent::onReleased(GtkGestureClick *gesture, int, double x, double y, gpointer data)
{
    auto *self = static_cast<PressableContent *>(data);
    GtkWidget *w = gtk_event_controller_get_widget(GTK_EVENT_CONTROLLER(gesture));
    // Letting go after sliding off the host cancels the click. The coordinates are relative to the
    // host because the gesture is attached to it.
    if (gtk_widget_contains(w, x, y)) {
        self->openMenu();
    }
}

gboolean PressableContent::onKey(GtkEventControllerKey *, guint keyval, guint, GdkModifierType, gpointer data)
{
    switch (keyval) {
    case GDK_KEY_Return:
    case GDK_KEY_KP_Enter:
    case GDK_KEY_ISO_Enter:
    case GDK_KEY_space:
    case GDK_KEY_KP_Space:
    case GDK_KEY_Menu:
        static_cast<PressableContent *>(data)->openMenu();
        // TRUE ends the key's journey, so Enter or Space does not also trigger something further
        // up the widget tree.
        return TRUE;
    default:
        return FALSE;
    }
}

} // namespace

std::unique_ptr<NodeContent> makePressableContent(const FerroUINode &node)
{
    return std::make_unique<PressableContent>(node);
}

GtkWidget *pressableMenuOf(GtkWidget *contentWidget)
{
    return contentPart<PressableContent>(contentWidget, kContentKey, &PressableContent::popover);
}

void openPressableMenu(GtkWidget *contentWidget)
{
    if (auto *c = contentUnder<PressableContent>(contentWidget, kContentKey)) {
        c->openMenu();
    }
}

} // namespace ferro
