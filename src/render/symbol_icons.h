// Platform symbol names ("house.fill", as the icon-name table gives them)
// to icon names of the installed icon theme (Adwaita's "-symbolic" icons).
// Symbols the theme has no fitting icon for map to icons of our own
// ("ferro-…-symbolic"), which icon_image registers with the theme.
#pragma once

#include <optional>
#include <string_view>

namespace ferro {

// The icon of a symbol, or none for a symbol we have no icon for.
std::optional<std::string_view> themeIconForSymbol(std::string_view symbol);

} // namespace ferro
