/* The app's side of the call bridge as a library member of its own, as the
 * bridge core provides it: strong definitions that replace the extension's
 * weak defaults, next to a function of the same object that the program
 * uses (which is what makes the linker take this object). */
#include <stdlib.h>
#include <string.h>

#include "ferro_app_entry.h"
#include "strong_entry.h"

int strong_entry_linked(void) { return 1; }

char *FerrovaneCall(const char *name, const char *json_params)
{
    (void)json_params;
    return strcmp(name, "Link.Probe") == 0 ? strdup("strong") : NULL;
}

int32_t FerrovaneCan(const char *name) { return strcmp(name, "Link.Probe") == 0; }
