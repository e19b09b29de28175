/*
 * Shows a list of levels as pages of a GtkStack and lets the user go back through them. levels_ is
 * the truth and changes at once; commit() later brings the stack into line, usually from the main
 * queue so that several changes make one transition. Back buttons, the back menu, Alt+Left, the
 * mouse button and the edge drag all end in userBack(), which pops, commits and then tells the
 * hook. A popped page stays in the GtkStack until its transition is over, when dropStale() removes
 * it. Callbacks that may run after the view is gone check the shared alive_ flag first.
 */
#include "stack_view.h"

#include <algorithm>
#include <cmath>
#include <optional>

#include "main_queue.h"
#include "motion_setting.h"

// The view's own widget: it holds the GtkStack and moves it aside while
// the user drags from the leading edge.
struct FerroStackFrame {
    // Has to be the first member, as GObject casts between the widget and this struct by address.
    GtkWidget parent_instance;
    GtkWidget *child;
    // How far the child is moved to the right, in pixels; 0 at rest.
    double offset;
};

struct FerroStackFrameClass {
    GtkWidgetClass parent_class;
};

G_DEFINE_TYPE(FerroStackFrame, ferro_stack_frame, GTK_TYPE_WIDGET)

static void ferro_stack_frame_dispose(GObject *object)
{
    auto *self = reinterpret_cast<FerroStackFrame *>(object);
    // Dispose can run more than once, so the pointer is cleared. The child must be unparented
    // here, because GTK expects a widget to have no children left when it is finalized.
    if (self->child) {
        gtk_widget_unparent(self->child);
        self->child = nullptr;
    }
    G_OBJECT_CLASS(ferro_stack_frame_parent_class)->dispose(object);
}

static void ferro_stack_frame_measure(GtkWidget *widget, GtkOrientation orientation, int forSize, int *minimum,
                                      int *natural, int *minBaseline, int *natBaseline)
{
    auto *self = reinterpret_cast<FerroStackFrame *>(widget);
    *minimum = *natural = 0;
    *minBaseline = *natBaseline = -1;
    // The frame asks for just what its child asks for; the drag offset does not count.
    if (self->child) {
        gtk_widget_measure(self->child, orientation, forSize, minimum, natural, nullptr, nullptr);
    }
}

static void ferro_stack_frame_allocate(GtkWidget *widget, int width, int height, int)
{
    auto *self = reinterpret_cast<FerroStackFrame *>(widget);
    if (!self->child) {
        return;
    }
    // Rounded so that the page sits on whole pixels during a drag: an offset of 40.6 is drawn at
    // 41.
    graphene_point_t p = GRAPHENE_POINT_INIT(float(std::round(self->offset)), 0.f);
    // The child keeps its full size and is only shifted. The allocation takes over the transform,
    // so it is not freed here.
    gtk_widget_allocate(self->child, width, height, -1, gsk_transform_translate(nullptr, &p));
}

static void ferro_stack_frame_class_init(FerroStackFrameClass *klass)
{
    G_OBJECT_CLASS(klass)->dispose = ferro_stack_frame_dispose;
    GtkWidgetClass *w = GTK_WIDGET_CLASS(klass);
    w->measure = ferro_stack_frame_measure;
    w->size_allocate = ferro_stack_frame_allocate;
    gtk_widget_class_set_css_name(w, "ferro-stack-view");
}

static void ferro_stack_frame_init(FerroStackFrame *self)
{
    self->child = nullptr;
    self->offset = 0;
    // A page moved aside reaches past the frame's edge, and this clips it there.
    gtk_widget_set_overflow(GTK_WIDGET(self), GTK_OVERFLOW_HIDDEN);
}

namespace ferro {

namespace {

// An edge drag starts this close to the leading edge and goes back when
// released past this share of the width.
constexpr double kEdgeZone = 24;
// How far a drag has to go before it counts as a swipe; until then the gesture is not claimed.
constexpr double kEdgeDragStart = 10;
// On a view 400 wide a release must be more than 120 from the start to go back.
constexpr double kEdgeBackShare = 0.3;

class GtkStackView final : public StackView {
public:
    explicit GtkStackView(Hooks hooks) : hooks_(std::move(hooks))
    {
        frame_ = GTK_WIDGET(g_object_new(ferro_stack_frame_get_type(), nullptr));
        // Sinks the floating reference so the frame belongs to this view until the destructor.
        g_object_ref_sink(frame_);
        // Lets stackOnShowCanGoBack() get from a widget in the tree to its view. The destructor
        // clears it.
        g_object_set_data(G_OBJECT(frame_), "ferro-stack-view", this);
        stack_ = gtk_stack_new();
        // All pages get the same size, so a transition does not resize what is around the stack.
        gtk_stack_set_hhomogeneous(GTK_STACK(stack_), TRUE);
        gtk_stack_set_vhomogeneous(GTK_STACK(stack_), TRUE);
        gtk_stack_set_interpolate_size(GTK_STACK(stack_), FALSE);
        reinterpret_cast<FerroStackFrame *>(frame_)->child = stack_;
        gtk_widget_set_parent(stack_, frame_);
        gtk_widget_set_hexpand(frame_, TRUE);
        gtk_widget_set_vexpand(frame_, TRUE);
        // The id is kept so that the destructor can disconnect the handler, which calls into this
        // object.
        runningHandler_ = g_signal_connect_swapped(stack_, "notify::transition-running",
                                                   G_CALLBACK(+[](GtkStackView *self) { self->transitionChanged(); }),
                                                   this);
        installBackControls();
    }

    ~GtkStackView() override
    {
        *alive_ = false;
        g_object_set_data(G_OBJECT(frame_), "ferro-stack-view", nullptr);
        // Disconnected before the stack is taken apart, so that no change of its transition state
        // reaches a half-destroyed view.
        g_signal_handler_disconnect(stack_, runningHandler_);
        for (Level &l : levels_) {
            // Gives back the reference taken in setLevels() or push().
            g_object_unref(l.widget);
        }
        gtk_widget_unparent(frame_); // no-op without a parent
        // Makes the frame let go of the stack now, even if someone else still holds a reference to
        // the frame.
        g_object_run_dispose(G_OBJECT(frame_));
        g_object_unref(frame_);
    }

    GtkWidget *widget() const override { return frame_; }

    void setLevels(std::vector<Level> levels) override
    {
        // An empty list is ignored, so a view that has levels keeps them.
        if (levels.empty()) {
            return;
        }
        // The new references are taken before the old ones are dropped. A widget that is in both
        // lists would otherwise be freed in between if this view held the last reference.
        for (Level &l : levels) {
            g_object_ref_sink(l.widget);
        }
        for (Level &l : levels_) {
            g_object_unref(l.widget);
        }
        levels_ = std::move(levels);
        // depth() and level() already give the new levels here, while visibleWidget() follows
        // after the commit.
        scheduleCommit();
    }

    void push(Level level) override
    {
        g_object_ref_sink(level.widget);
        levels_.push_back(std::move(level));
        scheduleCommit();
    }

    void popTo(std::size_t depth) override
    {
        // At least the bottom level stays, so popTo(0) does the same as popTo(1). A depth beyond
        // the current one removes nothing.
        depth = std::max<std::size_t>(depth, 1);
        while (levels_.size() > depth) {
            // Gives up this view's reference only. A page still in the GtkStack is held by it, so
            // it can slide out before dropStale() takes it away.
            g_object_unref(levels_.back().widget);
            levels_.pop_back();
        }
        scheduleCommit();
    }

    std::size_t depth() const override { return levels_.size(); }
    const Level &level(std::size_t index) const override { return levels_.at(index); }
    GtkWidget *visibleWidget() const override { return gtk_stack_get_visible_child(GTK_STACK(stack_)); }
    bool transitionRunning() const override { return gtk_stack_get_transition_running(GTK_STACK(stack_)); }
    bool swiping() const override { return swiping_; }

    void userBack(std::size_t kept) override
    {
        // 'kept' must leave one level or more and remove at least one; with three levels that
        // allows 1 and 2.
        if (kept < 1 || kept >= levels_.size()) {
            return;
        }
        popTo(kept);
        // Commits at once instead of waiting for the queue, so the hook below is called with the
        // pages already switched.
        commit();
        if (hooks_.userBack) {
            hooks_.userBack(kept);
        }
    }

    GtkWidget *makeBackButton(std::function<std::string(std::size_t)> titleOf) override
    {
        GtkWidget *button = gtk_button_new_from_icon_name("go-previous-symbolic");
        gtk_button_set_has_frame(GTK_BUTTON(button), FALSE);
        gtk_widget_set_tooltip_text(button, "Back");
        gtk_accessible_update_property(GTK_ACCESSIBLE(button), GTK_ACCESSIBLE_PROPERTY_LABEL, "Back", -1);
        // The button belongs to a level's widget and may outlive this view, so it carries its own
        // share of the flag.
        auto alive = alive_;
        auto *cb = new BackButtonData{this, alive, std::move(titleOf)};
        // The button owns this data and frees it when it goes, together with the title function
        // inside.
        g_object_set_data_full(G_OBJECT(button), "ferro-back", cb,
                               [](gpointer d) { delete static_cast<BackButtonData *>(d); });
        g_signal_connect(button, "clicked", G_CALLBACK(+[](GtkWidget *b, gpointer) {
                             auto *data = static_cast<BackButtonData *>(g_object_get_data(G_OBJECT(b), "ferro-back"));
                             if (*data->alive) {
                                 data->view->backFrom(b, 1);
                             }
                         }),
                         nullptr);
        GtkGesture *right = gtk_gesture_click_new();
        // A press of the secondary button opens the list of levels below; the plain click goes
        // back by one.
        gtk_gesture_single_set_button(GTK_GESTURE_SINGLE(right), GDK_BUTTON_SECONDARY);
        g_signal_connect(right, "pressed", G_CALLBACK(+[](GtkGestureClick *g, int, double, double, gpointer) {
                             GtkWidget *b = gtk_event_controller_get_widget(GTK_EVENT_CONTROLLER(g));
                             auto *data = static_cast<BackButtonData *>(g_object_get_data(G_OBJECT(b), "ferro-back"));
                             if (*data->alive) {
                                 data->view->showBackMenu(b, data->titleOf);
                             }
                         }),
                         nullptr);
        gtk_widget_add_controller(button, GTK_EVENT_CONTROLLER(right));
        return button;
    }

private:
    // What a back button's handlers reach. 'view' may be used only while 'alive' is true.
    struct BackButtonData {
        GtkStackView *view;
        std::shared_ptr<bool> alive;
        std::function<std::string(std::size_t)> titleOf;
    };
    // What the back menu's action reaches: the view while it lives, and
    // the popover to close.
    struct BackMenu {
        GtkStackView *view;
        std::shared_ptr<bool> alive;
        GtkWidget *popover;
    };

    // The index of the level that holds 'w', or none.
    std::optional<std::size_t> levelOf(GtkWidget *w) const
    {
        for (std::size_t i = 0; i < levels_.size(); ++i) {
            // A widget inside a page that has been popped finds no level, even while that page is
            // still sliding out.
            if (w == levels_[i].widget || gtk_widget_is_ancestor(w, levels_[i].widget)) {
                return i;
            }
        }
        return std::nullopt;
    }

    // Back by 'levels' from the level holding the button, when that level
    // is the top one (a level sliding out has gone already).
    void backFrom(GtkWidget *button, std::size_t levels)
    {
        auto at = levelOf(button);
        // Refuses a button outside the current levels, one on a covered level, and a step larger
        // than the number of levels below. A second click during the slide therefore does not go
        // back twice.
        if (!at || *at + 1 != levels_.size() || *at < levels) {
            return;
        }
        // With three levels, the button on index 2 and a step of 1, this keeps 2 + 1 - 1 = 2
        // levels.
        userBack(*at + 1 - levels);
    }

    void showBackMenu(GtkWidget *button, const std::function<std::string(std::size_t)> &titleOf)
    {
        auto at = levelOf(button);
        if (!at || *at + 1 != levels_.size() || *at == 0) {
            return;
        }
        GtkWidget *box = gtk_box_new(GTK_ORIENTATION_VERTICAL, 0);
        GtkWidget *popover = gtk_popover_new();
        // One action for every entry: back to the depth the entry names.
        GSimpleActionGroup *group = g_simple_action_group_new();
        GSimpleAction *backTo = g_simple_action_new("back-to", G_VARIANT_TYPE_UINT64);
        g_signal_connect_data(
            backTo, "activate", G_CALLBACK(+[](GSimpleAction *, GVariant *depth, gpointer d) {
                auto *menu = static_cast<BackMenu *>(d);
                // Going back may take away the page with the button and this popover on it. The
                // extra reference keeps the popover valid for the popdown after it.
                g_object_ref(menu->popover);
                if (*menu->alive) {
                    menu->view->userBack(std::size_t(g_variant_get_uint64(depth)));
                }
                gtk_popover_popdown(GTK_POPOVER(menu->popover));
                g_object_unref(menu->popover);
            }),
            new BackMenu{this, alive_, popover}, [](gpointer d, GClosure *) { delete static_cast<BackMenu *>(d); },
            GConnectFlags(0));
        g_action_map_add_action(G_ACTION_MAP(group), G_ACTION(backTo));
        // The group holds its own reference to the action, and the popover holds one to the group,
        // so the local ones are dropped.
        g_object_unref(backTo);
        gtk_widget_insert_action_group(popover, "stack", G_ACTION_GROUP(group));
        g_object_unref(group);
        // Nearest level first, as a back menu lists them.
        for (std::size_t i = *at; i-- > 0;) {
            // From index 3 the loop offers 2, 1 and 0. A missing title function or an empty title
            // falls back to the level's key.
            std::string title = titleOf ? titleOf(i) : std::string();
            if (title.empty()) {
                title = levels_[i].key;
            }
            GtkWidget *entry = gtk_button_new_with_label(title.c_str());
            gtk_button_set_has_frame(GTK_BUTTON(entry), FALSE);
            gtk_widget_set_name(entry, ("back-to-" + std::to_string(i)).c_str());
            gtk_actionable_set_action_name(GTK_ACTIONABLE(entry), "stack.back-to");
            // The target is the number of levels to keep, not an index: the entry for index 0 asks
            // for depth 1.
            gtk_actionable_set_action_target_value(GTK_ACTIONABLE(entry), g_variant_new_uint64(i + 1));
            gtk_box_append(GTK_BOX(box), entry);
        }
        gtk_popover_set_child(GTK_POPOVER(popover), box);
        // A popover parented this way is not removed by a container, so it has to be unparented by
        // hand once closed.
        gtk_widget_set_parent(popover, button);
        g_signal_connect(popover, "closed", G_CALLBACK(+[](GtkWidget *p, gpointer) {
                             // Unparent after the closing has run its course.
                             g_object_ref(p);
                             MainQueue::async([p] {
                                 // The button may have gone before the queue runs, and the popover
                                 // then has no parent left. The reference taken above keeps the
                                 // pointer valid until here.
                                 if (gtk_widget_get_parent(p)) {
                                     gtk_widget_unparent(p);
                                 }
                                 g_object_unref(p);
                             });
                         }),
                         nullptr);
        gtk_popover_popup(GTK_POPOVER(popover));
        lastBackMenu_ = popover;
    }

    void installBackControls()
    {
        // Alt+Left anywhere in the window, while this stack is on screen.
        GtkEventController *keys = gtk_shortcut_controller_new();
        // The global scope lets the shortcut work when the focus is outside this frame.
        // backOneIfShown() returns FALSE for a stack that is not on screen, which leaves the key
        // to others.
        gtk_shortcut_controller_set_scope(GTK_SHORTCUT_CONTROLLER(keys), GTK_SHORTCUT_SCOPE_GLOBAL);
        GtkShortcutAction *action = gtk_callback_action_new(
            +[](GtkWidget *, GVariant *, gpointer data) -> gboolean {
                return static_cast<GtkStackView *>(data)->backOneIfShown();
            },
            this, nullptr);
        gtk_shortcut_controller_add_shortcut(
            GTK_SHORTCUT_CONTROLLER(keys),
            gtk_shortcut_new(gtk_keyval_trigger_new(GDK_KEY_Left, GDK_ALT_MASK), action));
        gtk_widget_add_controller(frame_, keys);

        // The mouse's back button.
        GtkGesture *mouseBack = gtk_gesture_click_new();
        gtk_gesture_single_set_button(GTK_GESTURE_SINGLE(mouseBack), 8);
        // In the capture phase the frame sees the press before the widgets inside the page do.
        gtk_event_controller_set_propagation_phase(GTK_EVENT_CONTROLLER(mouseBack), GTK_PHASE_CAPTURE);
        g_signal_connect(mouseBack, "pressed", G_CALLBACK(+[](GtkGestureClick *g, int, double, double, gpointer data) {
                             if (static_cast<GtkStackView *>(data)->backOneIfShown()) {
                                 // Claimed only if a level was popped; otherwise the press goes on
                                 // to the content.
                                 gtk_gesture_set_state(GTK_GESTURE(g), GTK_EVENT_SEQUENCE_CLAIMED);
                             }
                         }),
                         this);
        gtk_widget_add_controller(frame_, GTK_EVENT_CONTROLLER(mouseBack));

        // The drag from the leading edge.
        GtkGesture *drag = gtk_gesture_drag_new();
        // Capture again, so that the content's own gestures do not take the drag before the frame
        // can look at it.
        gtk_event_controller_set_propagation_phase(GTK_EVENT_CONTROLLER(drag), GTK_PHASE_CAPTURE);
        g_signal_connect(drag, "drag-begin", G_CALLBACK(+[](GtkGestureDrag *g, double x, double, gpointer data) {
                             auto *self = static_cast<GtkStackView *>(data);
                             auto from = self->levelOf(self->visibleWidget());
                             // Denied at once when the drag starts away from the edge, when the
                             // page shown is the bottom level or no level any more, or while a
                             // transition runs. The content then handles it as usual.
                             if (x > kEdgeZone || !from || *from == 0 || self->transitionRunning()) {
                                 gtk_gesture_set_state(GTK_GESTURE(g), GTK_EVENT_SEQUENCE_DENIED);
                                 return;
                             }
                             // Remembers the level under the finger by index, because levels may
                             // be pushed while the drag goes on.
                             self->swipeFrom_ = *from;
                         }),
                         this);
        g_signal_connect(drag, "drag-update", G_CALLBACK(+[](GtkGestureDrag *g, double dx, double, gpointer data) {
                             auto *self = static_cast<GtkStackView *>(data);
                             if (!self->swiping_ && dx > kEdgeDragStart) {
                                 // Claiming takes the sequence away from the content's gestures.
                                 // Waiting for the start distance leaves a plain click near the
                                 // edge to the content.
                                 gtk_gesture_set_state(GTK_GESTURE(g), GTK_EVENT_SEQUENCE_CLAIMED);
                                 self->swiping_ = true;
                             }
                             if (self->swiping_) {
                                 // Moving back past the starting point holds the page at 0, so it
                                 // is not pulled off to the left.
                                 self->setOffset(std::max(0.0, dx));
                             }
                         }),
                         this);
        g_signal_connect(drag, "drag-end", G_CALLBACK(+[](GtkGestureDrag *, double dx, double, gpointer data) {
                             static_cast<GtkStackView *>(data)->swipeEnded(dx);
                         }),
                         this);
        g_signal_connect(drag, "cancel", G_CALLBACK(+[](GtkGesture *, GdkEventSequence *, gpointer data) {
                             // A cancelled drag ends as one of length 0, which is not past the
                             // threshold, so the page goes back into place.
                             static_cast<GtkStackView *>(data)->swipeEnded(0);
                         }),
                         this);
        gtk_widget_add_controller(frame_, GTK_EVENT_CONTROLLER(drag));
    }

    gboolean backOneIfShown()
    {
        // A stack that is not mapped, such as one on a hidden page, does not react, and neither
        // does one with a single level.
        if (!gtk_widget_get_mapped(frame_) || levels_.size() < 2) {
            return FALSE;
        }
        userBack(levels_.size() - 1);
        return TRUE;
    }

    void setOffset(double offset)
    {
        reinterpret_cast<FerroStackFrame *>(frame_)->offset = offset;
        // Only the child's position changes, so a new allocation is enough and nothing is measured
        // again.
        gtk_widget_queue_allocate(frame_);
    }

    void swipeEnded(double dx)
    {
        // Also reached for drags that never passed the start distance; these have moved nothing.
        if (!swiping_) {
            return;
        }
        // Cleared before anything below, because commit() puts its work off for as long as this is
        // set.
        swiping_ = false;
        const double width = gtk_widget_get_width(frame_);
        setOffset(0);
        if (dx > kEdgeBackShare * width && swipeFrom_ >= 1) {
            // The level the finger moved goes, with whatever arrived above
            // it meanwhile; no slide on top of the finger's.
            noSlideOnce_ = true;
            // The index of the dragged level is also the number of levels under it. Dragging index
            // 2 keeps 0 and 1.
            userBack(swipeFrom_);
        } else if (commitPending_) {
            // Shows changes that were held back during the drag when the user did not go back.
            commit();
        }
    }

    void scheduleCommit()
    {
        // One queued commit serves all changes made before it runs: two pushes in a row give a
        // single slide to the last one.
        if (commitPending_) {
            return;
        }
        commitPending_ = true;
        auto alive = alive_;
        MainQueue::async([this, alive] {
            // The view may be gone by now, so the flag is read first. A direct commit from
            // userBack() may also have done the work already, which the second test notices.
            if (*alive && commitPending_) {
                commit();
            }
        });
    }

    // Shows the levels as they are now, in one transition.
    void commit()
    {
        if (swiping_) {
            commitPending_ = true; // at the swipe's end
            return;
        }
        commitPending_ = false;
        if (levels_.empty()) {
            return;
        }
        GtkStack *stack = GTK_STACK(stack_);
        for (const Level &l : levels_) {
            // Widgets that are already pages stay as they are; only new levels are added. Levels
            // between the old and new top are added too, without being shown.
            if (gtk_widget_get_parent(l.widget) != stack_) {
                gtk_stack_add_child(stack, l.widget);
            }
        }
        GtkWidget *target = levels_.back().widget;
        // What this view showed last (the stack makes its first page
        // visible on its own: that is no level to slide from).
        GtkWidget *current = shown_;
        bool moved = false;
        // The second test covers the case where the stack itself shows another page than the one
        // recorded in shown_.
        if (target != current || gtk_stack_get_visible_child(stack) != target) {
            GtkStackTransitionType type = GTK_STACK_TRANSITION_TYPE_NONE;
            // The first page, a finished swipe and disabled animations switch without a slide.
            if (current && !noSlideOnce_ && animationsOn(stack_)) {
                auto from = levelOf(current);
                // If the old page is still a level below the top, this is a push and slides left.
                // With B shown in A, B, a pushed C finds B at 1 < 2. After popping to A, B is no
                // level any more, and the view slides right.
                type = from && *from < levels_.size() - 1 ? GTK_STACK_TRANSITION_TYPE_SLIDE_LEFT
                                                          : GTK_STACK_TRANSITION_TYPE_SLIDE_RIGHT;
            }
            // Set before the visible child changes, since the stack uses the type it has at that
            // moment.
            gtk_stack_set_transition_type(stack, type);
            gtk_stack_set_visible_child(stack, target);
            shown_ = target;
            moved = true;
        }
        // Used up by this commit, so that the next change slides again.
        noSlideOnce_ = false;
        // Without a running transition there is no later end to wait for, so the cleanup and the
        // hook happen here. Otherwise transitionChanged() does both when the slide ends.
        if (!transitionRunning()) {
            dropStale();
            if (moved && hooks_.transitionFinished) {
                hooks_.transitionFinished();
            }
        }
    }

    void transitionChanged()
    {
        // The property changes at the start and at the end of a transition, and only the end is of
        // interest.
        if (transitionRunning()) {
            return;
        }
        dropStale();
        if (hooks_.transitionFinished) {
            hooks_.transitionFinished();
        }
    }

    // Pages that are no level any more leave the stack (the visible one
    // stays until it is replaced).
    void dropStale()
    {
        GtkWidget *visible = gtk_stack_get_visible_child(GTK_STACK(stack_));
        // Collected first and removed afterwards, because removing a page during the walk would
        // break the chain of siblings.
        std::vector<GtkWidget *> stale;
        for (GtkWidget *c = gtk_widget_get_first_child(stack_); c; c = gtk_widget_get_next_sibling(c)) {
            if (c == visible) {
                continue;
            }
            bool kept = std::any_of(levels_.begin(), levels_.end(), [c](const Level &l) { return l.widget == c; });
            if (!kept) {
                stale.push_back(c);
            }
        }
        for (GtkWidget *c : stale) {
            // The stack's reference may be the last one to a popped page, so the widget can be
            // freed here.
            gtk_stack_remove(GTK_STACK(stack_), c);
        }
    }

    Hooks hooks_;
    GtkWidget *frame_ = nullptr;
    GtkWidget *stack_ = nullptr;
    GtkWidget *lastBackMenu_ = nullptr;
    gulong runningHandler_ = 0;
    std::vector<Level> levels_;
    bool commitPending_ = false;
    bool swiping_ = false;
    GtkWidget *shown_ = nullptr; // not a reference: compared only
    std::size_t swipeFrom_ = 0;  // the index of the level the drag moves
    bool noSlideOnce_ = false;
    std::shared_ptr<bool> alive_ = std::make_shared<bool>(true);
};

} // namespace

std::unique_ptr<StackView> StackView::create(Hooks hooks) { return std::make_unique<GtkStackView>(std::move(hooks)); }

// Searches the widget tree depth first for a stack with a level to go back to. Unmapped widgets
// are skipped with all that is below them, so stacks on hidden pages do not count. A stack with
// one level does not end the search: another one nested in its page may still have two.
bool stackOnShowCanGoBack(GtkWidget *top)
{
    if (!top || !gtk_widget_get_mapped(top)) {
        return false;
    }
    if (G_TYPE_CHECK_INSTANCE_TYPE(top, ferro_stack_frame_get_type())) {
        auto *view = static_cast<StackView *>(g_object_get_data(G_OBJECT(top), "ferro-stack-view"));
        if (view && view->depth() >= 2) {
            return true;
        }
    }
    for (GtkWidget *c = gtk_widget_get_first_child(top); c; c = gtk_widget_get_next_sibling(c)) {
        if (stackOnShowCanGoBack(c)) {
            return true;
        }
    }
    return false;
}

} // namespace ferro
