/* The extension's leaf: log lines on standard error and the monotonic clock. */
#ifndef FRVN_LOG_H
#define FRVN_LOG_H

#include <stdint.h>
#include <time.h>

/* One write per line, so that lines of different threads do not interleave. */
void frvn_log(const char *fmt, ...) __attribute__((format(printf, 1, 2)));      /* with a line feed */
void frvn_log_nolf(const char *fmt, ...) __attribute__((format(printf, 1, 2))); /* without */

uint64_t frvn_now_ns(void); /* monotonic */
/* The monotonic time 'ms' milliseconds from now, for waits on conditions
 * that measure their deadlines on CLOCK_MONOTONIC. */
void frvn_deadline_after_ms(struct timespec *ts, int32_t ms);

#endif
