/*
 * Stand-ins for the app's entry points, so the program links before the app
 * side is built. They are weak: the app's own definitions replace them. They
 * only print what the app prints for each call (on standard output).
 */
#include <stdio.h>

#include "ferro_app_entry.h"

__attribute__((weak)) char *FerrovaneCall(const char *name, const char *json_params)
{
    (void)name;
    (void)json_params;
    return NULL;
}

__attribute__((weak)) int32_t FerrovaneCan(const char *name)
{
    (void)name;
    return 0;
}

__attribute__((weak)) void FerroElement_RegisterRegion(void *region)
{
    if (!region) {
        printf("FerroElement_RegisterRegion called with nil region\n");
    } else {
        printf("FerroElement_RegisterRegion: region at %p\n", region);
    }
    fflush(stdout);
}

__attribute__((weak)) void FerroElement_UnregisterRegion(void)
{
    printf("FerroElement_UnregisterRegion: region released\n");
    fflush(stdout);
}

__attribute__((weak)) void FerroElement_PostTreeUpdate(void) {}

__attribute__((weak)) void FerroUI_RegisterRegion(void *region)
{
    if (!region) {
        printf("FerroUI_RegisterRegion called with nil region\n");
    } else {
        printf("FerroUI_RegisterRegion: region at %p\n", region);
    }
    fflush(stdout);
}

__attribute__((weak)) void FerroUI_UnregisterRegion(void)
{
    printf("FerroUI_UnregisterRegion: region released\n");
    fflush(stdout);
}
