// A navigation bar's search field: a search entry that shows while its
// level asks for one (a non-empty placeholder) and hands every edit of its
// text to a SearchDebounce, which reports it to PHP. The entry is made on
// first need and then kept, hidden or shown, so what the user typed stays
// while the level is published again. The asked placement
// (alwaysVisible) is not read: on the desktop the field always shows
// (README, "The chrome on the desktop"). Main thread.
#pragma once

#include <gtk/gtk.h>

#include <memory>

#include "search_debounce.h"

namespace ferro {

class NavSearchField {
public:
    NavSearchField() = default;
    ~NavSearchField();
    NavSearchField(const NavSearchField &) = delete;
    NavSearchField &operator=(const NavSearchField &) = delete;

    // Shows the field for 'spec', or hides it for an empty placeholder.
    // Returns true when this call made the entry (the owner places it).
    bool update(const SearchFieldSpec &spec);
    // The entry, or null while no field was ever asked for.
    GtkWidget *widget() const { return entry_; }

private:
    GtkWidget *entry_ = nullptr;
    std::unique_ptr<SearchDebounce> debounce_;
};

} // namespace ferro
