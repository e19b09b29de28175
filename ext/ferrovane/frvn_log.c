/* Log lines and the monotonic clock. */
#include "frvn_log.h"

#include <stdarg.h>
#include <stdio.h>

/* Formats each message into a stack buffer and sends it to standard error as one flushed write,
   and reads the monotonic clock for durations and wait deadlines. */
static void log_v(int line_feed, const char *fmt, va_list ap)
{
    char buf[1024];
    int n = vsnprintf(buf, sizeof buf - 1, fmt, ap);
    if (n < 0) return;
    /* vsnprintf returns the untruncated length, so a 3000-byte message counts as the 1022
       characters stored, leaving room for the line feed. */
    size_t len = (size_t)n < sizeof buf - 1 ? (size_t)n : sizeof buf - 2;
    if (line_feed) buf[len++] = '\n';
    fwrite(buf, 1, len, stderr);
    fflush(stderr);
}

void frvn_log(const char *fmt, ...)
{
    va_list ap;
    va_start(ap, fmt);
    log_v(1, fmt, ap);
    va_end(ap);
}

void frvn_log_nolf(const char *fmt, ...)
{
    va_list ap;
    va_start(ap, fmt);
    log_v(0, fmt, ap);
    va_end(ap);
}

uint64_t frvn_now_ns(void)
{
    struct timespec ts;
    clock_gettime(CLOCK_MONOTONIC, &ts);
    return (uint64_t)ts.tv_sec * 1000000000u + (uint64_t)ts.tv_nsec;
}

void frvn_deadline_after_ms(struct timespec *ts, int32_t ms)
{
    clock_gettime(CLOCK_MONOTONIC, ts);
    ts->tv_sec += ms / 1000;
    ts->tv_nsec += (long)(ms % 1000) * 1000000L;
    /* Keeps tv_nsec below one second: 900 ms plus 200 ms carries. */
    if (ts->tv_nsec >= 1000000000L) {
        ts->tv_sec += 1;
        ts->tv_nsec -= 1000000000L;
    }
}
