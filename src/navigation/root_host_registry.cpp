/*
 * Finds a root's direct child by type and turns a font family into a PostScript name through a
 * replaceable hook.
 */
#include "root_host_registry.h"

namespace ferro {

std::function<std::optional<std::string>(const std::string &)> FerroChromeFontResolver::resolvePostScriptName;

std::optional<std::string> FerroChromeFontResolver::postScriptName(const std::string &family)
{
    if (family.empty() || !resolvePostScriptName) {
        return std::nullopt;
    }
    return resolvePostScriptName(family);
}

NodePtr firstChildOfType(const NodePtr &root, std::string_view type)
{
    if (!root) {
        return nullptr;
    }
    // Grandchildren are not searched, and null entries are skipped before their type is read.
    for (const NodePtr &child : root->children()) {
        if (child && child->type == type) {
            return child;
        }
    }
    return nullptr;
}

} // namespace ferro
