/*
 * Turns a family name into a font file from the app's bundle, adds that file to fontconfig's
 * current configuration and builds Pango descriptions and pixel metrics from its first face. A
 * request passes through the alias map and the name cache, and on a miss through bundleFile,
 * queryFile and registration. The face is then stored under its PostScript name, so that name has
 * to come from postScriptName before faceOf can find it. The aliases and the rest of the state
 * have separate locks, which are never held together. The last functions hand title fonts to a
 * hook and choose a node's effective family.
 */
#include "font_resolver.h"

#include <fontconfig/fontconfig.h>
// after fontconfig.h, whose types it uses
#include <fontconfig/fcfreetype.h>
#include <pango/pangocairo.h>
#include <pango/pangofc-fontmap.h>

#include <array>
#include <filesystem>
#include <mutex>
#include <set>
#include <string_view>

#include "app_paths.h"
#include "main_queue.h"

namespace ferro {

namespace {

constexpr std::array<std::string_view, 3> kExtensions{"ttf", "otf", "ttc"};

// What a registered face is drawn by: Pango selects fonts by family and
// style, not by PostScript name.
struct Face {
    std::string family;
    PangoWeight weight = PANGO_WEIGHT_NORMAL;
    PangoStyle style = PANGO_STYLE_NORMAL;
};

struct State {
    std::mutex lock;
    // Keyed by the name after aliasing, so new aliases need no clearing here: a family that now
    // points elsewhere looks up another key. An empty value records a failed lookup.
    std::map<std::string, std::optional<std::string>> cache; // resolved name -> PostScript name
    std::map<std::string, bool> italicTraitCache;            // PostScript name -> has an italic
    std::map<std::string, Face> faces;                       // PostScript name -> its face
    std::set<std::string> registeredFiles;
    // Compared by address and never dereferenced, to notice that fontconfig has switched to
    // another configuration.
    FcConfig *registeredWith = nullptr; // the configuration they went into
};

State &state()
{
    static State *s = new State; // used until the process ends
    return *s;
}

// Apart from the resolver's lock: an alias is read before that lock is
// taken, and the theme replaces the map while fonts are looked up.
std::mutex g_aliasLock;

std::map<std::string, std::string> &aliasMap()
{
    static auto *m = new std::map<std::string, std::string>;
    return *m;
}

// A family name from PHP names a file inside the bundle and nothing else: no
// folder parts, no way up and out of it.
bool isPlainFileName(const std::string &name)
{
    // A NUL has to be refused too: the path is later passed on as a C string, which would end
    // there and name a different file.
    return !name.empty() && name != "." && name != ".." && name.find('/') == std::string::npos &&
           name.find('\0') == std::string::npos;
}

// Tries one extension in both folders before the next: Foo.ttf, fonts/Foo.ttf, Foo.otf,
// fonts/Foo.otf and so on. A fonts/Foo.ttf therefore wins over a Foo.otf at the top.
std::optional<std::string> bundleFile(const std::string &name)
{
    if (!isPlainFileName(name)) {
        return std::nullopt;
    }
    const std::filesystem::path bundle = AppPaths::bundleDir();
    if (bundle.empty()) {
        return std::nullopt;
    }
    for (std::string_view ext : kExtensions) {
        const std::string file = name + "." + std::string(ext);
        for (const auto &candidate : {bundle / file, bundle / "fonts" / file}) {
            std::error_code ec;
            if (std::filesystem::is_regular_file(candidate, ec)) {
                return candidate.string();
            }
        }
    }
    return std::nullopt;
}

// Fontconfig and Pango use different weight scales: fontconfig's 80 is regular and becomes 400,
// its 200 is bold and becomes 700. A weight that can't be converted comes back negative and falls
// to normal.
PangoWeight pangoWeight(int fcWeight)
{
    const double open = FcWeightToOpenTypeDouble(fcWeight);
    return open > 0 ? static_cast<PangoWeight>(static_cast<int>(open)) : PANGO_WEIGHT_NORMAL;
}

// The first face of the file: its PostScript name and how Pango selects it.
std::optional<std::pair<std::string, Face>> queryFile(const std::string &file)
{
    FcFontSet *set = FcFontSetCreate();
    int count = 0;
    FcFreeTypeQueryAll(reinterpret_cast<const FcChar8 *>(file.c_str()), -1, nullptr, &count, set);
    std::optional<std::pair<std::string, Face>> out;
    if (set->nfont > 0) {
        FcPattern *p = set->fonts[0];
        FcChar8 *ps = nullptr;
        FcChar8 *family = nullptr;
        // Both names are required: the PostScript name is the key of the faces map, and the family
        // is what Pango selects by.
        if (FcPatternGetString(p, FC_POSTSCRIPT_NAME, 0, &ps) == FcResultMatch && ps && *ps &&
            FcPatternGetString(p, FC_FAMILY, 0, &family) == FcResultMatch && family) {
            Face face;
            face.family = reinterpret_cast<const char *>(family);
            int weight = FC_WEIGHT_REGULAR;
            int slant = FC_SLANT_ROMAN;
            FcPatternGetInteger(p, FC_WEIGHT, 0, &weight);
            FcPatternGetInteger(p, FC_SLANT, 0, &slant);
            face.weight = pangoWeight(weight);
            face.style = slant == FC_SLANT_ITALIC    ? PANGO_STYLE_ITALIC
                         : slant == FC_SLANT_OBLIQUE ? PANGO_STYLE_OBLIQUE
                                                     : PANGO_STYLE_NORMAL;
            // ps and family point into the pattern, so they are copied into strings before the set
            // is destroyed.
            out.emplace(reinterpret_cast<const char *>(ps), std::move(face));
        }
    }
    FcFontSetDestroy(set);
    return out;
}

// Pango keeps its own list of fontconfig's fonts; until it is told, a font
// added to the configuration is never matched. GTK draws with the main
// thread's default font map, so that is the one to tell.
void tellFontMap()
{
    auto changed = [] {
        PangoFontMap *map = pango_cairo_font_map_get_default();
        if (PANGO_IS_FC_FONT_MAP(map)) {
            pango_fc_font_map_config_changed(PANGO_FC_FONT_MAP(map));
        }
    };
    if (MainQueue::isMainThread()) {
        changed();
    } else {
        MainQueue::async(changed);
    }
}

// GTK loads fontconfig's configuration afresh when the desktop's fonts
// change, and the new one holds no application fonts: the bundle's files go
// into it again before a face of theirs is used. Under the lock.
void keepRegistered(State &s)
{
    FcConfig *current = FcConfigGetCurrent();
    if (s.registeredFiles.empty() || current == s.registeredWith) {
        return;
    }
    for (const std::string &file : s.registeredFiles) {
        FcConfigAppFontAddFile(current, reinterpret_cast<const FcChar8 *>(file.c_str()));
    }
    s.registeredWith = current;
    tellFontMap();
}

// Under the lock.
std::optional<std::string> resolve(State &s, const std::string &name)
{
    const std::optional<std::string> file = bundleFile(name);
    if (!file) {
        return std::nullopt;
    }
    auto face = queryFile(*file);
    if (!face) {
        return std::nullopt;
    }
    if (!s.registeredFiles.contains(*file)) {
        // The files of before into a fresh configuration first, or they
        // would count as registered there.
        keepRegistered(s);
        if (!FcConfigAppFontAddFile(nullptr, reinterpret_cast<const FcChar8 *>(file->c_str()))) {
            return std::nullopt;
        }
        s.registeredFiles.insert(*file);
        // keepRegistered returns early while no file is registered, so the first file's
        // configuration is recorded here. Otherwise the next call would take it for a new one and
        // add the file again.
        s.registeredWith = FcConfigGetCurrent();
        tellFontMap();
    }
    s.faces.emplace(face->first, face->second);
    return face->first;
}

// Hands out a copy, so the caller can use the face after the lock is released. The registration
// check comes first because, without the file in the current configuration, a description of the
// face would match some other font.
std::optional<Face> faceOf(const std::string &postScriptName)
{
    State &s = state();
    std::lock_guard<std::mutex> guard(s.lock);
    keepRegistered(s);
    auto it = s.faces.find(postScriptName);
    return it == s.faces.end() ? std::nullopt : std::optional<Face>(it->second);
}

FontDescription describe(const Face &face, double size)
{
    FontDescription d(pango_font_description_new());
    pango_font_description_set_family(d.get(), face.family.c_str());
    pango_font_description_set_weight(d.get(), face.weight);
    pango_font_description_set_style(d.get(), face.style);
    // Absolute sizes are device units times PANGO_SCALE, which is 1024, so 17 pixels become 17408.
    // The plain size setter would count points.
    pango_font_description_set_absolute_size(d.get(), size * PANGO_SCALE);
    return d;
}

struct Metrics {
    double ascent = 0;
    double height = 0;
};

// Metrics as the drawing font map loads the font, in pixels.
std::optional<Metrics> metricsOf(const PangoFontDescription *desc)
{
    PangoFontMap *map = pango_cairo_font_map_get_default();
    PangoContext *context = pango_font_map_create_context(map);
    std::optional<Metrics> out;
    if (PangoFont *font = pango_font_map_load_font(map, context, desc)) {
        PangoFontMetrics *m = pango_font_get_metrics(font, nullptr);
        out = Metrics{double(pango_font_metrics_get_ascent(m)) / PANGO_SCALE,
                      double(pango_font_metrics_get_height(m)) / PANGO_SCALE};
        pango_font_metrics_unref(m);
        g_object_unref(font);
    }
    g_object_unref(context);
    return out;
}

// An empty family, one that does not resolve and one whose font fails to load end at the system
// font. The result is empty if that fails as well, which is why the callers add value_or.
std::optional<Metrics> familyMetrics(const std::string &family, double size)
{
    if (!family.empty()) {
        if (FontDescription d = FerroUIFontResolver::font(family, size)) {
            if (auto m = metricsOf(d.get())) {
                return m;
            }
        }
    }
    return metricsOf(FerroUIFontResolver::systemFont(size).get());
}

} // namespace

namespace FerroUIFontResolver {

void setAliases(std::map<std::string, std::string> aliases)
{
    std::lock_guard<std::mutex> guard(g_aliasLock);
    aliasMap() = std::move(aliases);
}

std::map<std::string, std::string> aliases()
{
    std::lock_guard<std::mutex> guard(g_aliasLock);
    return aliasMap();
}

// Follows a single alias step: with A to B and B to C, asking for A looks for a file named B. The
// state lock is held through the file lookup, so a second thread asking for the same name waits
// and then finds the cached answer.
std::optional<std::string> postScriptName(const std::string &family)
{
    std::string name = family;
    {
        std::lock_guard<std::mutex> guard(g_aliasLock);
        const auto &map = aliasMap();
        if (auto alias = map.find(family); alias != map.end()) {
            name = alias->second;
        }
    }

    State &s = state();
    std::lock_guard<std::mutex> guard(s.lock);
    if (auto it = s.cache.find(name); it != s.cache.end()) {
        return it->second;
    }
    std::optional<std::string> result = resolve(s, name);
    s.cache.emplace(name, result);
    return result;
}

// Looks in the cache, then at the face's own slant, then at fontconfig's list of the family. That
// list covers installed fonts as well as the bundle's, so an italic installed under the same
// family name counts.
bool supportsItalicTrait(const std::string &postScriptName)
{
    State &s = state();
    std::lock_guard<std::mutex> guard(s.lock);
    if (auto it = s.italicTraitCache.find(postScriptName); it != s.italicTraitCache.end()) {
        return it->second;
    }
    bool italic = false;
    if (auto face = s.faces.find(postScriptName); face != s.faces.end()) {
        if (face->second.style != PANGO_STYLE_NORMAL) {
            italic = true;
        } else {
            // A face of the same family with an italic or oblique slant.
            FcPattern *pattern = FcPatternCreate();
            FcPatternAddString(pattern, FC_FAMILY, reinterpret_cast<const FcChar8 *>(face->second.family.c_str()));
            FcObjectSet *objects = FcObjectSetBuild(FC_SLANT, nullptr);
            if (FcFontSet *set = FcFontList(nullptr, pattern, objects)) {
                for (int i = 0; i < set->nfont && !italic; ++i) {
                    int slant = FC_SLANT_ROMAN;
                    italic = FcPatternGetInteger(set->fonts[i], FC_SLANT, 0, &slant) == FcResultMatch &&
                             slant != FC_SLANT_ROMAN;
                }
                FcFontSetDestroy(set);
            }
            FcObjectSetDestroy(objects);
            FcPatternDestroy(pattern);
        }
    }
    s.italicTraitCache.emplace(postScriptName, italic);
    return italic;
}

// The functions called here lock the state one after another. The mutex is not recursive, so this
// must not be called with it held.
FontDescription font(const std::string &family, double size, bool italic)
{
    const std::optional<std::string> ps = postScriptName(family);
    if (!ps) {
        return nullptr;
    }
    const std::optional<Face> face = faceOf(*ps);
    if (!face) {
        return nullptr;
    }
    FontDescription d = describe(*face, size);
    if (italic && !supportsItalicTrait(*ps)) {
        pango_font_description_set_style(d.get(), PANGO_STYLE_OBLIQUE);
    }
    return d;
}

bool needsSyntheticOblique(const std::string &family)
{
    const std::optional<std::string> ps = postScriptName(family);
    return ps && !supportsItalicTrait(*ps);
}

// With a skew of 0.25 and an ascent of 16, x' = x - 0.25 y + 4: the top of the text moves 4 pixels
// right, the baseline at y = 16 stays put and a descender at y = 20 moves 1 pixel left.
Affine obliqueTransform(const std::string &family, double size)
{
    const double ascender = familyMetrics(family, size).value_or(Metrics{}).ascent;
    return Affine{1, 0, -obliqueSkew, 1, obliqueSkew * ascender, 0};
}

// A positive px wins over mult. With mult 1.5, size 16 and a natural height of 19, the target is
// 24 and the result 5; with px 12 the result is -7.
double lineSpacing(float px, float mult, double fontSize, const std::string &fontName)
{
    double target = 0;
    if (px > 0) {
        target = px;
    } else if (mult > 0) {
        target = double(mult) * fontSize;
    } else {
        return 0;
    }
    return target - familyMetrics(fontName, fontSize).value_or(Metrics{}).height;
}

FontDescription fontForPostScriptName(const std::string &postScriptName, double size)
{
    const std::optional<Face> face = faceOf(postScriptName);
    return face ? describe(*face, size) : nullptr;
}

FontDescription systemFont(double size, FontDesign design)
{
    FontDescription d(pango_font_description_new());
    // These are fontconfig's generic names, which it maps to installed fonts; standard and rounded
    // both take Sans.
    const char *family = design == FontDesign::serif        ? "Serif"
                         : design == FontDesign::monospaced ? "Monospace"
                                                            : "Sans";
    pango_font_description_set_family(d.get(), family);
    pango_font_description_set_absolute_size(d.get(), size * PANGO_SCALE);
    return d;
}

} // namespace FerroUIFontResolver

namespace {

ChromeFontHook &chromeFontHook()
{
    static auto *hook = new ChromeFontHook;
    return *hook;
}

} // namespace

// Storing a hook does not call it: it first receives fonts at the next applyChromeFont. No lock
// guards it.
void setChromeFontHook(ChromeFontHook hook) { chromeFontHook() = std::move(hook); }

ChromeFontChange applyChromeFont(const std::string &family)
{
    const ChromeFontHook &hook = chromeFontHook();
    if (family.empty() || family == "System") {
        if (hook) {
            hook(std::nullopt);
        }
        return ChromeFontChange::cleared;
    }
    const std::optional<std::string> ps = FerroUIFontResolver::postScriptName(family);
    if (!ps) {
        return ChromeFontChange::unchanged;
    }
    ChromeTitleFonts fonts{FerroUIFontResolver::fontForPostScriptName(*ps, 17),
                           FerroUIFontResolver::fontForPostScriptName(*ps, 34)};
    if (hook) {
        // The optional is a temporary that dies when the call returns, so a hook that keeps the
        // descriptions has to duplicate them, for example with pango_font_description_copy.
        hook(std::optional<ChromeTitleFonts>(std::move(fonts)));
    }
    return ChromeFontChange::set;
}

// A name given on the node is returned even when it is an empty string; emptiness is tested for
// the theme family alone.
std::optional<std::string> effectiveFontName(const std::optional<std::string> &fontName, FontDesign design,
                                             const FerroUITokens &tokens)
{
    if (fontName) {
        return fontName;
    }
    if (design != FontDesign::standard || tokens.fontFamily.empty() || tokens.fontFamily == "System") {
        return std::nullopt;
    }
    return tokens.fontFamily;
}

} // namespace ferro
