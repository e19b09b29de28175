/*
 * Grows a heap buffer into PHP source text, and maps header names to $_SERVER keys. Appends pass
 * through reserve, whose first failure sets a lasting flag that turns later appends into no-ops,
 * so callers can chain them and check once, at php_text_take. A text must be initialised before
 * its first append; taking or freeing it leaves it empty and reusable.
 */
#include "php_text.h"

#include <ctype.h>
#include <stdlib.h>
#include <string.h>

void php_text_init(php_text *text)
{
    text->data = NULL;
    text->length = 0;
    text->capacity = 0;
    text->failed = 0;
}

void php_text_free(php_text *text)
{
    free(text->data);
    php_text_init(text);
}

static int reserve(php_text *text, size_t extra)
{
    if (text->failed) {
        return 0;
    }
    /* The extra byte is for the closing NUL; a sum smaller than extra has wrapped round. */
    size_t needed = text->length + extra + 1;
    if (needed < extra) {
        text->failed = 1;
        return 0;
    }
    if (needed <= text->capacity) {
        return 1;
    }
    size_t capacity = text->capacity ? text->capacity : 1024;
    while (capacity < needed) {
        capacity *= 2;
    }
    /* On failure the old block stays in text->data, so php_text_free still releases it. */
    char *grown = realloc(text->data, capacity);
    if (!grown) {
        text->failed = 1;
        return 0;
    }
    text->data = grown;
    text->capacity = capacity;
    return 1;
}

void php_text_append(php_text *text, const char *bytes, size_t length)
{
    if (!reserve(text, length)) {
        return;
    }
    memcpy(text->data + text->length, bytes, length);
    text->length += length;
    text->data[text->length] = '\0';
}

void php_text_append_str(php_text *text, const char *str) { php_text_append(text, str, strlen(str)); }

void php_text_literal(php_text *text, const char *value, size_t length)
{
    php_text_append(text, "'", 1);
    for (size_t i = 0; i < length; ++i) {
        char c = value[i];
        if (c == '\\' || c == '\'') {
            char pair[2] = {'\\', c};
            php_text_append(text, pair, 2);
        } else if (c == '\0') {
            /* Bytes a, NUL, 7 become 'a'."\0".'7': the digit stays outside the double quotes,
               where it would extend the octal escape. */
            php_text_append_str(text, "'.\"\\0\".'");
        } else {
            php_text_append(text, &c, 1);
        }
    }
    php_text_append(text, "'", 1);
}

void php_text_literal_str(php_text *text, const char *value)
{
    php_text_literal(text, value ? value : "", value ? strlen(value) : 0);
}

char *php_text_take(php_text *text)
{
    if (text->failed || !reserve(text, 0)) {
        php_text_free(text);
        return NULL;
    }
    char *data = text->data;
    data[text->length] = '\0'; /* also when nothing was ever appended */
    php_text_init(text);
    return data;
}

int php_text_header_variable(const char *header_name, char *out, size_t out_size)
{
    size_t n = strlen(header_name);
    /* Five prefix bytes plus the NUL: "Accept" needs 12. */
    if (n == 0 || n + 6 > out_size) {
        return 0;
    }
    memcpy(out, "HTTP_", 5);
    for (size_t i = 0; i < n; ++i) {
        unsigned char c = (unsigned char)header_name[i];
        if (c == '-') {
            c = '_';
        } else if (!isalnum(c) && c != '_') {
            /* out is left partly written and unterminated here. */
            return 0;
        }
        out[5 + i] = (char)toupper(c);
    }
    out[5 + n] = '\0';
    return 1;
}
