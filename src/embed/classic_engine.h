/*
 * One whole engine cycle for the classic runners: start the process-wide
 * engine with an argument vector, optionally put a POST body into the
 * request, run one script file under the engine's guard, end the engine.
 * Output goes where the embedding layer sends it (the output callback and
 * the calling thread's buffer).
 *
 * This header includes no PHP header, so C++ code can use it directly.
 */
#ifndef FERROVANE_CLASSIC_ENGINE_H
#define FERROVANE_CLASSIC_ENGINE_H

#include <stddef.h>

#ifdef __cplusplus
extern "C" {
#endif

/* The engine was started by someone else (the persistent runtime): a second
 * start-up of the process-wide engine would corrupt it, so nothing ran. */
#define CLASSIC_ENGINE_BUSY (-2)
/* The app is ending (embed_refuse_scripts): no engine starts any more. */
#define CLASSIC_ENGINE_ENDING (-3)
/* The engine did not start. */
#define CLASSIC_ENGINE_FAILED (-1)

/* Runs 'script' in a fresh engine whose argv is argv[0..argc). When method
 * is "POST", the body_length bytes of 'body' (NUL bytes included) become the
 * request body (urlencoded). Returns PHP's
 * exit status (0, the value given to exit(), 255 after a fatal error) or
 * one of the negative codes above. Blocks until the engine has ended. */
int classic_engine_run(int argc, char **argv, const char *script, const char *body, size_t body_length,
                       const char *method, const char *uri);

#ifdef __cplusplus
}
#endif

#endif
