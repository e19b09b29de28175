/*
 * Turns one published node into the widgets of a level and keeps them in step with it. update()
 * reads the node into spec_, and the header, search field, content and bottom bar are then drawn
 * from that spec in this order, because the search field is placed relative to the header. The
 * header is thrown away and built again when something it draws has changed, while matching
 * content and an existing bottom strip are updated in place. Changes of the window background,
 * title fonts and colour scheme come in from outside and go through the same build steps.
 */
#include "stack_level.h"

#include "css_text.h"
#include "element_bridge.h"
#include "font_resolver.h"
#include "icon_image.h"
#include "nav_title_fonts.h"
#include "node_strip.h"
#include "node_widget.h"
#include "root_host_registry.h"
#include "stack_view.h"
#include "widget_css.h"
#include "window_background.h"

namespace ferro {

namespace {

// Size asked for the icons of bar buttons; icons inside an action's menu use 16 instead.
constexpr int kBarIconSize = 17;

// A callback id of 0 stands for no handler, so such a press sends nothing.
void sendPress(uint32_t callbackId, uint32_t nodeId)
{
    if (callbackId != 0) {
        FerroElementBridge::sendPressEvent(callbackId, nodeId);
    }
}

// One line with an ellipsis at the end, so a long title is cut short instead of wrapping and
// making the bar taller. A null 'cssClass' adds no class.
GtkWidget *barLabel(const std::string &text, const char *cssClass)
{
    GtkWidget *label = gtk_label_new(text.c_str());
    gtk_label_set_ellipsize(GTK_LABEL(label), PANGO_ELLIPSIZE_END);
    gtk_label_set_single_line_mode(GTK_LABEL(label), TRUE);
    if (cssClass) {
        gtk_widget_add_css_class(label, cssClass);
    }
    return label;
}

// The principal title's font: the PostScript name at 'size', semibold for
// the title; else the plain label's own font.
void setLabelFont(GtkWidget *label, const std::optional<std::string> &postScript, double size, bool semibold)
{
    PangoAttrList *attrs = pango_attr_list_new();
    // A name that gives no font description is skipped, and the size and weight below still apply
    // to the label's own font.
    if (postScript) {
        FontDescription d = FerroUIFontResolver::fontForPostScriptName(*postScript, size);
        if (d) {
            pango_attr_list_insert(attrs, pango_attr_font_desc_new(d.get()));
        }
    }
    // The absolute size is in Pango units, not points: a size of 17 becomes 17 * 1024 = 17408.
    pango_attr_list_insert(attrs, pango_attr_size_new_absolute(static_cast<int>(size * PANGO_SCALE)));
    if (semibold) {
        pango_attr_list_insert(attrs, pango_attr_weight_new(PANGO_WEIGHT_SEMIBOLD));
    }
    gtk_label_set_attributes(GTK_LABEL(label), attrs);
    // The label holds its own reference to the list, so the one made here is dropped.
    pango_attr_list_unref(attrs);
}

// A plain or large title in the theme's title font, when it gives one.
GtkWidget *themedTitle(GtkWidget *label, bool large)
{
    applyNavigationTitleFont(label, large);
    return label;
}

// A 'textColor' of 0 adds no CSS and leaves the theme's colour on the button and its icon.
GtkWidget *iconButton(const std::string &icon, uint32_t textColor)
{
    GtkWidget *button = gtk_button_new();
    gtk_button_set_has_frame(GTK_BUTTON(button), FALSE);
    GtkWidget *image = iconImageForName(icon, kBarIconSize);
    gtk_button_set_child(GTK_BUTTON(button), image);
    if (textColor) {
        setWidgetCss(button, "color: " + cssColor(textColor) + ";");
        setWidgetCss(image, "color: " + cssColor(textColor) + ";");
    }
    return button;
}

// What a button needs to report its press. It is attached to the button as object data and freed
// with it.
struct PressIds {
    uint32_t callbackId, nodeId;
};

// The click handler finds its ids on the button itself, so nothing has to outlive the widget. The
// popover is stored as a plain pointer without a reference; this holds for menu entries because
// they sit inside the very popover they point to.
void connectPress(GtkWidget *button, uint32_t callbackId, uint32_t nodeId, GtkWidget *popover = nullptr)
{
    auto *ids = new PressIds{callbackId, nodeId};
    g_object_set_data_full(G_OBJECT(button), "ferro-press", ids, [](gpointer d) { delete static_cast<PressIds *>(d); });
    if (popover) {
        g_object_set_data(G_OBJECT(button), "ferro-popover", popover);
    }
    g_signal_connect(button, "clicked", G_CALLBACK(+[](GtkWidget *b, gpointer) {
                         auto *p = static_cast<PressIds *>(g_object_get_data(G_OBJECT(b), "ferro-press"));
                         if (auto *pop = g_object_get_data(G_OBJECT(b), "ferro-popover")) {
                             // The menu closes before the press goes out, so the popover is not
                             // touched again after the event has been sent.
                             gtk_popover_popdown(GTK_POPOVER(pop));
                         }
                         sendPress(p->callbackId, p->nodeId);
                     }),
                     nullptr);
}

// An action without entries becomes a plain button that sends its own press. With entries it
// becomes a menu button: clicking it opens the popover, its own 'onPress' is not connected, and
// the entries send their presses instead. Widget names come from the node id, so node 42 is found
// as "action-42".
GtkWidget *actionWidget(const BarActionSpec &a, uint32_t textColor)
{
    if (a.entries.empty()) {
        GtkWidget *button = iconButton(a.icon, textColor);
        gtk_widget_set_name(button, ("action-" + std::to_string(a.nodeId)).c_str());
        connectPress(button, a.onPress, a.nodeId);
        return button;
    }
    GtkWidget *menu = gtk_menu_button_new();
    gtk_menu_button_set_has_frame(GTK_MENU_BUTTON(menu), FALSE);
    gtk_widget_set_name(menu, ("action-" + std::to_string(a.nodeId)).c_str());
    GtkWidget *image = iconImageForName(a.icon, kBarIconSize);
    gtk_menu_button_set_child(GTK_MENU_BUTTON(menu), image);
    if (textColor) {
        setWidgetCss(image, "color: " + cssColor(textColor) + ";");
    }
    GtkWidget *popover = gtk_popover_new();
    GtkWidget *list = gtk_box_new(GTK_ORIENTATION_VERTICAL, 0);
    for (const BarActionSpec &e : a.entries) {
        // A divider entry gives a separator line alone; its icon, label and press are not looked
        // at.
        if (e.divider) {
            gtk_box_append(GTK_BOX(list), gtk_separator_new(GTK_ORIENTATION_HORIZONTAL));
            continue;
        }
        GtkWidget *entry = gtk_button_new();
        gtk_button_set_has_frame(GTK_BUTTON(entry), FALSE);
        gtk_widget_set_name(entry, ("action-" + std::to_string(e.nodeId)).c_str());
        GtkWidget *row = gtk_box_new(GTK_ORIENTATION_HORIZONTAL, 8);
        if (!e.icon.empty()) {
            gtk_box_append(GTK_BOX(row), iconImageForName(e.icon, 16));
        }
        GtkWidget *label = gtk_label_new(e.label.c_str());
        gtk_label_set_xalign(GTK_LABEL(label), 0);
        gtk_box_append(GTK_BOX(row), label);
        gtk_button_set_child(GTK_BUTTON(entry), row);
        if (e.destructive) {
            gtk_widget_add_css_class(entry, "destructive-action");
            setWidgetCss(label, "color: #e01b24;");
        }
        // Handing over the popover makes a click on this entry close the menu as well.
        connectPress(entry, e.onPress, e.nodeId, popover);
        gtk_box_append(GTK_BOX(list), entry);
    }
    gtk_popover_set_child(GTK_POPOVER(popover), list);
    // The menu button takes over the popover, so the popover and its entries go away with the
    // button.
    gtk_menu_button_set_popover(GTK_MENU_BUTTON(menu), popover);
    return menu;
}

} // namespace

// Builds the fixed frame of the level: the outer box with the content area in it. Bars and content
// arrive with the first update(), which the owner has to call.
StackLevel::StackLevel(std::string uri, bool isRoot, StackView &stack, ColorScheme scheme,
                       std::function<std::string(std::size_t)> levelTitle)
    : uri_(std::move(uri)), isRoot_(isRoot), stack_(stack), levelTitle_(std::move(levelTitle)), scheme_(scheme),
      context_(std::make_shared<RenderContext>())
{
    context_->tracksRootSize = true;
    context_->scheme = scheme;
    box_ = gtk_box_new(GTK_ORIENTATION_VERTICAL, 0);
    // A new widget has a floating reference. Sinking it makes the box the level's own, so it stays
    // valid when a parent removes it, until the destructor gives the reference back.
    g_object_ref_sink(box_);
    gtk_widget_add_css_class(box_, "ferro-stack-level");
    gtk_widget_set_name(box_, ("level:" + uri_).c_str());
    contentArea_ = gtk_box_new(GTK_ORIENTATION_VERTICAL, 0);
    gtk_widget_set_hexpand(contentArea_, TRUE);
    gtk_widget_set_vexpand(contentArea_, TRUE);
    // Content larger than the area is clipped here instead of being painted over the bars.
    gtk_widget_set_overflow(contentArea_, GTK_OVERFLOW_HIDDEN);
    gtk_box_append(GTK_BOX(box_), contentArea_);
    // The observers capture 'this', so both tokens are kept and must be given back before the
    // level is gone.
    backgroundToken_ = WindowBackgroundState::shared().color.observe(
        [this](const std::optional<uint32_t> &, const Animation &) { applyWindowBackground(); });
    applyWindowBackground();
    // New title fonts need new title labels, so the whole header is built again. The search field
    // is then checked against the new header widgets it has to follow. Before the first node there
    // is nothing to rebuild.
    titleFontsToken_ = navigationTitleFonts().observe([this](const NavigationTitleFonts &, const Animation &) {
        if (node_) {
            buildHeader();
            updateSearch();
        }
    });
}

StackLevel::~StackLevel()
{
    // The observers go first, since their callbacks work on the box and its children, which the
    // last line may free.
    navigationTitleFonts().unobserve(titleFontsToken_);
    WindowBackgroundState::shared().color.unobserve(backgroundToken_);
    g_object_unref(box_);
}

NodeView *StackLevel::contentView() const { return content_ ? nodeViewOf(content_) : nullptr; }

namespace {
// The bar draws the same: its props and chrome nodes (the same objects
// when the diff kept them) are unchanged.
bool sameBar(const StackLevelSpec &a, const StackLevelSpec &b)
{
    // The search field, content and bottom bar are left out because update() refreshes them each
    // time anyway. The bar scheme and the principal title need no check of their own: they are
    // derived from the text colour, subtitle, font, mode and title node compared here.
    return a.title == b.title && a.subtitle == b.subtitle && a.back == b.back &&
           a.backgroundColor == b.backgroundColor && a.textColor == b.textColor &&
           a.fontPostScriptName == b.fontPostScriptName && a.mode == b.mode && a.hideNavBar == b.hideNavBar &&
           a.actions == b.actions && a.titleNode == b.titleNode;
}
} // namespace

void StackLevel::update(const NodePtr &node)
{
    // Only a non-null node is short-cut. setColorScheme() counts on this test and clears node_
    // first to get a full pass.
    if (node && node == node_) {
        return;
    }
    const bool hadNode = node_ != nullptr;
    // Copied before spec_ is overwritten, as the comparison below needs the old bar.
    const StackLevelSpec previous = spec_;
    node_ = node;
    if (!node_) {
        spec_ = StackLevelSpec{};
    } else {
        spec_ = describeStackLevel(
            *node_, [](std::string_view type) { return FerroRootHostRegistry::shared().consumes(type); },
            [](const std::string &family) { return FerroChromeFontResolver::postScriptName(family); });
    }
    // The old header is kept only when there was a node before, there is one now and the bar draws
    // the same. Without the 'hadNode' test, a first node whose bar equals the empty spec would get
    // no header at all; without the 'node_' test, a cleared level could keep its old one.
    if (!(hadNode && node_ && sameBar(previous, spec_))) {
        buildHeader();
    }
    updateSearch();
    updateContent();
    updateBottomBar();
    // The navigation container's background: the bar colour behind the level.
    setWidgetCss(box_, spec_.backgroundColor ? "background-color: " + cssColor(spec_.backgroundColor) + ";" : "");
}

// Replaces the bar and the large title from spec_. Without a node it just removes them.
void StackLevel::buildHeader()
{
    if (header_) {
        gtk_box_remove(GTK_BOX(box_), header_);
        // The back button lives inside the header and goes with it, so both pointers are cleared
        // together.
        header_ = backButton_ = nullptr;
    }
    if (largeTitle_) {
        gtk_box_remove(GTK_BOX(box_), largeTitle_);
        largeTitle_ = nullptr;
    }
    if (!node_) {
        return;
    }
    const StackLevelSpec &s = spec_;
    const uint32_t color = s.textColor;
    // Returns the widget it was given, so the calls below can colour a widget and pack it in one
    // expression.
    auto colored = [color](GtkWidget *w) {
        if (color) {
            setWidgetCss(w, "color: " + cssColor(color) + ";");
        }
        return w;
    };
    header_ = gtk_header_bar_new();
    gtk_header_bar_set_show_title_buttons(GTK_HEADER_BAR(header_), FALSE);
    gtk_widget_set_name(header_, "level-bar");
    // The bar's scheme (from a text colour) gives its own look: the bar's
    // material in that scheme and its texts, unless PHP gave a background.
    std::string barCss;
    // The scheme's colours come first and the node's background is added after them. A light text
    // with no background colour gives "color: white;background: rgb(48,48,48);", while with a
    // background colour the grey is left out.
    if (s.barScheme) {
        const bool dark = *s.barScheme == ColorScheme::dark;
        barCss += std::string("color: ") + (dark ? "white" : "black") + ";";
        if (!s.backgroundColor) {
            barCss += std::string("background: ") + (dark ? "rgb(48,48,48)" : "rgb(235,235,235)") + ";";
        }
    }
    if (s.backgroundColor) {
        barCss += "background: " + cssColor(s.backgroundColor) + "; box-shadow: none;";
    }
    if (!barCss.empty()) {
        setWidgetCss(header_, barCss);
    }

    // Leading: a pushed level's back control, or the bottom level's own.
    if (!isRoot_) {
        // The stack makes this button because going back changes the stack's levels, which a level
        // does not do itself.
        backButton_ = stack_.makeBackButton(levelTitle_);
        gtk_widget_set_name(backButton_, "back");
        gtk_header_bar_pack_start(GTK_HEADER_BAR(header_), colored(backButton_));
    } else if (s.back) {
        // The bottom level has nothing below it to return to, so its back button sends the system
        // back event instead of popping.
        backButton_ = gtk_button_new_from_icon_name("go-previous-symbolic");
        gtk_button_set_has_frame(GTK_BUTTON(backButton_), FALSE);
        gtk_widget_set_name(backButton_, "back");
        g_signal_connect(backButton_, "clicked",
                         G_CALLBACK(+[](GtkWidget *, gpointer) { FerroElementBridge::sendSystemBackEvent(); }),
                         nullptr);
        gtk_header_bar_pack_start(GTK_HEADER_BAR(header_), colored(backButton_));
    }

    // Centre.
    GtkWidget *title = nullptr;
    if (s.titleNode) {
        title = NodeStrip::create(GTK_ORIENTATION_HORIZONTAL, 6);
        NodeStrip::of(title)->setColorScheme(scheme_);
        // The title node is only a container: its children are shown in the strip, not the node
        // itself.
        NodeStrip::of(title)->setNodes(s.titleNode->children());
    } else if (s.mode == TitleDisplayMode::inlineTitle) {
        // The two-line form is also taken for a title without a subtitle when a font was found;
        // the theme's title font is then not applied.
        if (s.principalTitle) {
            title = gtk_box_new(GTK_ORIENTATION_VERTICAL, 0);
            gtk_widget_set_valign(title, GTK_ALIGN_CENTER);
            GtkWidget *t = colored(barLabel(s.title, nullptr));
            setLabelFont(t, s.fontPostScriptName, 17, true);
            gtk_widget_set_name(t, "title");
            gtk_box_append(GTK_BOX(title), t);
            if (!s.subtitle.empty()) {
                GtkWidget *sub = colored(barLabel(s.subtitle, nullptr));
                setLabelFont(sub, s.fontPostScriptName, 12, false);
                gtk_widget_set_opacity(sub, 0.7);
                gtk_widget_set_name(sub, "subtitle");
                gtk_box_append(GTK_BOX(title), sub);
            }
        } else {
            title = colored(themedTitle(barLabel(s.title, "title"), false));
            gtk_widget_set_name(title, "title");
        }
    } else {
        // An empty label is set on purpose: a GtkHeaderBar without a title widget shows the
        // window's title.
        title = gtk_label_new(nullptr); // the large title sits above the content
    }
    gtk_header_bar_set_title_widget(GTK_HEADER_BAR(header_), title);

    // Trailing, in order (pack_end adds from the edge inwards).
    for (auto it = s.actions.rbegin(); it != s.actions.rend(); ++it) {
        // For actions A, B and C the loop packs C first, which lands at the edge, then B and A, so
        // they read A, B, C.
        gtk_header_bar_pack_end(GTK_HEADER_BAR(header_), actionWidget(describeBarAction(**it), color));
    }
    // A hidden bar is still built and kept in the box, as the large title and the search field are
    // placed after it.
    gtk_widget_set_visible(header_, !s.hideNavBar);
    gtk_box_prepend(GTK_BOX(box_), header_);

    // Both 'large' and 'automatic' take this path and look the same here. An empty title gives no
    // large title, and then its subtitle is not shown either.
    if (s.mode != TitleDisplayMode::inlineTitle && !s.title.empty()) {
        largeTitle_ = gtk_box_new(GTK_ORIENTATION_VERTICAL, 0);
        gtk_widget_set_margin_start(largeTitle_, 16);
        gtk_widget_set_margin_top(largeTitle_, 4);
        gtk_widget_set_margin_bottom(largeTitle_, 4);
        GtkWidget *t = colored(themedTitle(barLabel(s.title, "title-1"), true));
        gtk_label_set_xalign(GTK_LABEL(t), 0);
        gtk_widget_set_name(t, "title");
        gtk_box_append(GTK_BOX(largeTitle_), t);
        if (!s.subtitle.empty()) {
            GtkWidget *sub = colored(barLabel(s.subtitle, "dim-label"));
            gtk_label_set_xalign(GTK_LABEL(sub), 0);
            gtk_widget_set_name(sub, "subtitle");
            gtk_box_append(GTK_BOX(largeTitle_), sub);
        }
        gtk_widget_set_visible(largeTitle_, !s.hideNavBar);
        // The header must already be in the box at this point, since it is the sibling the title
        // is placed after.
        gtk_box_insert_child_after(GTK_BOX(box_), largeTitle_, header_);
    }
}

// Adds up natural heights instead of allocated ones, so the result does not depend on a finished
// layout. With 46 for the bar, 52 for the large title and no search field it returns 98.
double StackLevel::navigationBarHeight() const
{
    double height = 0;
    for (GtkWidget *w : {header_, largeTitle_, search_.widget()}) {
        // Widgets that are missing, hidden or not placed in this box count as nothing.
        if (w && gtk_widget_get_visible(w) && gtk_widget_get_parent(w) == box_) {
            int natural = 0;
            gtk_widget_measure(w, GTK_ORIENTATION_VERTICAL, -1, nullptr, &natural, nullptr, nullptr);
            height += natural; // margins included
        }
    }
    return height;
}

void StackLevel::updateSearch()
{
    // A hidden navigation bar takes its search field with it.
    SearchFieldSpec asked = spec_.search;
    if (spec_.hideNavBar) {
        // An empty placeholder means no search field. The change is made on a copy, so spec_ keeps
        // what the node asked for.
        asked.placeholder.clear();
    }
    // When update() returns true the field is put into the box below the titles. Otherwise a
    // visible field is moved only if its neighbour is wrong, and moving it within the box does not
    // take it out of its parent.
    if (search_.update(asked)) {
        gtk_box_insert_child_after(GTK_BOX(box_), search_.widget(), largeTitle_ ? largeTitle_ : header_);
    } else if (GtkWidget *field = search_.widget(); field && gtk_widget_get_visible(field)) {
        GtkWidget *before = largeTitle_ ? largeTitle_ : header_;
        if (gtk_widget_get_prev_sibling(field) != before) {
            gtk_box_reorder_child_after(GTK_BOX(box_), field, before);
        }
    }
}

void StackLevel::updateContent()
{
    const NodePtr &c = spec_.content;
    NodeView *current = contentView();
    MountStats stats;
    // The same id and type means the same element, so its view takes the new node and keeps its
    // widget. If either differs, the old widget is removed and a new one is built.
    if (c && current && current->id() == c->id && current->node()->type == c->type) {
        current->update(c, stats);
        return;
    }
    if (content_) {
        gtk_box_remove(GTK_BOX(contentArea_), content_);
        content_ = nullptr;
    }
    if (!c) {
        return; // clear under the bar
    }
    // The context is shared by successive contents of this level, so its count starts again for a
    // new tree.
    context_->mountedNodes = 0;
    content_ = NodeView::create(c, context_, stats);
    gtk_widget_set_hexpand(content_, TRUE);
    gtk_widget_set_vexpand(content_, TRUE);
    gtk_box_append(GTK_BOX(contentArea_), content_);
}

void StackLevel::updateBottomBar()
{
    // Only the first child is shown, and a bottom bar without children counts as no bar.
    NodePtr first = spec_.bottomBar && !spec_.bottomBar->children().empty() ? spec_.bottomBar->children().front()
                                                                            : nullptr;
    if (!first) {
        if (bottom_) {
            gtk_box_remove(GTK_BOX(box_), bottom_);
            bottom_ = nullptr;
        }
        return;
    }
    // The strip is made once and appended after the content area, which puts it at the bottom;
    // later nodes reuse it.
    if (!bottom_) {
        bottom_ = NodeStrip::create(GTK_ORIENTATION_VERTICAL);
        gtk_widget_set_name(bottom_, "bottom-bar");
        gtk_box_append(GTK_BOX(box_), bottom_);
    }
    NodeStrip::of(bottom_)->setColorScheme(scheme_);
    NodeStrip::of(bottom_)->setNodes({first});
    const uint32_t bg = bottomBarBackground(*first, scheme_);
    setWidgetCss(bottom_, bg ? "background-color: " + cssColor(bg) + ";" : "");
}

void StackLevel::applyWindowBackground()
{
    // The colour is optional here, so "none" is the missing value, unlike the spec's colours where
    // 0 means none.
    const auto &color = WindowBackgroundState::shared().color.get();
    setWidgetCss(contentArea_, color ? "background-color: " + cssColor(*color) + ";" : "");
}

void StackLevel::setColorScheme(ColorScheme scheme)
{
    if (scheme == scheme_) {
        return;
    }
    scheme_ = scheme;
    // The content's views share this context, so the new scheme has to be in it before they are
    // told to change below.
    context_->scheme = scheme;
    if (NodeView *v = contentView()) {
        // Visits the content's view tree level by level. The loop goes by index because the list
        // grows while it is walked, which would invalidate iterators.
        std::vector<NodeView *> pending{v};
        for (size_t i = 0; i < pending.size(); ++i) {
            pending[i]->colorSchemeChanged();
            gtk_widget_queue_draw(nodeViewWidget(*pending[i]));
            pending.insert(pending.end(), pending[i]->children().begin(), pending[i]->children().end());
        }
    }
    NodePtr keep = node_;
    // With node_ cleared, update() neither returns early nor takes the old bar as still good.
    // 'keep' holds the node alive meanwhile.
    node_.reset();
    update(keep); // the bars again, in the new scheme
}

} // namespace ferro
