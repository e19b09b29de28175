/*
 * Runs one text input on GTK: a GtkText for single-line and secure fields, a GtkTextView in a
 * scroller for multiline ones. update() applies a node's props, swaps the widget when the kind
 * changes, and then gives sync_ the settings and the published value. Edits travel from the GTK
 * signals to sync_, whose hooks send the events or call show() to put a text back. Such texts end
 * in write(), which blocks the change handlers so they do not return as edits. sync_ holds the
 * text, so it outlives a widget swap.
 */
#include "text_field.h"

#include "css_text.h"
#include "widget_css.h"
#include <algorithm>
#include <cmath>
#include <string>

#include "element_bridge.h"
#include "font_resolver.h"
#include "input_purpose.h"
#include "main_loop_clock.h"

namespace ferro {

namespace {

// Read again on each update(), so a changed callback or mode reaches sync_ without a new input.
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

} // namespace

// "secure" wins over "multiline": with both set the field has one line, as GtkText can hide its
// text and GtkTextView cannot.
TextField::FieldKind TextField::kindOf(const GenericProps &p)
{
    if (p.getBool("secure")) {
        return FieldKind::secure;
    }
    return p.getBool("multiline") ? FieldKind::multiline : FieldKind::single;
}

// Only the empty holder is made here; editable_ stays null until the first update() builds an
// input.
TextField::TextField(const FerroUINode &node)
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
    // Takes over the floating reference, so holder_ stays alive without a parent until the
    // destructor lets go of it.
    g_object_ref_sink(holder_);
    gtk_widget_set_hexpand(holder_, TRUE);
    gtk_widget_add_css_class(holder_, "ferro-text-field");
}
// sync_'s hooks and the deferred write both hold this object, so they are stopped before the
// widgets go. A showTimer_ of 0 means no write is waiting.
TextField::~TextField()
{
    sync_.dispose();
    if (showTimer_) {
        mainLoopClock().cancel(showTimer_);
    }
    teardown();
    g_object_unref(holder_);
}

void TextField::update(const FerroUINode &node, double textSize, Argb content, Argb tint, ColorScheme scheme)
{
    const GenericProps &p = node.props;
    // sync_ passes this id to the send hooks, so it is renewed before anything below can lead to
    // an event.
    sync_.rebind(node.id);
    const FieldKind kind = kindOf(p);
    // A kept widget keeps its caret, selection and focus; only the first call or another kind
    // makes a new one.
    if (!editable_ || kind != kind_) {
        build(kind);
    }
    const bool disabled = p.getBool("disabled");
    const bool readOnly = p.getBool("read_only");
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
        // A secure field ignores "keyboard" and tells input methods that a password is typed.
        gtk_text_set_input_purpose(GTK_TEXT(editable_), kind_ == FieldKind::secure
                                                            ? GTK_INPUT_PURPOSE_PASSWORD
                                                            : inputPurposeFor(p.getString("keyboard")));
    }
    // Only "disabled" makes the input insensitive. A read-only one keeps its normal state, yet
    // like a disabled one it takes neither focus nor pointer.
    gtk_widget_set_sensitive(editable_, !disabled);
    gtk_widget_set_focusable(editable_, !locked);
    gtk_widget_set_can_target(editable_, !locked);

    const std::string fontName = p.getString("font_name");
    const ScaledFont font = fuiScaledFont(textSize, PANGO_WEIGHT_NORMAL, FontDesign::standard,
                                          fontName.empty() ? std::nullopt : std::optional<std::string>(fontName), false,
                                          scheme);
    const std::string colours = "color: " + cssColor(content) + "; caret-color: " + cssColor(tint) + ";";
    const std::string selection = "selection { background-color: " + cssColor(tint, 0.3) + "; }";
    if (kind_ == FieldKind::multiline) {
        // A text view can add pixels between lines but not take any away, so negative spacing
        // counts as 0; 4.6 becomes 5. The same amount goes inside wrapped paragraphs and below
        // lines, which keeps both evenly spaced.
        const double spacing = FerroUIFontResolver::lineSpacing(p.getFloat("line_height_px", 0),
                                                                p.getFloat("line_height", 0), textSize, fontName);
        const int extra = int(std::lround(std::max(0.0, spacing)));
        gtk_text_view_set_pixels_inside_wrap(GTK_TEXT_VIEW(editable_), extra);
        gtk_text_view_set_pixels_below_lines(GTK_TEXT_VIEW(editable_), extra);
        css_->set("textview, textview text { background: none; " + colours + cssFont(font) + " } textview " +
                  selection);
        placeholderCss_->set("label { color: " + cssColor(content, 0.45) + "; " + cssFont(font) + " }");
        // At least one line shows, and the upper limit is 5 lines unless "max_lines" is positive.
        // It never falls below the lower one: "min_lines" 7 alone gives 7 and 7, "min_lines" 3
        // alone gives 3 and 5.
        const int lower = int(std::max<int64_t>(p.getInt("min_lines", 0), 1));
        const int64_t maxLines = p.getInt("max_lines", 0);
        const int upper = std::max(int(maxLines > 0 ? maxLines : 5), lower);
        const int line = lineHeight(font) + extra;
        // GTK refuses a maximum below the current minimum, so the old minimum is lifted first.
        // Going from a fixed 5 lines to 1 to 3 lines of 20 px, the old minimum of 100 would
        // otherwise block the new maximum of 60.
        gtk_scrolled_window_set_min_content_height(GTK_SCROLLED_WINDOW(scroller_), -1);
        gtk_scrolled_window_set_max_content_height(GTK_SCROLLED_WINDOW(scroller_), upper * line);
        gtk_scrolled_window_set_min_content_height(GTK_SCROLLED_WINDOW(scroller_), lower * line);
    } else {
        css_->set("text { background: none; " + colours + cssFont(font) + " } text " + selection +
                  " text > placeholder { color: " + cssColor(content, 0.45) + "; }");
    }

    // The settings go in before the value, so the value meets the new ones. Both come after
    // build(), so a show() from here finds its widget.
    sync_.configure(textSettings(p));
    sync_.published(p.getString("value"));
    // write() returns early when the text already matches, as with a new, empty text view, and
    // then leaves the placeholder alone; its visibility is settled here.
    updatePlaceholder();
}

// Measures one line with the widget's Pango context and the given font. The result is at least 1,
// so limits counted in lines do not shrink to nothing.
int TextField::lineHeight(const ScaledFont &font) const
{
    PangoLayout *layout = gtk_widget_create_pango_layout(editable_, "Ag");
    pango_layout_set_font_description(layout, font.font.get());
    int w = 0, h = 0;
    pango_layout_get_pixel_size(layout, &w, &h);
    g_object_unref(layout);
    return std::max(h, 1);
}

// Does nothing before the first build(). The order matters: handlers are disconnected and the
// styles dropped while their widgets exist, because removing top_ may free the input and its
// buffer. The pointers and handler ids are cleared after that, as they mean nothing for the next
// input.
void TextField::teardown()
{
    if (!top_) {
        return;
    }
    if (buffer_) {
        g_signal_handlers_disconnect_by_data(buffer_, this);
    }
    if (entryBuffer_) {
        g_signal_handlers_disconnect_by_data(entryBuffer_, this);
    }
    g_signal_handlers_disconnect_by_data(editable_, this);
    css_.reset();
    placeholderCss_.reset();
    gtk_box_remove(GTK_BOX(holder_), top_);
    top_ = editable_ = scroller_ = placeholder_ = nullptr;
    buffer_ = nullptr;
    entryBuffer_ = nullptr;
    changed_ = inserted_ = deleted_ = 0;
}

// Replaces the input with one of the given kind, carrying over the text from sync_ and the focus.
// Turning "secure" off to reveal a password thus keeps what was typed.
void TextField::build(FieldKind kind)
{
    // Asked before teardown(), which clears editable_.
    const bool hadFocus = editable_ && gtk_widget_has_focus(editable_);
    teardown();
    kind_ = kind;
    if (kind == FieldKind::multiline) {
        editable_ = gtk_text_view_new();
        gtk_text_view_set_wrap_mode(GTK_TEXT_VIEW(editable_), GTK_WRAP_WORD_CHAR);
        // Tab moves the focus on instead of going into the text.
        gtk_text_view_set_accepts_tab(GTK_TEXT_VIEW(editable_), FALSE);
        // Borrowed: the text view owns this buffer, so it is not released here.
        buffer_ = gtk_text_view_get_buffer(GTK_TEXT_VIEW(editable_));
        scroller_ = gtk_scrolled_window_new();
        gtk_scrolled_window_set_policy(GTK_SCROLLED_WINDOW(scroller_), GTK_POLICY_NEVER, GTK_POLICY_AUTOMATIC);
        // Lets the field grow with its text, between the two heights update() sets.
        gtk_scrolled_window_set_propagate_natural_height(GTK_SCROLLED_WINDOW(scroller_), TRUE);
        gtk_scrolled_window_set_has_frame(GTK_SCROLLED_WINDOW(scroller_), FALSE);
        gtk_scrolled_window_set_child(GTK_SCROLLED_WINDOW(scroller_), editable_);
        top_ = gtk_overlay_new();
        gtk_overlay_set_child(GTK_OVERLAY(top_), scroller_);
        // GtkTextView has no placeholder of its own, so a label lies over it. It takes no pointer
        // input, so a click on it reaches the text view.
        placeholder_ = gtk_label_new(nullptr);
        gtk_widget_set_halign(placeholder_, GTK_ALIGN_START);
        gtk_widget_set_valign(placeholder_, GTK_ALIGN_START);
        gtk_widget_set_can_target(placeholder_, FALSE);
        gtk_overlay_add_overlay(GTK_OVERLAY(top_), placeholder_);
        placeholderCss_ = std::make_unique<WidgetCss>(placeholder_);
        changed_ = g_signal_connect(
            buffer_, "changed",
            G_CALLBACK(+[](GtkTextBuffer *, gpointer self) { static_cast<TextField *>(self)->changed(); }), this);
        // Enter is a new line; Ctrl+Enter submits.
        GtkEventController *keys = gtk_event_controller_key_new();
        // The capture phase sees the key before the text view's own handling would use it. TRUE
        // ends the key press there; FALSE leaves a plain Enter to the view.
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
        // Our handlers on the field's buffer come before the field's own,
        // which lay the whole text out again on every change: typed text
        // is reported before that (see inserted()).
        entryBuffer_ = gtk_entry_buffer_new(nullptr, 0);
        inserted_ = g_signal_connect(entryBuffer_, "inserted-text",
                                     G_CALLBACK(+[](GtkEntryBuffer *, guint, const char *, guint, gpointer self) {
                                         static_cast<TextField *>(self)->inserted();
                                     }),
                                     this);
        deleted_ = g_signal_connect(entryBuffer_, "deleted-text",
                                    G_CALLBACK(+[](GtkEntryBuffer *, guint, guint, gpointer self) {
                                        // A deletion is only counted. It may be the first half of
                                        // typing over a selection, and the half-done text should
                                        // not be reported; if no insert follows, changed() sees
                                        // the higher count and reports.
                                        ++static_cast<TextField *>(self)->edits_;
                                    }),
                                    this);
        editable_ = gtk_text_new_with_buffer(entryBuffer_);
        g_object_unref(entryBuffer_); // the field holds it
        gtk_text_set_visibility(GTK_TEXT(editable_), kind != FieldKind::secure);
        // The input itself sits in holder_ here. scroller_, placeholder_ and buffer_ stay null,
        // which makes updatePlaceholder() do nothing.
        top_ = editable_;
        changed_ = g_signal_connect(
            editable_, "changed",
            G_CALLBACK(+[](GtkEditable *, gpointer self) { static_cast<TextField *>(self)->changed(); }), this);
        // GtkText turns Enter into "activate", so this kind needs no key controller.
        g_signal_connect(editable_, "activate",
                         G_CALLBACK(+[](GtkText *, gpointer self) { static_cast<TextField *>(self)->sync_.submit(); }),
                         this);
    }
    // Nothing is adopted or reported while an input method composes.
    g_signal_connect(editable_, "preedit-changed", G_CALLBACK(+[](GtkWidget *, const char *preedit, gpointer self) {
                         // Both input widgets have this signal with the same arguments. An empty
                         // or null preedit means that composing has ended.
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
    // Comes after the signals are connected, since write() blocks them by their ids; the restored
    // text is therefore not reported as an edit.
    write(sync_.text());
    // Waits until top_ is in holder_, as a widget outside a window cannot take the focus.
    if (hadFocus) {
        gtk_widget_grab_focus(editable_);
    }
}

// The text view hands out a new string, freed here; GtkText keeps its own, which is only copied
// into the result.
std::string TextField::current() const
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

// The field's edit is done. A single-line edit whose insert was its last
// step was reported then.
void TextField::changed()
{
    // Typing over a selection with edits_ at 4: the deletion makes it 5, the insert makes it 6 and
    // sets reportedEdit_ to 6, so nothing is left to do. A Backspace raises edits_ alone and goes
    // on. Multiline fields have no entryBuffer_ and always go on.
    if (entryBuffer_ && reportedEdit_ == edits_) {
        return;
    }
    updatePlaceholder();
    // Marks the time in which sync_ may call show() straight back, so that show() defers its
    // write.
    inChanged_ = true;
    sync_.userChanged(current());
    inChanged_ = false;
}

// Text went into the single-line buffer, the field's own handlers still
// to come. An edit ends with its insert (typing, also over a selection;
// paste), so the buffer holds the edit's text: it is reported now, and the
// field's change signal then has nothing new. A step after this one in the
// same edit changes the buffer again, and the change signal reports that.
void TextField::inserted()
{
    // Counts this step and marks it as reported at once, which is what changed() compares.
    reportedEdit_ = ++edits_;
    inChanged_ = true;
    sync_.userChanged(gtk_entry_buffer_get_text(entryBuffer_));
    inChanged_ = false;
}

// The core moved the text. Inside the field's own change signal the
// write waits for the next turn, so GTK's edit is not re-entered.
void TextField::show(const std::string &text)
{
    if (!inChanged_) {
        write(text);
        return;
    }
    // Further texts before the timer fires replace this one, so a single write puts in the last of
    // them.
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
void TextField::write(const std::string &text)
{
    // An equal text is not set again, which leaves caret and selection alone. Without an input
    // nothing is lost either: build() writes sync_.text() later.
    if (!editable_ || current() == text) {
        return;
    }
    // Caret places count characters, not bytes: "né" has 3 bytes but a length of 2.
    const glong length = g_utf8_strlen(text.c_str(), glong(text.size()));
    if (kind_ == FieldKind::multiline) {
        SignalBlock block(buffer_, changed_);
        GtkTextIter cursor;
        // The caret is read before the text is replaced, which moves it. From offset 7, a new text
        // of 4 characters puts it at 4.
        gtk_text_buffer_get_iter_at_mark(buffer_, &cursor, gtk_text_buffer_get_insert(buffer_));
        const int offset = gtk_text_iter_get_offset(&cursor);
        gtk_text_buffer_set_text(buffer_, text.c_str(), int(text.size()));
        GtkTextIter at;
        gtk_text_buffer_get_iter_at_offset(buffer_, &at, std::min<int>(offset, int(length)));
        gtk_text_buffer_place_cursor(buffer_, &at);
    } else {
        // Setting the text can both delete from and insert into the entry buffer before the
        // field's own change signal, so all three handlers are blocked and edits_ does not count
        // this write.
        SignalBlock block(editable_, changed_);
        SignalBlock insertion(entryBuffer_, inserted_);
        SignalBlock deletion(entryBuffer_, deleted_);
        const int pos = gtk_editable_get_position(GTK_EDITABLE(editable_));
        gtk_editable_set_text(GTK_EDITABLE(editable_), text.c_str());
        gtk_editable_set_position(GTK_EDITABLE(editable_), std::min<int>(pos, int(length)));
    }
    updatePlaceholder();
}

// Only multiline fields have placeholder_, and those have buffer_ too, so one check covers both.
void TextField::updatePlaceholder()
{
    if (placeholder_) {
        gtk_widget_set_visible(placeholder_, gtk_text_buffer_get_char_count(buffer_) == 0);
    }
}

// Searches depth first and returns the first GtkText or GtkTextView at or below content. In a
// multiline field that leads from the holder through overlay and scroller to the text view. Null
// content, or none found, gives null.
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

} // namespace ferro
