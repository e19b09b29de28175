/*
 * PHP's putenv() and getenv() kept per engine context: what PHP code sets
 * stays in the context that set it, over the real environment.
 *
 * This header includes no PHP header, so C++ code can use it directly.
 */
#ifndef FERROVANE_ENV_OVERRIDES_H
#define FERROVANE_ENV_OVERRIDES_H

#ifdef __cplusplus
extern "C" {
#endif

/* Replaces PHP's putenv() and getenv() in the calling thread's context with
 * versions that keep what PHP code sets to that context alone (over the real
 * environment); release drops them when the context ends. */
void embed_install_env_overrides(void);
void embed_release_env_overrides(void);

#ifdef __cplusplus
}
#endif

#endif
