/*
 * Turns "text" nodes into one string with styled byte ranges, and those into a Pango attribute
 * list. buildComposed walks nested nodes through appendRuns, which hands each child its parent's
 * resolved context, while buildLeaf makes a single run from one node's own properties. Both take
 * alignment, line limit and line height from the top node through topNodeLayout. attributesFor
 * then turns the finished ComposedText into attributes and asks runFont for each run's font. Run
 * offsets count bytes of the transformed text, so a transform has to come before the offsets are
 * taken.
 */
#include "text_runs.h"

#include <glib.h>

#include <cmath>

namespace ferro {

// Codes 0 and 3, and those outside 1 to 7, fall to the normal weight, so a node without a weight
// draws regular.
PangoWeight resolveFontWeight(int64_t code)
{
    switch (code) {
    case 1:
        return PANGO_WEIGHT_THIN;
    case 2:
        return PANGO_WEIGHT_LIGHT;
    case 4:
        return PANGO_WEIGHT_MEDIUM;
    case 5:
        return PANGO_WEIGHT_SEMIBOLD;
    case 6:
        return PANGO_WEIGHT_BOLD;
    case 7:
        return PANGO_WEIGHT_HEAVY;
    default:
        return PANGO_WEIGHT_NORMAL;
    }
}

FontDesign resolveFontDesign(int64_t code)
{
    switch (code) {
    case 1:
        return FontDesign::serif;
    case 2:
        return FontDesign::monospaced;
    default:
        return FontDesign::standard;
    }
}

namespace {

// Takes over a string allocated by GLib: it is copied, then freed with g_free. Null becomes an
// empty string.
std::string owned(gchar *s)
{
    std::string out = s ? s : "";
    g_free(s);
    return out;
}

// Word starts as the text engine finds them (Unicode word boundaries, not
// bytes), so a word may begin with a letter of any script.
std::string capitaliseWords(std::string_view text)
{
    // The character walk below needs valid UTF-8, so bytes that fail the check come back
    // unchanged.
    if (!g_utf8_validate(text.data(), gssize(text.size()), nullptr)) {
        return std::string(text);
    }
    const glong chars = g_utf8_strlen(text.data(), gssize(text.size()));
    // Pango describes the positions between characters, so it needs one entry more than there are
    // characters: "ab cd" has 5 characters and takes 6 entries.
    std::vector<PangoLogAttr> attrs(std::size_t(chars) + 1);
    pango_get_log_attrs(text.data(), int(text.size()), -1, pango_language_get_default(), attrs.data(),
                        int(attrs.size()));
    std::string out;
    out.reserve(text.size());
    bool inWord = false;
    const char *p = text.data();
    for (glong i = 0; i < chars; ++i, p = g_utf8_next_char(p)) {
        const gunichar c = g_utf8_get_char(p);
        // For "hELLO wORLD", position 0 is a word start and gives "H", positions 1 to 4 are inside
        // the word and are lowered, position 5 is a word end so the space is copied as it is, and
        // position 6 starts again with "W". The result is "Hello World".
        if (attrs[std::size_t(i)].is_word_start) {
            inWord = true;
        } else if (attrs[std::size_t(i)].is_word_end) {
            inWord = false;
        }
        const bool first = attrs[std::size_t(i)].is_word_start;
        const gunichar mapped = first ? g_unichar_totitle(c) : (inWord ? g_unichar_tolower(c) : c);
        // One character takes at most 6 bytes here, and no null byte is written after it, so the
        // returned length bounds the append.
        char buf[6];
        out.append(buf, std::size_t(g_unichar_to_utf8(mapped, buf)));
    }
    return out;
}

// The extra-spacing rule turned into the one line height Pango takes: the
// target when it is above the font's natural line height; a smaller target
// asks for negative spacing, which draws as natural spacing.
std::optional<double> lineHeightFor(const FerroUINode &node)
{
    const float px = node.props.getFloat("line_height_px", 0);
    const float mult = node.props.getFloat("line_height", 0);
    const float size = node.props.getFloat("font_size", 16);
    double target = 0;
    // A usable pixel height wins over the multiplier. Without one, a line_height of 1.5 at font
    // size 16 gives a target of 24.
    if (px > 0 && std::isfinite(px)) {
        target = px;
    } else if (mult > 0 && std::isfinite(mult) && std::isfinite(size)) {
        target = double(mult) * size;
    }
    if (!(target > 0)) {
        return std::nullopt;
    }
    const double spacing = FerroUIFontResolver::lineSpacing(px, mult, size, node.props.getString("font_name"));
    // Only positive extra spacing keeps the target. Written as a negation, the test also turns
    // away NaN.
    if (!(spacing > 0)) {
        return std::nullopt;
    }
    return target;
}

void topNodeLayout(const FerroUINode &node, ComposedText &out)
{
    const int64_t align = node.props.getInt("text_align", 0);
    out.align = (align == 1 || align == 2) ? int(align) : 0;
    const int64_t lines = node.props.getInt("max_lines", 0);
    // The limit is clamped in 64 bits before it is narrowed, so a huge value cannot wrap: 250000
    // becomes 100000. Zero and negative values mean no limit.
    out.maxLines = lines >= 1 ? int(std::min<int64_t>(lines, 100000)) : 0;
    out.lineHeight = lineHeightFor(node);
}

// A font size the text engine can draw: finite and within sane bounds.
double saneSize(double size) { return std::isfinite(size) && size > 0 ? std::min(size, 2000.0) : 16.0; }

// Appends the node's own text first and then its "text" children, depth first, so runs stay in
// ascending order and never overlap. Children of another type are skipped with all they contain.
// Background, underline and strikethrough are read from the node itself and are not part of what
// children inherit.
void appendRuns(ComposedText &out, const FerroUINode &node, const RunContext &inherited, ColorScheme scheme,
                const FerroUITokens &tokens)
{
    const GenericProps &p = node.props;
    RunContext c;
    c.fontSize = p.getFloat("font_size", inherited.fontSize);
    c.fontWeightInt = p.getInt("font_weight", inherited.fontWeightInt);
    c.fontFamilyInt = p.getInt("font_family", inherited.fontFamilyInt);
    c.fontName = p.getString("font_name", inherited.fontName);
    c.colorArgb = p.getColor("color", inherited.colorArgb);
    c.darkColorArgb = p.getColor("dark_color", inherited.darkColorArgb);
    c.letterSpacingEm = p.getFloat("letter_spacing", inherited.letterSpacingEm);
    c.textTransform = p.getInt("text_transform", inherited.textTransform);
    // The inherited flag becomes the default code, so a child without a font_style keeps its
    // parent's italic, and a child with a code other than 1 turns it off.
    c.italic = p.getInt("font_style", inherited.italic ? 1 : 0) == 1;

    const std::string own = p.getString("text");
    // A node without text adds no run, but its context still reaches its children.
    if (!own.empty()) {
        TextRun run;
        // Changing case can change the byte length: a dotless i takes two bytes and its capital
        // takes one. The offsets below are therefore taken from the transformed text.
        const std::string text = applyTransform(own, c.textTransform);
        run.start = uint32_t(out.text.size());
        out.text += text;
        run.end = uint32_t(out.text.size());
        if (!c.fontName.empty()) {
            run.family = c.fontName;
        } else if (c.fontFamilyInt == 0 && !tokens.fontFamily.empty() && tokens.fontFamily != "System") {
            run.family = tokens.fontFamily;
        }
        run.size = saneSize(c.fontSize);
        run.weight = resolveFontWeight(c.fontWeightInt);
        run.design = resolveFontDesign(c.fontFamilyInt);
        run.italic = c.italic;
        // A dark colour of 0 means none was given, and the ordinary colour is then used in the
        // dark scheme too.
        run.foreground = argbOf(scheme == ColorScheme::dark && c.darkColorArgb != 0 ? c.darkColorArgb : c.colorArgb);
        int64_t bg = scheme == ColorScheme::dark ? p.getColor("dark_bg_color", 0) : 0;
        if (bg == 0 && node.style) {
            bg = node.style->bgColor;
        }
        run.background = argbOf(bg);
        run.underline = p.getInt("underline", 0) == 1;
        run.strikethrough = p.getInt("line_through", 0) == 1;
        if (c.letterSpacingEm != 0 && std::isfinite(c.letterSpacingEm)) {
            // Letter spacing arrives in ems: 0.05 at size 20 gives 1 point.
            run.letterSpacing = double(c.letterSpacingEm) * run.size;
        }
        out.runs.push_back(std::move(run));
    }
    for (const NodePtr &child : node.children()) {
        if (child && child->type == "text") {
            appendRuns(out, *child, c, scheme, tokens);
        }
    }
}

// Widens an 8-bit channel to Pango's 16 bits. Multiplying by 257 maps the ends exactly: 0 stays 0
// and 255 becomes 65535.
uint16_t channel16(Argb argb, int shift) { return uint16_t(((argb >> shift) & 0xFF) * 257); }

// The list takes ownership of the attribute, so callers must not free it. Without the indices it
// would cover the whole text.
void insert(PangoAttrList *list, PangoAttribute *attr, const TextRun &run)
{
    attr->start_index = run.start;
    attr->end_index = run.end;
    pango_attr_list_insert(list, attr);
}

} // namespace

std::string applyTransform(std::string_view text, int64_t code)
{
    switch (code) {
    case 1:
        return owned(g_utf8_strup(text.data(), gssize(text.size())));
    case 2:
        return owned(g_utf8_strdown(text.data(), gssize(text.size())));
    case 3:
        return capitaliseWords(text);
    default:
        return std::string(text);
    }
}

bool isRichText(const FerroUINode &node)
{
    for (const NodePtr &child : node.children()) {
        if (child && child->type == "text") {
            return true;
        }
    }
    return false;
}

ComposedText buildComposed(const FerroUINode &node, ColorScheme scheme, const FerroUITokens &tokens)
{
    ComposedText out;
    appendRuns(out, node, RunContext::root(), scheme, tokens);
    topNodeLayout(node, out);
    return out;
}

ComposedText buildLeaf(const FerroUINode &node, ColorScheme scheme, const FerroUITokens &tokens, double textScale)
{
    const GenericProps &p = node.props;
    ComposedText out;
    out.text = applyTransform(p.getString("text"), p.getInt("text_transform", 0));
    topNodeLayout(node, out);
    // The layout is already filled in here, so an empty text still carries its alignment and line
    // limit.
    if (out.text.empty()) {
        return out;
    }
    TextRun run;
    run.end = uint32_t(out.text.size());
    const float size = p.getFloat("font_size", 16);
    run.design = resolveFontDesign(p.getInt("font_family", 0));
    const std::string name = p.getString("font_name");
    run.family = effectiveFontName(name.empty() ? std::nullopt : std::optional<std::string>(name), run.design, tokens);
    // The bounds apply after scaling: size 16 at scale 1.25 gives 20, and the cap of 2000 holds
    // for the scaled size. A scale that is not finite and positive counts as 1.
    run.size = saneSize(double(size) * (std::isfinite(textScale) && textScale > 0 ? textScale : 1.0));
    run.weight = resolveFontWeight(p.getInt("font_weight", 0));
    run.italic = p.getInt("font_style", 0) == 1;
    const int64_t dark = p.getColor("dark_color", 0);
    run.foreground = argbOf(scheme == ColorScheme::dark && dark != 0 ? dark : p.getColor("color", 0xFF000000LL));
    run.underline = p.getInt("underline", 0) == 1;
    run.strikethrough = p.getInt("line_through", 0) == 1;
    const float spacing = p.getFloat("letter_spacing", 0);
    if (spacing != 0 && std::isfinite(spacing)) {
        // The ems are multiplied by the unscaled size, so 0.1 at font size 20 is 2 points at
        // whatever text scale.
        run.letterSpacing = double(spacing) * saneSize(size);
    }
    // The run's background stays 0, so attributesFor adds no background for a leaf.
    out.runs.push_back(std::move(run));
    return out;
}

FontDescription runFont(const TextRun &run)
{
    FontDescription font;
    if (run.family) {
        font = FerroUIFontResolver::font(*run.family, run.size, run.italic);
    }
    if (!font) {
        font = FerroUIFontResolver::systemFont(run.size, run.design);
    }
    pango_font_description_set_weight(font.get(), run.weight);
    // A face that is already italic or oblique keeps its style; only an upright one is switched.
    if (run.italic && pango_font_description_get_style(font.get()) == PANGO_STYLE_NORMAL) {
        pango_font_description_set_style(font.get(), PANGO_STYLE_ITALIC);
    }
    return font;
}

AttrList attributesFor(const ComposedText &text)
{
    AttrList list(pango_attr_list_new());
    for (const TextRun &run : text.runs) {
        FontDescription font = runFont(run);
        // Pango copies the description into the attribute, so the font may be released at the end
        // of this pass.
        insert(list.get(), pango_attr_font_desc_new(font.get()), run);
        insert(list.get(),
               pango_attr_foreground_new(channel16(run.foreground, 16), channel16(run.foreground, 8),
                                         channel16(run.foreground, 0)),
               run);
        // Pango's colour attributes carry no alpha, so the top byte goes into an attribute of its
        // own.
        insert(list.get(), pango_attr_foreground_alpha_new(channel16(run.foreground, 24)), run);
        if (run.background != 0) {
            insert(list.get(),
                   pango_attr_background_new(channel16(run.background, 16), channel16(run.background, 8),
                                             channel16(run.background, 0)),
                   run);
            insert(list.get(), pango_attr_background_alpha_new(channel16(run.background, 24)), run);
        }
        if (run.underline) {
            insert(list.get(), pango_attr_underline_new(PANGO_UNDERLINE_SINGLE), run);
        }
        if (run.strikethrough) {
            insert(list.get(), pango_attr_strikethrough_new(TRUE), run);
        }
        if (run.letterSpacing != 0) {
            // Pango counts in 1024ths of a point: 1.5 points become 1536.
            insert(list.get(), pango_attr_letter_spacing_new(int(std::lround(run.letterSpacing * PANGO_SCALE))), run);
        }
    }
    if (text.lineHeight && !text.text.empty()) {
        PangoAttribute *lh = pango_attr_line_height_new_absolute(int(std::lround(*text.lineHeight * PANGO_SCALE)));
        lh->start_index = 0;
        lh->end_index = uint32_t(text.text.size());
        pango_attr_list_insert(list.get(), lh);
    }
    return list;
}

} // namespace ferro
