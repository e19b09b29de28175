// Text as the text renderer draws it, toolkit-free: the transforms, the
// code tables, the runs of a rich text (a depth-first walk over nested
// "text" nodes, each inheriting its parent's context) or of a leaf text,
// and the Pango attribute list that styles a label with them. PHP's text is
// only ever set as text: no markup is parsed.
#pragma once

#include <pango/pango.h>

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "font_resolver.h"
#include "node_model.h"
#include "theme_tokens.h"

namespace ferro {

// What a run inherits from the "text" node around it.
struct RunContext {
    float fontSize = 16;
    int64_t fontWeightInt = 0;
    int64_t fontFamilyInt = 0;
    std::string fontName;
    int64_t colorArgb = 0xFF000000LL;
    int64_t darkColorArgb = 0;
    bool italic = false;
    float letterSpacingEm = 0;
    int64_t textTransform = 0;

    static RunContext root() { return {}; }
};

PangoWeight resolveFontWeight(int64_t code);
FontDesign resolveFontDesign(int64_t code);
// 1 upper case, 2 lower case, 3 each word capitalised (its first letter
// upper case, the rest lower case); any other code unchanged.
std::string applyTransform(std::string_view text, int64_t code);

// One styled stretch of the composed text, [start, end) in bytes.
struct TextRun {
    uint32_t start = 0;
    uint32_t end = 0;
    // The family asked for (a node's font name or the theme's family); none
    // draws in the system font of 'design'.
    std::optional<std::string> family;
    double size = 16;
    PangoWeight weight = PANGO_WEIGHT_NORMAL;
    FontDesign design = FontDesign::standard;
    bool italic = false;
    Argb foreground = 0xFF000000u;
    Argb background = 0; // 0: none
    bool underline = false;
    bool strikethrough = false;
    double letterSpacing = 0; // points
};

struct ComposedText {
    std::string text;
    std::vector<TextRun> runs;
    // Applied to the whole text: an absolute line height in points when a
    // target above the font's natural height was asked for.
    std::optional<double> lineHeight;
    // From the top node: 0 leading, 1 centre, 2 trailing; the line limit
    // (0: none).
    int align = 0;
    int maxLines = 0;
};

// Whether the node draws as rich text: one of its direct children is "text".
bool isRichText(const FerroUINode &node);

// The runs of a rich text node for the scheme, with the theme's tokens.
ComposedText buildComposed(const FerroUINode &node, ColorScheme scheme, const FerroUITokens &tokens);
// A leaf text: one run over the whole transformed text, its size times
// 'textScale' (the desktop's text size). Empty text gives no run.
ComposedText buildLeaf(const FerroUINode &node, ColorScheme scheme, const FerroUITokens &tokens, double textScale);

struct AttrListFree {
    void operator()(PangoAttrList *l) const { pango_attr_list_unref(l); }
};
using AttrList = std::unique_ptr<PangoAttrList, AttrListFree>;

// The font a run draws in: the family's bundle face when it resolves, else
// the system font of its design; its weight, and italic when asked.
FontDescription runFont(const TextRun &run);
AttrList attributesFor(const ComposedText &text);

} // namespace ferro
