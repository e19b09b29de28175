/* The answer the host gives in PHP's place when PHP gave none (not booted,
 * no free context, a cut or missing answer): status 500, plain text, the
 * reason as its body. */
#ifndef FERROVANE_CANNED_ANSWER_H
#define FERROVANE_CANNED_ANSWER_H

#include <stddef.h>

#ifdef __cplusplus
extern "C" {
#endif

/* Heap-allocated (the caller frees it); NULL when out of memory. 'length',
 * if given, receives its length (0 for NULL). */
char *canned_500(const char *reason, size_t *length);
/* The same with status 503: the host takes no more requests (it is ending). */
char *canned_503(const char *reason, size_t *length);

#ifdef __cplusplus
}
#endif

#endif
