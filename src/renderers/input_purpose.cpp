/*
 * Lower-cases a copy of the keyboard name and matches it against fixed names; any other name, the
 * empty one included, becomes free-form input.
 */
#include "input_purpose.h"

#include <algorithm>

namespace ferro {

GtkInputPurpose inputPurposeFor(const std::string &keyboard)
{
    std::string k = keyboard;
    // ASCII-only folding keeps the match independent of the locale.
    std::transform(k.begin(), k.end(), k.begin(), [](unsigned char c) { return char(g_ascii_tolower(char(c))); });
    if (k == "number" || k == "decimal" || k == "numberpassword") {
        return GTK_INPUT_PURPOSE_NUMBER;
    }
    if (k == "email") {
        return GTK_INPUT_PURPOSE_EMAIL;
    }
    if (k == "phone") {
        return GTK_INPUT_PURPOSE_PHONE;
    }
    if (k == "url") {
        return GTK_INPUT_PURPOSE_URL;
    }
    return GTK_INPUT_PURPOSE_FREE_FORM;
}

} // namespace ferro
