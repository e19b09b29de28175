/*
 * Turns a decoded theme object into the light and dark token sets and parses the colour texts in
 * it. FerroUITheme::apply reads sizes, family and font aliases first, then builds both sets in
 * full, and assigns a set only if it differs from the current one, since assigning notifies
 * observers. Tables pair theme keys with members of FerroUITokens, so that plain loops fill the
 * fields. The chrome font is applied last, from the family the sets were built with.
 */
#include "theme_tokens.h"

#include <array>
#include <cctype>
#include <nlohmann/json.hpp>
#include <utility>

#include "font_resolver.h"

namespace ferro {

// Reads the digits from left to right into one number; the length is checked first, so the 32 bits
// cannot overflow.
Argb hex(std::string_view text)
{
    constexpr Argb black = 0xFF000000u;
    if (text.starts_with('#')) {
        text.remove_prefix(1);
    }
    if (text.size() != 6 && text.size() != 8) {
        return black;
    }
    uint32_t v = 0;
    for (char ch : text) {
        // The cast matters: std::toupper is undefined for a negative char, which a non-ASCII byte
        // can be.
        const int c = std::toupper(static_cast<unsigned char>(ch));
        int digit = 0;
        if (c >= '0' && c <= '9') {
            digit = c - '0';
        } else if (c >= 'A' && c <= 'F') {
            digit = c - 'A' + 10;
        } else {
            return black;
        }
        v = (v << 4) | static_cast<uint32_t>(digit);
    }
    // Six digits leave the top byte zero, so the alpha of black is or-ed in: "#0F766E" gives
    // 0xFF0F766E. Eight digits bring their own alpha.
    return text.size() == 6 ? v | black : v;
}

namespace {

using ColourField = Argb FerroUITokens::*;

// Theme keys of the colours, in token order.
constexpr std::array<std::pair<std::string_view, ColourField>, 18> kColours{{
    {"primary", &FerroUITokens::primary},
    {"on-primary", &FerroUITokens::onPrimary},
    {"secondary", &FerroUITokens::secondary},
    {"on-secondary", &FerroUITokens::onSecondary},
    {"surface", &FerroUITokens::surface},
    {"on-surface", &FerroUITokens::onSurface},
    {"background", &FerroUITokens::background},
    {"on-background", &FerroUITokens::onBackground},
    {"surface-variant", &FerroUITokens::surfaceVariant},
    {"on-surface-variant", &FerroUITokens::onSurfaceVariant},
    {"outline", &FerroUITokens::outline},
    {"outline-variant", &FerroUITokens::outlineVariant},
    {"destructive", &FerroUITokens::destructive},
    {"on-destructive", &FerroUITokens::onDestructive},
    {"success", &FerroUITokens::success},
    {"on-success", &FerroUITokens::onSuccess},
    {"accent", &FerroUITokens::accent},
    {"on-accent", &FerroUITokens::onAccent},
}};

// Matched to kColours by index, so both arrays must keep the same order: the first entry is the
// default of "primary", the second of "on-primary".
constexpr std::array<std::string_view, 18> kDefaultColours{
    "#0F766E", "#FFFFFF", "#475569", "#FFFFFF", "#FFFFFF", "#0F172A", "#F8FAFC", "#0F172A", "#F1F5F9",
    "#475569", "#CBD5E1", "#E2E8F0", "#B91C1C", "#FFFFFF", "#15803D", "#FFFFFF", "#C2410C", "#FFFFFF",
};

using SizeField = double FerroUITokens::*;

constexpr std::array<std::pair<std::string_view, SizeField>, 8> kSizes{{
    {"radius-sm", &FerroUITokens::radiusSm},
    {"radius-md", &FerroUITokens::radiusMd},
    {"radius-lg", &FerroUITokens::radiusLg},
    {"radius-full", &FerroUITokens::radiusFull},
    {"font-sm", &FerroUITokens::fontSm},
    {"font-md", &FerroUITokens::fontMd},
    {"font-lg", &FerroUITokens::fontLg},
    {"font-xl", &FerroUITokens::fontXl},
}};

const nlohmann::json &emptyObject()
{
    // Static, because callers keep references to it beyond the call.
    static const nlohmann::json empty = nlohmann::json::object();
    return empty;
}

// The result refers into 'theme' or to the static empty object, so 'theme' must outlive it.
// Callers can search it without checking its type.
const nlohmann::json &objectOrEmpty(const nlohmann::json &theme, const char *key)
{
    if (!theme.is_object()) {
        return emptyObject();
    }
    auto it = theme.find(key);
    return it != theme.end() && it->is_object() ? *it : emptyObject();
}

// A colour text counts only with its "#"; without it the key is ignored.
std::optional<Argb> colourAt(const nlohmann::json &colours, std::string_view key)
{
    auto it = colours.find(key);
    if (it == colours.end() || !it->is_string()) {
        return std::nullopt;
    }
    const std::string &text = it->get_ref<const std::string &>();
    if (!text.starts_with('#')) {
        return std::nullopt;
    }
    // From here on the key counts as given: "#FFF" yields opaque black rather than the fallback
    // colour.
    return hex(text);
}

} // namespace

const FerroUITokens &FerroUITokens::fallback()
{
    // Built on the first call. Sizes and family come from the member initialisers, the colours
    // from the default table.
    static const FerroUITokens tokens = [] {
        FerroUITokens t;
        for (std::size_t i = 0; i < kColours.size(); ++i) {
            t.*kColours[i].second = hex(kDefaultColours[i]);
        }
        return t;
    }();
    return tokens;
}

FerroUITheme &FerroUITheme::shared()
{
    static FerroUITheme theme;
    return theme;
}

FerroUITheme::FerroUITheme() : light(FerroUITokens::fallback()), dark(FerroUITokens::fallback()) {}

ThemeApplied FerroUITheme::apply(const nlohmann::json &theme)
{
    const nlohmann::json &lightColours = objectOrEmpty(theme, "light");
    const nlohmann::json &darkColours = objectOrEmpty(theme, "dark");
    const nlohmann::json &top = theme.is_object() ? theme : emptyObject();
    // Either set would do here, as apply gives both the same sizes and family.
    const FerroUITokens &current = light.get();

    // Sizes and family: shared by both schemes, kept when not given. A
    // number written as text is not a number.
    FerroUITokens shape = current;
    for (const auto &[key, field] : kSizes) {
        auto it = top.find(key);
        if (it != top.end() && it->is_number()) {
            shape.*field = it->get<double>();
        }
    }
    if (auto it = top.find("font-family"); it != top.end() && it->is_string()) {
        shape.fontFamily = it->get<std::string>();
    }

    ThemeApplied out;
    // One value that is not text spoils the whole map.
    if (auto it = top.find("fonts"); it != top.end() && it->is_object()) {
        for (const auto &[family, file] : it->items()) {
            if (!file.is_string()) {
                out.fontAliases.clear();
                break;
            }
            out.fontAliases[family] = file.get<std::string>();
        }
    }
    out.fontFamily = shape.fontFamily;
    // Before the sets are assigned: their observers look fonts up anew.
    FerroUIFontResolver::setAliases(out.fontAliases);

    // Light colours start again from the built-in set; dark ones from the
    // new light set, so a theme that gives only light colours looks the same
    // in both schemes.
    FerroUITokens newLight = shape;
    // Both sets start from the same shape, so they can differ in colours alone.
    FerroUITokens newDark = shape;
    for (const auto &[key, field] : kColours) {
        newLight.*field = colourAt(lightColours, key).value_or(FerroUITokens::fallback().*field);
    }
    for (const auto &[key, field] : kColours) {
        // Needs the light value found above: if only "light" gives "primary" as "#112233", the
        // dark primary is 0xFF112233 too.
        newDark.*field = colourAt(darkColours, key).value_or(newLight.*field);
    }

    if (!(newLight == light.get())) {
        light.set(std::move(newLight));
        out.lightChanged = true;
    }
    if (!(newDark == dark.get())) {
        dark.set(std::move(newDark));
        out.darkChanged = true;
    }
    // Outside the comparisons above, so it also runs when neither set changed.
    out.chromeFont = applyChromeFont(out.fontFamily);
    return out;
}

} // namespace ferro
