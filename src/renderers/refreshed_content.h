// Content that draws everything it shows from its node and the colour
// scheme in one refresh(): a new node or a new scheme each redraws it.
#pragma once

#include "node_renderer.h"

namespace ferro {

class RefreshedContent : public NodeContent {
public:
    explicit RefreshedContent(const FerroUINode &node) : node_(&node) {}

    void update(const FerroUINode &node) override
    {
        node_ = &node;
        refresh();
    }
    void colorSchemeChanged(ColorScheme scheme) override
    {
        scheme_ = scheme;
        refresh();
    }

protected:
    virtual void refresh() = 0;

    const FerroUINode *node_; // held by the node view as long as this lives
    ColorScheme scheme_ = ColorScheme::light;
};

} // namespace ferro
