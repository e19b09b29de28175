/*
 * The host's writes to the process environment, which every PHP thread
 * reads: made under the engine's environment lock while the engine is
 * started.
 *
 * This header includes no PHP header, so C++ code can use it directly.
 */
#ifndef FERROVANE_ENV_WRITES_H
#define FERROVANE_ENV_WRITES_H

#ifdef __cplusplus
extern "C" {
#endif

void embed_setenv(const char *name, const char *value);
void embed_unsetenv(const char *name);

#ifdef __cplusplus
}
#endif

#endif
