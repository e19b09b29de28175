/*
 * Makes one search entry on demand and joins its edits to a debouncer that lives as long as the
 * field. Later updates only change the placeholder, the target of the reports and the visibility.
 */
#include "nav_search_field.h"

namespace ferro {

NavSearchField::~NavSearchField()
{
    if (entry_) {
        // The entry may outlive its level while the level slides out.
        g_signal_handlers_disconnect_by_data(entry_, debounce_.get());
        g_object_unref(entry_);
    }
}

bool NavSearchField::update(const SearchFieldSpec &spec)
{
    if (spec.placeholder.empty()) {
        if (entry_) {
            gtk_widget_set_visible(entry_, FALSE);
        }
        return false;
    }
    const bool made = entry_ == nullptr;
    if (made) {
        // Takes a reference of its own, so the entry survives removal from its parent; the
        // destructor gives it back.
        entry_ = g_object_ref_sink(gtk_search_entry_new());
        gtk_widget_set_name(entry_, "search");
        gtk_widget_set_margin_start(entry_, 8);
        gtk_widget_set_margin_end(entry_, 8);
        gtk_widget_set_margin_bottom(entry_, 6);
        // Must exist before the connection, since its address is the handler's data and also the
        // key for disconnecting.
        debounce_ = std::make_unique<SearchDebounce>();
        // "changed" carries every edit; the entry's own delay applies only
        // to "search-changed".
        g_signal_connect(entry_, "changed", G_CALLBACK(+[](GtkEditable *e, gpointer data) {
                             static_cast<SearchDebounce *>(data)->textChanged(gtk_editable_get_text(e));
                         }),
                         debounce_.get());
    }
    g_object_set(entry_, "placeholder-text", spec.placeholder.c_str(), nullptr);
    // Renewed at each update, so later edits report to the ids published last.
    debounce_->configure({spec.callbackId, spec.nodeId, spec.debounceMs});
    gtk_widget_set_visible(entry_, TRUE);
    return made;
}

} // namespace ferro
