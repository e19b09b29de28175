/* The entry point every fuzz target defines: libFuzzer's, which the replay
 * driver (replay_driver.cpp) calls too. Returns 0; a fault aborts. */
#ifndef FERRO_FUZZ_TARGET_H
#define FERRO_FUZZ_TARGET_H

#include <stddef.h>
#include <stdint.h>

#ifdef __cplusplus
extern "C" {
#endif

int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size);

#ifdef __cplusplus
}
#endif

#endif
