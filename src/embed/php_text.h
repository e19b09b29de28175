/* Building PHP source text in C: a growable buffer and single-quoted
 * literals. Every value that goes into PHP code goes through
 * php_text_literal, so it can never end the literal early. */
#ifndef FERROVANE_PHP_TEXT_H
#define FERROVANE_PHP_TEXT_H

#include <stddef.h>

#ifdef __cplusplus
extern "C" {
#endif

typedef struct php_text {
    char *data;
    size_t length;
    size_t capacity;
    int failed; /* an allocation failed: the text is unusable */
} php_text;

void php_text_init(php_text *text);
void php_text_free(php_text *text);
void php_text_append(php_text *text, const char *bytes, size_t length);
void php_text_append_str(php_text *text, const char *str);
/* Appends 'value' (length bytes, NUL bytes allowed) as a single-quoted PHP
 * literal: a backslash before every backslash and single quote; NUL bytes
 * become "\0" through a double-quoted part, since a single-quoted literal
 * cannot hold them in source text. */
void php_text_literal(php_text *text, const char *value, size_t length);
void php_text_literal_str(php_text *text, const char *value);
/* Takes ownership of the text's buffer (NUL-terminated); NULL on failure. */
char *php_text_take(php_text *text);

/* "HTTP_" + the header name in upper case with "-" replaced by "_"; 0 when
 * the name holds anything but letters, digits, "-" and "_" (such a name is
 * skipped rather than turned into an unexpected $_SERVER key). */
int php_text_header_variable(const char *header_name, char *out, size_t out_size);

#ifdef __cplusplus
}
#endif

#endif
