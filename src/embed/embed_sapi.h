/*
 * The layer's settings in the embed SAPI's module description: output
 * through the capture, no header kept, phpinfo as text, php.ini read, and a
 * start-up that loads the project's own extension.
 *
 * This header includes no PHP header, so C++ code can use it directly.
 */
#ifndef FERROVANE_EMBED_SAPI_H
#define FERROVANE_EMBED_SAPI_H

#ifdef __cplusplus
extern "C" {
#endif

/* Puts the layer's settings into the embed SAPI's module description. */
void setup_persistent_sapi(void);

/* Keeps the engine's signal handlers off this thread's requests (see the
 * definition); before the thread's first request start. */
void keep_engine_off_signals(void);

/* Makes the engine's live SAPI description keep no header. */
void embed_install_header_handler(void);

#ifdef __cplusplus
}
#endif

#endif
