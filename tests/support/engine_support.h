/* Starts and ends the PHP engine on the calling thread, for the tests and
 * benchmarks that run PHP directly on the embedding layer (library
 * ferro_test_engine). */
#ifndef FERRO_TEST_ENGINE_SUPPORT_H
#define FERRO_TEST_ENGINE_SUPPORT_H

#ifdef __cplusplus
extern "C" {
#endif

/* 0 once the engine runs with our header handler and environment
 * overrides in place; -1 when it could not start. */
int test_engine_start(void);
void test_engine_stop(void);

#ifdef __cplusplus
}
#endif

#endif
