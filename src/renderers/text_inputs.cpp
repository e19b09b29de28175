/*
 * Builds the bare, filled and outlined text inputs around one editable field. A node update, a
 * scheme change or a theme change ends in the content's apply, which works out colours and sizes
 * and hands them to the field's update; that creates or restyles the GTK widget and then passes
 * settings and value to the synchronisation. Typing runs the other way, from the GTK change signal
 * through the synchronisation to the element bridge. Text set by the program is written with the
 * change handler blocked, so it is not taken for typing. Since the field may replace its GTK
 * widget during an update, accessibility is applied after it.
 */
#include "text_inputs.h"

#include <algorithm>
#include <cmath>
#include <string>

#include "accessibility.h"
#include "control_style.h"
#include "css_text.h"
#include "element_bridge.h"
#include "font_resolver.h"
#include "icon_image.h"
#include "main_loop_clock.h"
#include "text_input_sync.h"
#include "widget_css.h"

namespace ferro {

// Matches without regard to ASCII case, independent of the locale, so "Email" and "EMAIL" both
// give the email purpose. An empty or unknown name falls back to free-form text.
GtkInputPurpose inputPurposeFor(const std::string &keyboard)
{
    std::string k = keyboard;
    std::transform(k.begin(), k.end(), k.begin(), [](unsigned char c) { return char(g_ascii_tolower(char(c))); });
    if (k == "number" || k == "decimal" || k == "numberpassword") {
        return GTK_INPUT_PURPOSE_NUMBER;
    }
    if (k == "email") {
        return GTK_INPUT_PURPOSE_EMAIL;
    }
    if (k == "phone") {
        return GTK_INPUT_PURPOSE_PHONE;
    }
    if (k == "url") {
        return GTK_INPUT_PURPOSE_URL;
    }
    return GTK_INPUT_PURPOSE_FREE_FORM;
}

// Searches depth first and returns the first match, so with several fields in one content the
// earliest in child order wins. A content that is itself the editable is returned at once, without
// looking at its children.
GtkWidget *textInputEditable(GtkWidget *content)
{
    if (!content) {
        return nullptr;
    }
    if (GTK_IS_TEXT(content) || GTK_IS_TEXT_VIEW(content)) {
        return content;
    }
    for (GtkWidget *c = gtk_widget_get_first_child(content); c; c = gtk_widget_get_next_sibling(c)) {
        if (GtkWidget *found = textInputEditable(c)) {
            return found;
        }
    }
    return nullptr;
}

namespace {

enum class FieldKind { single, secure, multiline };

// "secure" wins over "multiline": a node with both becomes a single-line field with hidden
// characters, because GtkTextView has no such mode.
FieldKind kindOf(const GenericProps &p)
{
    if (p.getBool("secure")) {
        return FieldKind::secure;
    }
    return p.getBool("multiline") ? FieldKind::multiline : FieldKind::single;
}

// Props left out give "live" mode, a 300 ms debounce and no length limit. An on_submit id of 0
// means that no submit event is sent, though a submit still flushes the text.
TextSyncSettings textSettings(const GenericProps &p)
{
    TextSyncSettings s;
    s.sync.onChange = p.getCallbackId("on_change");
    s.sync.mode = parseSyncMode(p.getString("sync_mode", "live"));
    s.sync.debounceMs = p.getInt("debounce_ms", 300);
    s.onSubmit = p.getCallbackId("on_submit");
    s.maxLength = p.getInt("max_length", 0);
    s.keepFocusOnSubmit = p.getBool("keep_focus_on_submit");
    return s;
}

// The editable field every text input holds.
class TextField {
public:
    // Only the holder is made here; the editable is created by the first update, and editable() is
    // null until then. The hooks capture this object, which is why the class must not be moved or
    // copied while they are in use.
    explicit TextField(const FerroUINode &node)
        : sync_(mainLoopClock(),
                TextInputSync::Hooks{
                    .sendText = [](uint32_t cb, uint32_t id,
                                   const std::string &v) { FerroElementBridge::sendTextChangeEvent(cb, id, v); },
                    .sendSubmit = [](uint32_t cb, uint32_t id,
                                     const std::string &v) { FerroElementBridge::sendSubmitEvent(cb, id, v); },
                    .show = [this](const std::string &v) { show(v); },
                    .focus =
                        [this] {
                            if (editable_) {
                                gtk_widget_grab_focus(editable_);
                            }
                        },
                },
                node.id)
    {
        holder_ = gtk_box_new(GTK_ORIENTATION_HORIZONTAL, 0);
        // Takes a reference of our own, so the holder outlives its removal from a parent and the
        // destructor can still take its child out.
        g_object_ref_sink(holder_);
        gtk_widget_set_hexpand(holder_, TRUE);
        gtk_widget_add_css_class(holder_, "ferro-text-field");
    }
    ~TextField()
    {
        // The synchronisation and the pending write are stopped before the widgets go, since their
        // timers call back into this object.
        sync_.dispose();
        if (showTimer_) {
            mainLoopClock().cancel(showTimer_);
        }
        teardown();
        g_object_unref(holder_);
    }

    GtkWidget *widget() const { return holder_; }
    GtkWidget *editable() const { return editable_; }

    // Runs for every build and may be repeated freely: the GTK widget is kept while the field kind
    // stays the same, so caret, selection and focus survive an ordinary update. The order matters:
    // rebind to the node, make sure the right widget exists, style it, then configure and publish
    // the value, which may write into that widget.
    void update(const FerroUINode &node, double textSize, Argb content, Argb tint, ColorScheme scheme)
    {
        const GenericProps &p = node.props;
        sync_.rebind(node.id);
        const FieldKind kind = kindOf(p);
        // Each kind needs its own widget setup, so a change of kind, such as "secure" being
        // switched off to reveal a password, rebuilds the editable. build carries the text and the
        // focus over.
        if (!editable_ || kind != kind_) {
            build(kind);
        }
        const bool disabled = p.getBool("disabled");
        const bool readOnly = p.getBool("read_only");
        // A locked field can be neither edited, focused nor clicked. Only "disabled" also makes it
        // insensitive, so a read-only field keeps its normal look.
        const bool locked = disabled || readOnly;
        const std::string placeholder = p.getString("placeholder");
        if (kind_ == FieldKind::multiline) {
            gtk_text_view_set_editable(GTK_TEXT_VIEW(editable_), !locked);
            gtk_text_view_set_cursor_visible(GTK_TEXT_VIEW(editable_), !locked);
            gtk_text_view_set_input_purpose(GTK_TEXT_VIEW(editable_), inputPurposeFor(p.getString("keyboard")));
            gtk_label_set_text(GTK_LABEL(placeholder_), placeholder.c_str());
        } else {
            gtk_editable_set_editable(GTK_EDITABLE(editable_), !locked);
            gtk_text_set_placeholder_text(GTK_TEXT(editable_), placeholder.empty() ? nullptr : placeholder.c_str());
            gtk_text_set_input_purpose(GTK_TEXT(editable_), kind_ == FieldKind::secure
                                                                ? GTK_INPUT_PURPOSE_PASSWORD
                                                                : inputPurposeFor(p.getString("keyboard")));
        }
        gtk_widget_set_sensitive(editable_, !disabled);
        gtk_widget_set_focusable(editable_, !locked);
        gtk_widget_set_can_target(editable_, !locked);

        const std::string fontName = p.getString("font_name");
        const ScaledFont font = fuiScaledFont(textSize, PANGO_WEIGHT_NORMAL, FontDesign::standard,
                                              fontName.empty() ? std::nullopt : std::optional<std::string>(fontName),
                                              false, scheme);
        const std::string colours = "color: " + cssColor(content) + "; caret-color: " + cssColor(tint) + ";";
        const std::string selection = "selection { background-color: " + cssColor(tint, 0.3) + "; }";
        if (kind_ == FieldKind::multiline) {
            // The extra space goes both between wrapped rows and below each paragraph, so all rows
            // have the same pitch. GTK takes whole pixels: 2.6 becomes 3, and a negative spacing
            // becomes 0.
            const double spacing = FerroUIFontResolver::lineSpacing(p.getFloat("line_height_px", 0),
                                                                    p.getFloat("line_height", 0), textSize, fontName);
            const int extra = int(std::lround(std::max(0.0, spacing)));
            gtk_text_view_set_pixels_inside_wrap(GTK_TEXT_VIEW(editable_), extra);
            gtk_text_view_set_pixels_below_lines(GTK_TEXT_VIEW(editable_), extra);
            css_->set("textview, textview text { background: none; " + colours + cssFont(font) + " } textview " +
                      selection);
            placeholderCss_->set("label { color: " + cssColor(content, 0.45) + "; " + cssFont(font) + " }");
            // The lower bound is at least 1 line and the upper one defaults to 5, but never falls
            // under the lower: no props give 1 to 5 lines, while min_lines 8 with max_lines 3
            // gives 8 to 8.
            const int lower = int(std::max<int64_t>(p.getInt("min_lines", 0), 1));
            const int64_t maxLines = p.getInt("max_lines", 0);
            const int upper = std::max(int(maxLines > 0 ? maxLines : 5), lower);
            const int line = lineHeight(font) + extra;
            // GTK refuses a maximum below the current minimum. Going from at least 4 lines to at
            // most 3 would fail if the old minimum were still set, so it is lifted first and the
            // new one comes last.
            gtk_scrolled_window_set_min_content_height(GTK_SCROLLED_WINDOW(scroller_), -1);
            gtk_scrolled_window_set_max_content_height(GTK_SCROLLED_WINDOW(scroller_), upper * line);
            gtk_scrolled_window_set_min_content_height(GTK_SCROLLED_WINDOW(scroller_), lower * line);
        } else {
            css_->set("text { background: none; " + colours + cssFont(font) + " } text " + selection +
                      " text > placeholder { color: " + cssColor(content, 0.45) + "; }");
        }

        // The settings go in first, so that the published value is handled under this build's
        // mode, length limit and focus rule.
        sync_.configure(textSettings(p));
        sync_.published(p.getString("value"));
        // write returns early when the text already matches, so the placeholder is brought up to
        // date here as well.
        updatePlaceholder();
    }

    const TextInputSync &sync() const { return sync_; }

private:
    // Measures a sample with an ascender and a descender in the field's own font. The result is at
    // least 1, so the height limits computed from it cannot collapse to zero.
    int lineHeight(const ScaledFont &font) const
    {
        PangoLayout *layout = gtk_widget_create_pango_layout(editable_, "Ag");
        pango_layout_set_font_description(layout, font.font.get());
        int w = 0, h = 0;
        pango_layout_get_pixel_size(layout, &w, &h);
        g_object_unref(layout);
        return std::max(h, 1);
    }

    // Takes the current editable out of the holder and forgets everything tied to it; before the
    // first build it does nothing. The event controllers belong to the editable and go with it.
    // Nulling the pointers matters beyond tidiness: a null placeholder_ tells updatePlaceholder
    // that the field is single-line.
    void teardown()
    {
        if (!top_) {
            return;
        }
        if (buffer_) {
            g_signal_handlers_disconnect_by_data(buffer_, this);
        }
        g_signal_handlers_disconnect_by_data(editable_, this);
        // The style objects were made for these widgets, so they are dropped while the widgets
        // still exist.
        css_.reset();
        placeholderCss_.reset();
        gtk_box_remove(GTK_BOX(holder_), top_);
        top_ = editable_ = scroller_ = placeholder_ = nullptr;
        buffer_ = nullptr;
        changed_ = 0;
    }

    // Replaces the editable by one of the given kind and wires its signals. On return the new
    // widget is in the holder and shows the text the synchronisation holds, but sizes, colours and
    // props are still unset, so update must go on to apply them.
    void build(FieldKind kind)
    {
        // Asked before teardown, because the focus is lost with the old widget.
        const bool hadFocus = editable_ && gtk_widget_has_focus(editable_);
        teardown();
        kind_ = kind;
        if (kind == FieldKind::multiline) {
            editable_ = gtk_text_view_new();
            gtk_text_view_set_wrap_mode(GTK_TEXT_VIEW(editable_), GTK_WRAP_WORD_CHAR);
            // Tab moves on to the next widget instead of typing a tab character, as it does in the
            // single-line field.
            gtk_text_view_set_accepts_tab(GTK_TEXT_VIEW(editable_), FALSE);
            buffer_ = gtk_text_view_get_buffer(GTK_TEXT_VIEW(editable_));
            scroller_ = gtk_scrolled_window_new();
            // There is no sideways scrolling, since lines wrap. The height follows the text
            // between the limits set in update, and the vertical scrollbar appears only beyond the
            // upper one.
            gtk_scrolled_window_set_policy(GTK_SCROLLED_WINDOW(scroller_), GTK_POLICY_NEVER, GTK_POLICY_AUTOMATIC);
            gtk_scrolled_window_set_propagate_natural_height(GTK_SCROLLED_WINDOW(scroller_), TRUE);
            gtk_scrolled_window_set_has_frame(GTK_SCROLLED_WINDOW(scroller_), FALSE);
            gtk_scrolled_window_set_child(GTK_SCROLLED_WINDOW(scroller_), editable_);
            top_ = gtk_overlay_new();
            gtk_overlay_set_child(GTK_OVERLAY(top_), scroller_);
            placeholder_ = gtk_label_new(nullptr);
            gtk_widget_set_halign(placeholder_, GTK_ALIGN_START);
            gtk_widget_set_valign(placeholder_, GTK_ALIGN_START);
            // Lets a click on the placeholder reach the text view beneath it.
            gtk_widget_set_can_target(placeholder_, FALSE);
            gtk_overlay_add_overlay(GTK_OVERLAY(top_), placeholder_);
            placeholderCss_ = std::make_unique<WidgetCss>(placeholder_);
            changed_ = g_signal_connect(
                buffer_, "changed",
                G_CALLBACK(+[](GtkTextBuffer *, gpointer self) { static_cast<TextField *>(self)->changed(); }), this);
            // Enter is a new line; Ctrl+Enter submits.
            GtkEventController *keys = gtk_event_controller_key_new();
            // The capture phase sees the key before the text view does, so Ctrl+Enter is consumed
            // here. Other keys return FALSE and reach the view as usual, including a plain Enter.
            gtk_event_controller_set_propagation_phase(keys, GTK_PHASE_CAPTURE);
            g_signal_connect(keys, "key-pressed",
                             G_CALLBACK(+[](GtkEventControllerKey *, guint keyval, guint, GdkModifierType state,
                                            gpointer self) -> gboolean {
                                 if ((keyval == GDK_KEY_Return || keyval == GDK_KEY_KP_Enter) &&
                                     (state & GDK_CONTROL_MASK)) {
                                     static_cast<TextField *>(self)->sync_.submit();
                                     return TRUE;
                                 }
                                 return FALSE;
                             }),
                             this);
            gtk_widget_add_controller(editable_, keys);
        } else {
            editable_ = gtk_text_new();
            gtk_text_set_visibility(GTK_TEXT(editable_), kind != FieldKind::secure);
            top_ = editable_;
            changed_ = g_signal_connect(
                editable_, "changed",
                G_CALLBACK(+[](GtkEditable *, gpointer self) { static_cast<TextField *>(self)->changed(); }), this);
            g_signal_connect(
                editable_, "activate",
                G_CALLBACK(+[](GtkText *, gpointer self) { static_cast<TextField *>(self)->sync_.submit(); }), this);
        }
        // Nothing is adopted or reported while an input method composes.
        g_signal_connect(editable_, "preedit-changed", G_CALLBACK(+[](GtkWidget *, const char *preedit, gpointer self) {
                             static_cast<TextField *>(self)->sync_.setComposing(preedit && *preedit);
                         }),
                         this);
        GtkEventController *focus = gtk_event_controller_focus_new();
        g_signal_connect(focus, "enter", G_CALLBACK(+[](GtkEventControllerFocus *, gpointer self) {
                             static_cast<TextField *>(self)->sync_.focusChanged(true);
                         }),
                         this);
        g_signal_connect(focus, "leave", G_CALLBACK(+[](GtkEventControllerFocus *, gpointer self) {
                             static_cast<TextField *>(self)->sync_.focusChanged(false);
                         }),
                         this);
        gtk_widget_add_controller(editable_, focus);
        gtk_widget_set_hexpand(top_, TRUE);
        css_ = std::make_unique<WidgetCss>(editable_);
        gtk_box_append(GTK_BOX(holder_), top_);
        // Restores the text after a change of kind. Our change handler is blocked during the
        // write, so PHP gets no report of it.
        write(sync_.text());
        // Focus can only be grabbed once the widget is in the tree, hence after the append.
        if (hadFocus) {
            gtk_widget_grab_focus(editable_);
        }
    }

    // Returns a copy of the widget's text. The text buffer hands out a new string that must be
    // freed here, while the single-line field lends its own, which the return value copies.
    std::string current() const
    {
        if (kind_ == FieldKind::multiline) {
            GtkTextIter start, end;
            gtk_text_buffer_get_bounds(buffer_, &start, &end);
            char *text = gtk_text_buffer_get_text(buffer_, &start, &end, FALSE);
            std::string s = text ? text : "";
            g_free(text);
            return s;
        }
        return gtk_editable_get_text(GTK_EDITABLE(editable_));
    }

    void changed()
    {
        updatePlaceholder();
        // The core may call show while it handles this edit; the flag makes show put that write
        // off instead of changing the widget inside its own signal.
        inChanged_ = true;
        sync_.userChanged(current());
        inChanged_ = false;
    }

    // The core moved the text. Inside the field's own change signal the
    // write waits for the next turn, so GTK's edit is not re-entered.
    void show(const std::string &text)
    {
        if (!inChanged_) {
            write(text);
            return;
        }
        // Several calls within one turn share a timer and the last text wins: show("a") followed
        // by show("b") writes "b" once.
        deferred_ = text;
        if (!showTimer_) {
            showTimer_ = mainLoopClock().schedule(0, [this] {
                showTimer_ = 0;
                write(deferred_);
            });
        }
    }

    // Sets the text with our handler blocked, the caret kept where it was
    // (or at the end of a shorter text).
    void write(const std::string &text)
    {
        if (!editable_ || current() == text) {
            return;
        }
        // Caret positions count characters, not bytes. "héllo" has 6 bytes but 5 characters, so a
        // caret at 6 is moved to 5, the end of the text.
        const glong length = g_utf8_strlen(text.c_str(), glong(text.size()));
        if (kind_ == FieldKind::multiline) {
            SignalBlock block(buffer_, changed_);
            GtkTextIter cursor;
            gtk_text_buffer_get_iter_at_mark(buffer_, &cursor, gtk_text_buffer_get_insert(buffer_));
            const int offset = gtk_text_iter_get_offset(&cursor);
            gtk_text_buffer_set_text(buffer_, text.c_str(), int(text.size()));
            GtkTextIter at;
            gtk_text_buffer_get_iter_at_offset(buffer_, &at, std::min<int>(offset, int(length)));
            gtk_text_buffer_place_cursor(buffer_, &at);
        } else {
            SignalBlock block(editable_, changed_);
            const int pos = gtk_editable_get_position(GTK_EDITABLE(editable_));
            gtk_editable_set_text(GTK_EDITABLE(editable_), text.c_str());
            gtk_editable_set_position(GTK_EDITABLE(editable_), std::min<int>(pos, int(length)));
        }
        // The blocked handler would have done this, so it is done by hand.
        updatePlaceholder();
    }

    // Only the multi-line field has a label of its own for this; GtkText draws its placeholder
    // itself. Asking for the character count avoids copying the whole text on each keystroke.
    void updatePlaceholder()
    {
        if (placeholder_) {
            gtk_widget_set_visible(placeholder_, gtk_text_buffer_get_char_count(buffer_) == 0);
        }
    }

    TextInputSync sync_;
    GtkWidget *holder_ = nullptr;
    GtkWidget *top_ = nullptr;      // what the holder shows
    GtkWidget *editable_ = nullptr; // the GtkText or GtkTextView
    GtkWidget *scroller_ = nullptr;
    GtkWidget *placeholder_ = nullptr;
    // Borrowed from the text view, so it is never released here; null in a single-line field.
    GtkTextBuffer *buffer_ = nullptr;
    std::unique_ptr<WidgetCss> css_, placeholderCss_;
    // The "changed" handler that write blocks. It sits on buffer_ in a multi-line field and on
    // editable_ otherwise.
    gulong changed_ = 0;
    FieldKind kind_ = FieldKind::single;
    bool inChanged_ = false;
    std::string deferred_;
    SyncClock::TimerId showTimer_ = 0;
};

// Any size other than "sm" and "lg", a misspelt one included, counts as medium.
double textSizeFor(const std::string &size, const FerroUITokens &t)
{
    return size == "sm" ? t.fontSm : size == "lg" ? t.fontLg : t.fontMd;
}

// ---- bare ------------------------------------------------------------------------

class BareTextInput final : public NodeContent {
public:
    explicit BareTextInput(const FerroUINode &node) : node_(&node), field_(node), watch_([this] { apply(); })
    {
        apply();
    }

    GtkWidget *widget() override { return field_.widget(); }
    bool fillsProposedWidth() const override { return true; }
    void update(const FerroUINode &node) override
    {
        node_ = &node;
        apply();
    }
    void colorSchemeChanged(ColorScheme scheme) override
    {
        if (scheme != scheme_) {
            scheme_ = scheme;
            apply();
        }
    }

private:
    void apply()
    {
        const GenericProps &p = node_->props;
        const FerroUITokens &t = FerroUITheme::shared().resolve(scheme_);
        const bool disabled = p.getBool("disabled");
        // A colour of 0 means "not given". The dark scheme prefers dark_color, then color, then
        // the theme's text colour; the light scheme ignores dark_color. With only color set, both
        // schemes use it.
        const Argb dark = scheme_ == ColorScheme::dark ? Argb(p.getColor("dark_color", 0)) : 0;
        const Argb light = Argb(p.getColor("color", 0));
        const bool custom = dark != 0 || light != 0;
        const Argb content = dark != 0 ? dark : light != 0 ? light : t.onSurface;
        // An error recolours the caret and the selection, not the text. Without one they follow a
        // custom text colour, or the theme's primary colour.
        const Argb tint = p.getBool("is_error") ? t.destructive : custom ? content : t.primary;
        // Scales the alpha byte alone and keeps the colour: an opaque 0xFF becomes 255 * 0.6 =
        // 153, or 0x99.
        const Argb shown = disabled ? Argb((content & 0x00FFFFFFu) |
                                           (Argb(std::lround(((content >> 24) & 0xFF) * 0.6)) << 24))
                                    : content;
        field_.update(*node_, textSizeFor(p.getString("size", "md"), t), shown, tint, scheme_);
        gtk_widget_set_opacity(field_.widget(), disabled ? 0.6 : 1.0);
        gtk_widget_set_can_target(field_.widget(), !disabled && !p.getBool("read_only"));
        // Read after the field's update, which may just have created a new editable; the label and
        // hint have to be set on that one.
        applyA11yLabel(field_.editable(), p.getString("a11y_label"));
        applyA11yHint(field_.editable(), p.getString("a11y_hint"));
    }

    const FerroUINode *node_;
    ColorScheme scheme_ = ColorScheme::light;
    TextField field_;
    // Declared last, so it is destroyed first and its callback cannot reach a field that is
    // already gone.
    ThemeWatch watch_;
};

// ---- filled and outlined ------------------------------------------------------------

struct DecoratedMetrics {
    double textSize;
    int iconSize;
    int hPadding;
    int vPadding;
};

// Outlined boxes are padded a little less than filled ones: medium gets 12 by 11 pixels against 14
// by 13. The braces follow the field order of the struct: text size, icon size, horizontal, then
// vertical padding.
DecoratedMetrics decoratedMetrics(bool filled, const std::string &size, const FerroUITokens &t)
{
    if (size == "sm") {
        return filled ? DecoratedMetrics{t.fontSm, 16, 12, 10} : DecoratedMetrics{t.fontSm, 16, 10, 8};
    }
    if (size == "lg") {
        return filled ? DecoratedMetrics{t.fontLg, 22, 16, 16} : DecoratedMetrics{t.fontLg, 22, 14, 14};
    }
    return filled ? DecoratedMetrics{t.fontMd, 18, 14, 13} : DecoratedMetrics{t.fontMd, 18, 12, 11};
}

// A column of label, field box and supporting text, where the box is a row holding the field
// between its icons, prefix, suffix and spinner. All widgets are created once; apply then only
// shows, hides and restyles them. The field's holder keeps its place in the row even when the
// editable inside it is rebuilt.
class DecoratedTextInput final : public NodeContent {
public:
    DecoratedTextInput(const FerroUINode &node, bool filled)
        : node_(&node), filled_(filled), field_(node), watch_([this] { apply(); })
    {
        column_ = gtk_box_new(GTK_ORIENTATION_VERTICAL, 4);
        g_object_ref_sink(column_);
        gtk_widget_add_css_class(column_, filled ? "ferro-filled-text-input" : "ferro-outlined-text-input");
        label_ = gtk_label_new(nullptr);
        gtk_label_set_xalign(GTK_LABEL(label_), 0);
        fieldBox_ = gtk_box_new(GTK_ORIENTATION_HORIZONTAL, 8);
        gtk_widget_add_css_class(fieldBox_, "ferro-field-box");
        supporting_ = gtk_label_new(nullptr);
        gtk_label_set_xalign(GTK_LABEL(supporting_), 0);
        gtk_label_set_wrap(GTK_LABEL(supporting_), TRUE);
        leading_ = gtk_image_new();
        prefix_ = gtk_label_new(nullptr);
        suffix_ = gtk_label_new(nullptr);
        spinner_ = gtk_spinner_new();
        trailing_ = gtk_image_new();
        for (GtkWidget *w : {leading_, prefix_, field_.widget(), suffix_, spinner_, trailing_}) {
            gtk_box_append(GTK_BOX(fieldBox_), w);
        }
        for (GtkWidget *w : {label_, fieldBox_, supporting_}) {
            gtk_box_append(GTK_BOX(column_), w);
        }
        // This order must match the Css enum, which indexes css_. It differs from the order in the
        // row, where the spinner comes before the trailing icon.
        for (GtkWidget *w : {label_, fieldBox_, supporting_, leading_, prefix_, suffix_, trailing_, spinner_}) {
            css_.push_back(std::make_unique<WidgetCss>(w));
        }
        apply();
    }
    ~DecoratedTextInput() override
    {
        // The styles go before the widgets they belong to. The field is destroyed later, but it
        // holds its own reference to its holder, so releasing the column does not pull that away.
        css_.clear();
        g_object_unref(column_);
    }

    GtkWidget *widget() override { return column_; }
    bool fillsProposedWidth() const override { return true; }
    void update(const FerroUINode &node) override
    {
        node_ = &node;
        apply();
    }
    void colorSchemeChanged(ColorScheme scheme) override
    {
        if (scheme != scheme_) {
            scheme_ = scheme;
            apply();
        }
    }

private:
    enum Css { labelCss, boxCss, supportingCss, leadingCss, prefixCss, suffixCss, trailingCss, spinnerCss };

    void apply()
    {
        const GenericProps &p = node_->props;
        const FerroUITokens &t = FerroUITheme::shared().resolve(scheme_);
        const DecoratedMetrics m = decoratedMetrics(filled_, p.getString("size", "md"), t);
        const bool error = p.getBool("is_error");
        const bool disabled = p.getBool("disabled");
        const bool readOnly = p.getBool("read_only");

        // An error outranks "disabled": a disabled field in error keeps a full-strength, 2-pixel
        // line in the error colour, while one that is only disabled gets a 1-pixel line at half
        // opacity.
        const Argb line = error ? t.destructive : t.outline;
        const double lineOpacity = !error && disabled ? 0.5 : 1.0;
        const int width = error ? 2 : 1;
        const Argb labelColour = error ? t.destructive : t.onSurfaceVariant;
        const Argb typed = disabled ? Argb((t.onSurface & 0x00FFFFFFu) |
                                           (Argb(std::lround(((t.onSurface >> 24) & 0xFF) * 0.6)) << 24))
                                    : t.onSurface;
        const Argb tint = error ? t.destructive : t.primary;

        // Label and supporting text keep the small font whatever the input's size; only the weight
        // differs.
        const auto small = [&](PangoWeight weight) {
            return cssFont(fuiScaledFont(t.fontSm, weight, FontDesign::standard, std::nullopt, false, scheme_));
        };
        setText(label_, p.getString("label"));
        css_[labelCss]->set("label { color: " + cssColor(labelColour) + "; " + small(PANGO_WEIGHT_MEDIUM) + " }");
        setText(supporting_, p.getString("supporting"));
        css_[supportingCss]->set("label { color: " + cssColor(labelColour) + "; " + small(PANGO_WEIGHT_NORMAL) + " }");

        const std::string side = "color: " + cssColor(t.onSurfaceVariant) + "; ";
        // Prefix and suffix match the size of the typed text but not a custom font_name, which
        // only the field itself reads.
        const std::string textFont = cssFont(
            fuiScaledFont(m.textSize, PANGO_WEIGHT_NORMAL, FontDesign::standard, std::nullopt, false, scheme_));
        setText(prefix_, p.getString("prefix"));
        css_[prefixCss]->set("label { " + side + textFont + " }");
        setText(suffix_, p.getString("suffix"));
        css_[suffixCss]->set("label { " + side + textFont + " }");
        setIcon(leading_, p.getString("leading_icon"), m.iconSize);
        css_[leadingCss]->set("image { " + side + " }");
        const bool loading = p.getBool("loading");
        gtk_widget_set_visible(spinner_, loading);
        gtk_spinner_set_spinning(GTK_SPINNER(spinner_), loading);
        css_[spinnerCss]->set("spinner { " + side + " }");
        // The spinner takes the place of the trailing icon: while loading, the empty name makes
        // setIcon hide it.
        setIcon(trailing_, loading ? std::string() : p.getString("trailing_icon"), m.iconSize);
        css_[trailingCss]->set("image { " + side + " }");

        // CSS puts the vertical padding first, so a medium filled box gets "13px 14px".
        const std::string pad = "padding: " + std::to_string(m.vPadding) + "px " + std::to_string(m.hPadding) + "px; ";
        if (filled_) {
            // The filled box rounds its top corners only and draws its line along the bottom edge
            // alone.
            const std::string r = cssNumber(t.radiusMd) + "px";
            css_[boxCss]->set("box { background-color: " + cssColor(t.surfaceVariant) + "; border-radius: " + r + " " +
                              r + " 0 0; border-bottom: " + std::to_string(width) + "px solid " +
                              cssColor(line, lineOpacity) + "; " + pad + "}");
        } else {
            // The outlined box lets the node's own radius override the theme's; a missing style or
            // a radius of 0 falls back to the theme.
            const double radius = node_->style && node_->style->borderRadius > 0 ? double(node_->style->borderRadius)
                                                                                 : t.radiusMd;
            css_[boxCss]->set("box { border: " + std::to_string(width) + "px solid " + cssColor(line, lineOpacity) +
                              "; border-radius: " + cssNumber(radius) + "px; " + pad + "}");
        }
        gtk_widget_set_opacity(fieldBox_, disabled ? 0.6 : 1.0);
        gtk_widget_set_can_target(fieldBox_, !disabled && !readOnly);

        field_.update(*node_, m.textSize, typed, tint, scheme_);

        // The error message is always announced: as the hint, or as the
        // value when PHP gives a hint of its own.
        const std::string supporting = p.getString("supporting");
        // Take an error with the supporting text "Required". Without an a11y_hint the hint is
        // "Required" and the value is empty; with the hint "Work address" that stays the hint and
        // "Required" becomes the value. Without an error the supporting text is used for neither.
        const std::string errorText = error && !supporting.empty() ? supporting : "";
        const std::string a11yLabel = p.getString("a11y_label");
        const std::string a11yHint = p.getString("a11y_hint");
        GtkWidget *target = field_.editable();
        applyA11yLabel(target, a11yLabel.empty() ? p.getString("label") : a11yLabel);
        applyA11yHint(target, a11yHint.empty() ? errorText : a11yHint);
        applyA11yValue(target, a11yHint.empty() ? "" : errorText);
        // Set in both directions on each apply, so the mark goes away once the error is cleared
        // and a rebuilt editable gets it again. The -1 ends GTK's argument list.
        gtk_accessible_update_state(GTK_ACCESSIBLE(target), GTK_ACCESSIBLE_STATE_INVALID,
                                    error ? GTK_ACCESSIBLE_INVALID_TRUE : GTK_ACCESSIBLE_INVALID_FALSE, -1);
    }

    // An empty text hides the label altogether, because a visible empty one would still cost the
    // box its spacing.
    static void setText(GtkWidget *label, const std::string &text)
    {
        gtk_label_set_text(GTK_LABEL(label), text.c_str());
        gtk_widget_set_visible(label, !text.empty());
    }

    static void setIcon(GtkWidget *image, const std::string &name, int size)
    {
        if (name.empty()) {
            gtk_widget_set_visible(image, FALSE);
            return;
        }
        setIconImage(GTK_IMAGE(image), name);
        gtk_image_set_pixel_size(GTK_IMAGE(image), size);
        gtk_widget_set_visible(image, TRUE);
    }

    const FerroUINode *node_;
    bool filled_;
    ColorScheme scheme_ = ColorScheme::light;
    TextField field_;
    GtkWidget *column_ = nullptr;
    GtkWidget *label_ = nullptr;
    GtkWidget *fieldBox_ = nullptr;
    GtkWidget *supporting_ = nullptr;
    GtkWidget *leading_ = nullptr;
    GtkWidget *prefix_ = nullptr;
    GtkWidget *suffix_ = nullptr;
    GtkWidget *spinner_ = nullptr;
    GtkWidget *trailing_ = nullptr;
    // One entry per styled widget, indexed by the Css enum.
    std::vector<std::unique_ptr<WidgetCss>> css_;
    ThemeWatch watch_;
};

} // namespace

std::unique_ptr<NodeContent> makeBareTextInputContent(const FerroUINode &node)
{
    return std::make_unique<BareTextInput>(node);
}

// Filled and outlined share one class. The flag chooses the CSS class, the metrics and the box
// drawing, and stays fixed for the life of the content.
std::unique_ptr<NodeContent> makeFilledTextInputContent(const FerroUINode &node)
{
    return std::make_unique<DecoratedTextInput>(node, true);
}

std::unique_ptr<NodeContent> makeOutlinedTextInputContent(const FerroUINode &node)
{
    return std::make_unique<DecoratedTextInput>(node, false);
}

} // namespace ferro
