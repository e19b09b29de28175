/*
 * Scans the root table, then the plugin table; the result points into these constants and never
 * needs freeing.
 */
#include "element_types.h"

namespace ferro {

const ElementType *findElementType(std::string_view name)
{
    for (const ElementType &t : kRootElementTypes) {
        if (t.name == name) {
            return &t;
        }
    }
    for (const ElementType &t : kPluginElementTypes) {
        if (t.name == name) {
            return &t;
        }
    }
    return nullptr;
}

} // namespace ferro
