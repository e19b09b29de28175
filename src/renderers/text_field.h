// The editable field every text input holds: a single-line GtkText
// (hidden characters when "secure"), or for "multiline" a wrapping
// GtkTextView of "min_lines" to "max_lines" lines where Enter is a new
// line and Ctrl+Enter submits; "keyboard" picks the input purpose; its
// value is kept in step with PHP by the text synchronisation (live,
// debounce, blur; flushed when focus leaves and at submit). While an input
// method composes, nothing is adopted or reported until it commits.
#pragma once

#include <gtk/gtk.h>

#include <memory>
#include <string>

#include "control_style.h"
#include "widget_css.h"
#include "node_model.h"
#include "scaled_font.h"
#include "text_input_sync.h"
#include "theme_tokens.h"

namespace ferro {

class TextField {
public:
    explicit TextField(const FerroUINode &node);
    ~TextField();
    TextField(const TextField &) = delete;
    TextField &operator=(const TextField &) = delete;

    GtkWidget *widget() const { return holder_; }
    GtkWidget *editable() const { return editable_; }

    // The node's field props, drawn at 'textSize' in 'content' with a caret
    // and selection of 'tint'.
    void update(const FerroUINode &node, double textSize, Argb content, Argb tint, ColorScheme scheme);

    const TextInputSync &sync() const { return sync_; }

private:
    enum class FieldKind { single, secure, multiline };
    static FieldKind kindOf(const GenericProps &p);

    int lineHeight(const ScaledFont &font) const;
    void teardown();
    void build(FieldKind kind);
    std::string current() const;
    void changed();
    void inserted();
    void show(const std::string &text);
    void write(const std::string &text);
    void updatePlaceholder();

    TextInputSync sync_;
    GtkWidget *holder_ = nullptr;
    GtkWidget *top_ = nullptr;      // what the holder shows
    GtkWidget *editable_ = nullptr; // the GtkText or GtkTextView
    GtkWidget *scroller_ = nullptr;
    GtkWidget *placeholder_ = nullptr;
    GtkTextBuffer *buffer_ = nullptr;
    GtkEntryBuffer *entryBuffer_ = nullptr; // the single-line field's text
    gulong inserted_ = 0, deleted_ = 0;
    uint64_t edits_ = 0;        // the single-line buffer's changes so far
    uint64_t reportedEdit_ = 0; // the change last reported at its insert
    std::unique_ptr<WidgetCss> css_, placeholderCss_;
    gulong changed_ = 0;
    FieldKind kind_ = FieldKind::single;
    bool inChanged_ = false;
    std::string deferred_;
    SyncClock::TimerId showTimer_ = 0;
};

// The widget that takes the typing inside a text input's content widget
// (a GtkText or GtkTextView), or null.
GtkWidget *textInputEditable(GtkWidget *content);

} // namespace ferro
