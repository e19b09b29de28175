/*
 * Ties a control's root widget to its content object: a counted reference, a theme watch that
 * calls refresh(), and a pointer to the button list stored on the widget.
 */
#include "choice_content.h"

namespace ferro {

namespace {

constexpr const char *kButtonsKey = "ferro-choice-buttons";

// The item buttons, kept on the content widget for choiceButtonsOf.
void noteButtons(GtkWidget *widget, std::vector<GtkWidget *> *buttons)
{
    g_object_set_data(G_OBJECT(widget), kButtonsKey, buttons);
}

} // namespace

const FerroUITokens &tokensFor(ColorScheme scheme) { return FerroUITheme::shared().resolve(scheme); }

ChoiceContent::ChoiceContent(const FerroUINode &node, GtkWidget *root)
    : RefreshedContent(node), root_(root), theme_([this] { refresh(); })
{
    // Takes over the floating reference, so root_ stays valid until the destructor.
    g_object_ref_sink(root_);
    noteButtons(root_, &buttons_);
}

ChoiceContent::~ChoiceContent()
{
    // The widget may outlive this object, whose buttons_ the stored pointer refers to.
    noteButtons(root_, nullptr);
    g_object_unref(root_);
}

std::vector<GtkWidget *> choiceButtonsOf(GtkWidget *contentWidget)
{
    auto *buttons = static_cast<std::vector<GtkWidget *> *>(g_object_get_data(G_OBJECT(contentWidget), kButtonsKey));
    return buttons ? *buttons : std::vector<GtkWidget *>{};
}

} // namespace ferro
