/* The older UI region, filled from PHP (needs PHP's headers). */
#ifndef FRVN_UI_REGION_H
#define FRVN_UI_REGION_H

#include <main/php.h>

int fvui_init(void);
/* The mapping's address, 0 before fvui_init and after fvui_shutdown. */
uintptr_t fvui_region_address(void);
int fvui_render(HashTable *tree);
int fvui_patch(HashTable *patches);
/* 1 with 'out' filled, 0 on time-out, shutdown or a malformed event. */
int fvui_wait_event(int32_t timeout_ms, zval *out);
int fvui_reset(void);
void fvui_shutdown(void);

#endif
