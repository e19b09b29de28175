/*
 * C entry points that the app exports for the extension. The extension calls
 * them; the app defines them (extern "C"). Weak defaults that only log live in
 * app_entry_defaults.c (a member of the ferro_ext library), so the program
 * links before the app side exists.
 *
 * Linking: a strong definition replaces the default in either order of the
 * libraries on the link line, provided the linker takes the object that holds
 * it: define the entry points in an object file of the program, in an OBJECT
 * library, or in a source file of a static library that also defines
 * something else the program uses (the registry, for the call bridge). A
 * library member that holds nothing but these functions is never taken,
 * because the default already satisfies the name. tests/ext links the same
 * test both ways (ext_link_app_first, ext_link_ext_first).
 *
 * No PHP header is included here.
 */
#ifndef FERRO_APP_ENTRY_H
#define FERRO_APP_ENTRY_H

#include <stdint.h>

#ifdef __cplusplus
extern "C" {
#endif

/* Runs the named bridge function with JSON parameters. Both arguments are lent
 * for the call. Returns NULL (no such function, no reply) or a reply allocated
 * with malloc that the caller releases with free. */
char *FerrovaneCall(const char *name, const char *json_params);
/* 1 when a function of that name is registered, else 0. */
int32_t FerrovaneCan(const char *name);

/* The element region (a FrvnElementRegion) was created; the app may read it
 * until FerroElement_UnregisterRegion returns. */
void FerroElement_RegisterRegion(void *region);
/* The region is about to be freed: when this returns the app holds no pointer
 * into the region or its buffers. */
void FerroElement_UnregisterRegion(void);
/* A frame was committed; runs on the publishing thread and returns when the
 * app has taken the frame. */
void FerroElement_PostTreeUpdate(void);

/* The older UI region was mapped / is about to be unmapped (log only). */
void FerroUI_RegisterRegion(void *region);
void FerroUI_UnregisterRegion(void);

#ifdef __cplusplus
}
#endif

#endif
