/* Node style colours: integers, the CSS named colours, hex texts. */
#include "frvn_color.h"

#include <stdlib.h>
#include <string.h>

/* One row of the lookup table: a lower-case, NUL-terminated name and its colour as 0xAARRGGBB. The
   rows carry alpha FF; the one name with another alpha, "transparent", is answered in
   frvn_named_color and has no row here. */
typedef struct NamedColor {
    const char *name;
    uint32_t argb;
} NamedColor;

/* The 148 named colours of CSS Color Module Level 4, sorted by name. */
static const NamedColor k_named[] = {{"aliceblue", 0xFFF0F8FFu},
                                     {"antiquewhite", 0xFFFAEBD7u},
                                     {"aqua", 0xFF00FFFFu},
                                     {"aquamarine", 0xFF7FFFD4u},
                                     {"azure", 0xFFF0FFFFu},
                                     {"beige", 0xFFF5F5DCu},
                                     {"bisque", 0xFFFFE4C4u},
                                     {"black", 0xFF000000u},
                                     {"blanchedalmond", 0xFFFFEBCDu},
                                     {"blue", 0xFF0000FFu},
                                     {"blueviolet", 0xFF8A2BE2u},
                                     {"brown", 0xFFA52A2Au},
                                     {"burlywood", 0xFFDEB887u},
                                     {"cadetblue", 0xFF5F9EA0u},
                                     {"chartreuse", 0xFF7FFF00u},
                                     {"chocolate", 0xFFD2691Eu},
                                     {"coral", 0xFFFF7F50u},
                                     {"cornflowerblue", 0xFF6495EDu},
                                     {"cornsilk", 0xFFFFF8DCu},
                                     {"crimson", 0xFFDC143Cu},
                                     {"cyan", 0xFF00FFFFu},
                                     {"darkblue", 0xFF00008Bu},
                                     {"darkcyan", 0xFF008B8Bu},
                                     {"darkgoldenrod", 0xFFB8860Bu},
                                     {"darkgray", 0xFFA9A9A9u},
                                     {"darkgreen", 0xFF006400u},
                                     {"darkgrey", 0xFFA9A9A9u},
                                     {"darkkhaki", 0xFFBDB76Bu},
                                     {"darkmagenta", 0xFF8B008Bu},
                                     {"darkolivegreen", 0xFF556B2Fu},
                                     {"darkorange", 0xFFFF8C00u},
                                     {"darkorchid", 0xFF9932CCu},
                                     {"darkred", 0xFF8B0000u},
                                     {"darksalmon", 0xFFE9967Au},
                                     {"darkseagreen", 0xFF8FBC8Fu},
                                     {"darkslateblue", 0xFF483D8Bu},
                                     {"darkslategray", 0xFF2F4F4Fu},
                                     {"darkslategrey", 0xFF2F4F4Fu},
                                     {"darkturquoise", 0xFF00CED1u},
                                     {"darkviolet", 0xFF9400D3u},
                                     {"deeppink", 0xFFFF1493u},
                                     {"deepskyblue", 0xFF00BFFFu},
                                     {"dimgray", 0xFF696969u},
                                     {"dimgrey", 0xFF696969u},
                                     {"dodgerblue", 0xFF1E90FFu},
                                     {"firebrick", 0xFFB22222u},
                                     {"floralwhite", 0xFFFFFAF0u},
                                     {"forestgreen", 0xFF228B22u},
                                     {"fuchsia", 0xFFFF00FFu},
                                     {"gainsboro", 0xFFDCDCDCu},
                                     {"ghostwhite", 0xFFF8F8FFu},
                                     {"gold", 0xFFFFD700u},
                                     {"goldenrod", 0xFFDAA520u},
                                     {"gray", 0xFF808080u},
                                     {"green", 0xFF008000u},
                                     {"greenyellow", 0xFFADFF2Fu},
                                     {"grey", 0xFF808080u},
                                     {"honeydew", 0xFFF0FFF0u},
                                     {"hotpink", 0xFFFF69B4u},
                                     {"indianred", 0xFFCD5C5Cu},
                                     {"indigo", 0xFF4B0082u},
                                     {"ivory", 0xFFFFFFF0u},
                                     {"khaki", 0xFFF0E68Cu},
                                     {"lavender", 0xFFE6E6FAu},
                                     {"lavenderblush", 0xFFFFF0F5u},
                                     {"lawngreen", 0xFF7CFC00u},
                                     {"lemonchiffon", 0xFFFFFACDu},
                                     {"lightblue", 0xFFADD8E6u},
                                     {"lightcoral", 0xFFF08080u},
                                     {"lightcyan", 0xFFE0FFFFu},
                                     {"lightgoldenrodyellow", 0xFFFAFAD2u},
                                     {"lightgray", 0xFFD3D3D3u},
                                     {"lightgreen", 0xFF90EE90u},
                                     {"lightgrey", 0xFFD3D3D3u},
                                     {"lightpink", 0xFFFFB6C1u},
                                     {"lightsalmon", 0xFFFFA07Au},
                                     {"lightseagreen", 0xFF20B2AAu},
                                     {"lightskyblue", 0xFF87CEFAu},
                                     {"lightslategray", 0xFF778899u},
                                     {"lightslategrey", 0xFF778899u},
                                     {"lightsteelblue", 0xFFB0C4DEu},
                                     {"lightyellow", 0xFFFFFFE0u},
                                     {"lime", 0xFF00FF00u},
                                     {"limegreen", 0xFF32CD32u},
                                     {"linen", 0xFFFAF0E6u},
                                     {"magenta", 0xFFFF00FFu},
                                     {"maroon", 0xFF800000u},
                                     {"mediumaquamarine", 0xFF66CDAAu},
                                     {"mediumblue", 0xFF0000CDu},
                                     {"mediumorchid", 0xFFBA55D3u},
                                     {"mediumpurple", 0xFF9370DBu},
                                     {"mediumseagreen", 0xFF3CB371u},
                                     {"mediumslateblue", 0xFF7B68EEu},
                                     {"mediumspringgreen", 0xFF00FA9Au},
                                     {"mediumturquoise", 0xFF48D1CCu},
                                     {"mediumvioletred", 0xFFC71585u},
                                     {"midnightblue", 0xFF191970u},
                                     {"mintcream", 0xFFF5FFFAu},
                                     {"mistyrose", 0xFFFFE4E1u},
                                     {"moccasin", 0xFFFFE4B5u},
                                     {"navajowhite", 0xFFFFDEADu},
                                     {"navy", 0xFF000080u},
                                     {"oldlace", 0xFFFDF5E6u},
                                     {"olive", 0xFF808000u},
                                     {"olivedrab", 0xFF6B8E23u},
                                     {"orange", 0xFFFFA500u},
                                     {"orangered", 0xFFFF4500u},
                                     {"orchid", 0xFFDA70D6u},
                                     {"palegoldenrod", 0xFFEEE8AAu},
                                     {"palegreen", 0xFF98FB98u},
                                     {"paleturquoise", 0xFFAFEEEEu},
                                     {"palevioletred", 0xFFDB7093u},
                                     {"papayawhip", 0xFFFFEFD5u},
                                     {"peachpuff", 0xFFFFDAB9u},
                                     {"peru", 0xFFCD853Fu},
                                     {"pink", 0xFFFFC0CBu},
                                     {"plum", 0xFFDDA0DDu},
                                     {"powderblue", 0xFFB0E0E6u},
                                     {"purple", 0xFF800080u},
                                     {"rebeccapurple", 0xFF663399u},
                                     {"red", 0xFFFF0000u},
                                     {"rosybrown", 0xFFBC8F8Fu},
                                     {"royalblue", 0xFF4169E1u},
                                     {"saddlebrown", 0xFF8B4513u},
                                     {"salmon", 0xFFFA8072u},
                                     {"sandybrown", 0xFFF4A460u},
                                     {"seagreen", 0xFF2E8B57u},
                                     {"seashell", 0xFFFFF5EEu},
                                     {"sienna", 0xFFA0522Du},
                                     {"silver", 0xFFC0C0C0u},
                                     {"skyblue", 0xFF87CEEBu},
                                     {"slateblue", 0xFF6A5ACDu},
                                     {"slategray", 0xFF708090u},
                                     {"slategrey", 0xFF708090u},
                                     {"snow", 0xFFFFFAFAu},
                                     {"springgreen", 0xFF00FF7Fu},
                                     {"steelblue", 0xFF4682B4u},
                                     {"tan", 0xFFD2B48Cu},
                                     {"teal", 0xFF008080u},
                                     {"thistle", 0xFFD8BFD8u},
                                     {"tomato", 0xFFFF6347u},
                                     {"turquoise", 0xFF40E0D0u},
                                     {"violet", 0xFFEE82EEu},
                                     {"wheat", 0xFFF5DEB3u},
                                     {"white", 0xFFFFFFFFu},
                                     {"whitesmoke", 0xFFF5F5F5u},
                                     {"yellow", 0xFFFFFF00u},
                                     {"yellowgreen", 0xFF9ACD32u}};

/* Stops the build when a row is added or lost without this number being changed too. It checks the
   count alone: the order of the names, which the binary search depends on, has to be kept by hand
   when the table is edited. */
_Static_assert(sizeof k_named / sizeof k_named[0] == 148, "148 named colours");

/* Comparison for bsearch, which passes the searched key first and a table element second; that is
   why the two pointers are cast to different types. strcmp orders by byte value, so the table has
   to be sorted the same way: "darkgray", "darkgreen", "darkgrey". With another order the search
   could step past a name that is present. */
static int cmp_name(const void *key, const void *elem)
{
    return strcmp((const char *)key, ((const NamedColor *)elem)->name);
}

/* Looks the text up by its exact bytes. The text is given by pointer and length and needs no
   terminator. *argb is written only when 1 is returned, so a caller has to test the result before
   reading it; on 0 it keeps whatever it held before. */
int frvn_named_color(const char *s, size_t len, uint32_t *argb)
{
    /* Tested ahead of the table because the name has no row there. The length is compared first,
       so memcmp reads 11 bytes only when the text has that many, and a longer text that merely
       starts with the word does not match. The result has alpha 0, unlike "black", which is
       0xFF000000. */
    if (len == 11 && memcmp(s, "transparent", 11) == 0) {
        *argb = 0x00000000u;
        return 1;
    }
    /* Turns away what cannot be a table name before anything is copied. The longest name,
       "lightgoldenrodyellow", has 20 characters, so a longer text cannot match, and this limit is
       also what keeps the copy below within its buffer. A NUL inside the text is refused because
       strcmp would stop at it: the five bytes "red", NUL, "x" would otherwise be found as "red". */
    if (len == 0 || len > 20 || memchr(s, 0, len)) return 0;
    /* Room for the 20 characters let through above plus the terminator. A longer name in the table
       would need both the limit and this size looked at again. */
    char key[24];
    memcpy(key, s, len);
    /* The copy exists for this byte: strcmp needs a terminated string, and the caller's text may
       have none. */
    key[len] = 0;
    /* Binary search over the sorted rows. Case counts, so "Red" finds nothing: 'R' sorts before
       every lower-case letter and the search runs off the start of the table. */
    const NamedColor *c = bsearch(key, k_named, sizeof k_named / sizeof k_named[0], sizeof k_named[0], cmp_name);
    if (!c) return 0;
    *argb = c->argb;
    return 1;
}

/* Tries the text as a name, then as hexadecimal digits. There is no failure result: a text of the
   wrong length gives 0xFF000000, the same value as "black", so a caller that must tell the two
   apart has to check the text itself. */
uint32_t frvn_color_from_string(const char *s, size_t len)
{
    uint32_t named;
    /* Names go first because some have the length of a hexadecimal text. "orange" has six letters
       and would pass the length test below, where its first letter is no digit and the conversion
       would give 0, hence black instead of 0xFFFFA500. */
    if (frvn_named_color(s, len, &named)) return named;
    /* Has to come before the next test, which reads s[0]; an empty text has no such byte. */
    if (len == 0) return 0xFF000000u;
    /* Drops a single leading "#", so "#FF8000" and "FF8000" give the same colour. A text of just
       "#" is left with length 0 and falls to the length test below. The name lookup has already
       been done with the "#" in place, so "#red" is not taken as a name. */
    if (s[0] == '#') {
        s++;
        len--;
    }
    /* The length alone selects the form, counted after the "#". The three-digit CSS shorthand is
       not expanded: "#fff" leaves 3 characters and gives opaque black. */
    if (len != 8 && len != 6) return 0xFF000000u;
    /* The C library's base-16 conversion over exactly those characters: it
     * stops at the first one that is not a hexadecimal digit. */
    char digits[9];
    /* The length is 6 or 8 here, so the characters and the terminator fit in the 9 bytes. strtoul
       needs that terminator; without it the conversion could run on into bytes behind the text. */
    memcpy(digits, s, len);
    digits[len] = 0;
    /* Eight hexadecimal digits are at most 32 bits, so the cast loses nothing even where unsigned
       long is 64 bits wide. A bad character in the middle keeps the digits before it: "12zz56"
       converts to 0x12 and ends as 0xFF000012. */
    uint32_t v = (uint32_t)strtoul(digits, NULL, 16);
    /* With 8 characters the first two are the alpha: "80FF0000" gives 0x80FF0000. With 6 there is
       no alpha in the text, so the top byte is cleared and set to FF: "FF8000" converts to
       0x00FF8000 and returns 0xFFFF8000. */
    return len == 8 ? v : (0xFF000000u | (v & 0x00FFFFFFu));
}
