// The tab shell's bar: flat toggle buttons with icon, title and a text
// badge, one per regular tab, and the search tab's last when it shows.
// A tap on a button is handed on; the bar then shows what was decided.
// Main thread.
#pragma once

#include <gtk/gtk.h>

#include <functional>
#include <map>
#include <string>
#include <vector>

#include "node_model.h"
#include "tab_selection.h"

namespace ferro {

class TabBar {
public:
    // 'tapped' hears the value of a button the user turned on.
    explicit TabBar(std::function<void(const std::string &value)> tapped);
    TabBar(const TabBar &) = delete;
    TabBar &operator=(const TabBar &) = delete;

    GtkWidget *widget() const { return bar_; }

    // The bar's background from the root's props; the buttons are made
    // again only when what they show changed (a button pressed while a
    // publish arrives keeps its click).
    void build(const GenericProps &p, bool dark, const std::vector<TabItem> &tabs, bool showSearch);
    // The buttons show 'selected' in the root's tint, label visibility and
    // font; a value no button has shows none as selected.
    void showSelection(const GenericProps &p, const std::vector<TabItem> &tabs, const std::string &selected);
    // The button of a tab value, or null.
    GtkWidget *button(const std::string &value) const;

private:
    void addButton(const TabItem &tab, bool search);
    static void onToggled(GtkToggleButton *button, gpointer data);

    std::function<void(const std::string &)> tapped_;
    GtkWidget *bar_ = nullptr;
    GtkWidget *group_ = nullptr;
    bool reflecting_ = false;
    std::string barShape_;
    std::map<std::string, GtkWidget *> buttons_;
};

} // namespace ferro
