/* Colour rule of node styles, free of PHP. */
#ifndef FRVN_COLOR_H
#define FRVN_COLOR_H

#include <stddef.h>
#include <stdint.h>

/* 1 with *argb for "transparent" or a CSS named colour (exact, case-sensitive). */
int frvn_named_color(const char *s, size_t len, uint32_t *argb);
/* A colour text: a named colour, else an optional "#" and 8 (AARRGGBB) or 6
 * (RRGGBB, alpha FF) hexadecimal characters; anything else is opaque black. */
uint32_t frvn_color_from_string(const char *s, size_t len);

#endif
