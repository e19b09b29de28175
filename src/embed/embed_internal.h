/* Helpers shared by the embedding layer's C files; not for its callers. */
#ifndef FERROVANE_EMBED_INTERNAL_H
#define FERROVANE_EMBED_INTERNAL_H

/* Engine fields that secondary contexts set again while other threads run
 * PHP: a field that already holds its value is only read, never rewritten. */
#define SET_IF_DIFFERENT(field, value) \
    do {                               \
        if ((field) != (value)) {      \
            (field) = (value);         \
        }                              \
    } while (0)

#endif
