// The file name under which the PHP package keeps a background task: a plain
// id (letters, digits and _ . : -) as it is, any other as "~" and its SHA-256.
#pragma once

#include <glib.h>

#include <cctype>
#include <string>

namespace ferro::test {

inline std::string asyncTaskFileStem(const std::string &id)
{
    bool plain = !id.empty();
    for (unsigned char c : id) {
        plain = plain && (std::isalnum(c) || c == '_' || c == '.' || c == ':' || c == '-');
    }
    if (plain) {
        return id;
    }
    char *hex = g_compute_checksum_for_data(G_CHECKSUM_SHA256, reinterpret_cast<const guchar *>(id.data()), id.size());
    std::string stem = std::string("~") + hex;
    g_free(hex);
    return stem;
}

} // namespace ferro::test
