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

/* The launch environment (php.ini's path as PHPRC, the storage and database
 * paths, APP_KEY, ...): what every context's getenv(), $_ENV and $_SERVER
 * see over the real environment, which is never written for it (other
 * threads read that one). Set while no engine runs; a name is set, never
 * removed, except by the clear (tests: a fresh launch). The getter returns a
 * malloc'd copy, or NULL. */
void embed_set_launch_env(const char *name, const char *value);
char *embed_launch_env_get(const char *name);
void embed_clear_launch_env(void);

/* A variable of the calling thread's next engine context alone (NULL: unset
 * there), as if that context's PHP code had called putenv(): a classic run
 * sets its request this way before the engine starts, and
 * embed_release_env_overrides() drops it with the run. */
void embed_set_context_env(const char *name, const char *value);

/* Makes the engine's import of the environment ($_ENV, $_SERVER) add the
 * two tables above, and points its php.ini search at PHPRC's launch value.
 * Before every engine start-up. */
void embed_install_env_import(void);

#ifdef __cplusplus
}
#endif

#endif
