/*
 * Guarded execution: a fatal PHP error ends only the piece of code that
 * raised it, and the calling context goes on.
 *
 * This header includes no PHP header, so C++ code can use it directly.
 */
#ifndef FERROVANE_GUARDED_EXECUTION_H
#define FERROVANE_GUARDED_EXECUTION_H

#ifdef __cplusplus
extern "C" {
#endif

/* Return 0 when the code ran to its end, -1 when it bailed out (fatal error,
 * exit handled by the engine's guard) or could not be compiled/opened. */
int embed_guarded_eval(const char *code, const char *script_name);
int embed_guarded_execute_file(const char *path);
/* For a guard of the caller's own around engine calls: after a bailout the
 * engine leaves its cycle collector off (it expects the request to end); a
 * kept-booted context goes on, so it is switched back on. */
void embed_recover_after_bailout(void);

#ifdef __cplusplus
}
#endif

#endif
