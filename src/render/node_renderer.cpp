/*
 * Supplies the two kinds of content that have no leaf widget, keeps the table of container layouts
 * by type name, and installs the node modifiers once per process. Layouts must be registered
 * before nodes of their type mount, since a node view looks its layout up then and keeps the
 * pointer.
 */
#include "node_renderer.h"

#include <map>
#include <mutex>
#include <string>

#include "click_handlers.h"
#include "content_transition.h"
#include "node_animation.h"
#include "press_feedback.h"
#include "scaled_font.h"

namespace ferro {

namespace {

class EmptyContent final : public NodeContent {
public:
    GtkWidget *widget() override { return nullptr; }
    void update(const FerroUINode &) override {}
};

// Because hostsChildren is true, the node view mounts the children itself; with EmptyContent it
// skips them and measures zero.
class ChildContainer final : public NodeContent {
public:
    GtkWidget *widget() override { return nullptr; }
    void update(const FerroUINode &) override {}
    bool hostsChildren() const override { return true; }
};

std::map<std::string, ContainerLayout, std::less<>> &containerLayouts()
{
    // Never destroyed, so layout pointers held by node views stay valid through exit.
    static auto *layouts = new std::map<std::string, ContainerLayout, std::less<>>;
    return *layouts;
}

} // namespace

void registerContainerLayout(std::string_view type, ContainerLayout layout)
{
    // Replacing a layout assigns it in place, so pointers already handed out see the new one.
    containerLayouts().insert_or_assign(std::string(type), std::move(layout));
}

const ContainerLayout *containerLayoutFor(std::string_view type)
{
    auto &layouts = containerLayouts();
    auto it = layouts.find(type);
    return it == layouts.end() ? nullptr : &it->second;
}

NodeRendererRoutine emptyRendererRoutine()
{
    return [](const FerroUINode &) { return std::make_unique<EmptyContent>(); };
}

NodeRendererRoutine childContainerRoutine()
{
    return [](const FerroUINode &) { return std::make_unique<ChildContainer>(); };
}

void installNodeModifiers()
{
    static std::once_flag once;
    std::call_once(once, [] {
        installContentTransition();
        installNodeAnimation();
        installGestureModifiers();
        installPressFeedback();
        followTextScaleSetting();
    });
}

} // namespace ferro
