// What the selection controls built from plain buttons share
// ("button_group", "radio_group", "tab_row", "chip"): the widget, the theme
// watch, the scheme, and their item buttons kept on the content widget for
// tests. Every tap on an enabled item is reported, the selected item's
// too; values PHP publishes move them silently.
#pragma once

#include <gtk/gtk.h>

#include <vector>

#include "control_look.h"
#include "widget_css.h"
#include "refreshed_content.h"

namespace ferro {

const FerroUITokens &tokensFor(ColorScheme scheme);

class ChoiceContent : public RefreshedContent {
public:
    ChoiceContent(const FerroUINode &node, GtkWidget *root);
    ~ChoiceContent() override;
    GtkWidget *widget() override { return root_; }

protected:
    uint32_t callback() const { return uint32_t(node_->props.getCallbackId("on_change")); }

    GtkWidget *root_;
    std::vector<GtkWidget *> buttons_;
    WidgetCss css_{root_};

private:
    ThemeWatch theme_;
};

// The item buttons of a control's content widget (segments, radios, tabs;
// the chip's one button), in order.
std::vector<GtkWidget *> choiceButtonsOf(GtkWidget *contentWidget);

} // namespace ferro
