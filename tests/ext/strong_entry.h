/* The program's use of the strong entry points' object (strong_entry.c). */
#ifndef FERRO_TEST_STRONG_ENTRY_H
#define FERRO_TEST_STRONG_ENTRY_H

#ifdef __cplusplus
extern "C" {
#endif

int strong_entry_linked(void);

#ifdef __cplusplus
}
#endif

#endif
