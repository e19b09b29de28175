/* Relaxed, acquire and release access to the words of the shared regions,
 * which the app's threads read while PHP's write them. */
#ifndef FRVN_ATOMIC_H
#define FRVN_ATOMIC_H

#define FRVN_LOAD(p) __atomic_load_n((p), __ATOMIC_RELAXED)
#define FRVN_STORE(p, v) __atomic_store_n((p), (v), __ATOMIC_RELAXED)
#define FRVN_LOAD_ACQ(p) __atomic_load_n((p), __ATOMIC_ACQUIRE)
#define FRVN_STORE_REL(p, v) __atomic_store_n((p), (v), __ATOMIC_RELEASE)
#define FRVN_ADD(p, v) __atomic_add_fetch((p), (v), __ATOMIC_RELAXED)

#endif
