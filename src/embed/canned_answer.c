/*
 * Builds a complete plain-text HTTP answer in one heap block, by joining a fixed status head and
 * an optional reason.
 */
#include "canned_answer.h"

#include <stdlib.h>
#include <string.h>

static const char HEAD[] = "HTTP/1.1 500 Internal Server Error\r\nContent-Type: text/plain\r\n\r\n";
static const char HEAD_503[] = "HTTP/1.1 503 Service Unavailable\r\nContent-Type: text/plain\r\n\r\n";

static char *canned(const char *status_head, const char *reason, size_t *length)
{
    const size_t head = strlen(status_head);
    /* A NULL reason gives an answer of the head alone; a 5-byte reason gives head + 5 as the
       length, with one more byte allocated for the NUL. */
    const size_t body = reason ? strlen(reason) : 0;
    char *answer = malloc(head + body + 1);
    if (answer) {
        memcpy(answer, status_head, head);
        if (body > 0) {
            memcpy(answer + head, reason, body);
        }
        answer[head + body] = '\0';
    }
    if (length) {
        *length = answer ? head + body : 0;
    }
    return answer;
}

char *canned_500(const char *reason, size_t *length) { return canned(HEAD, reason, length); }

char *canned_503(const char *reason, size_t *length) { return canned(HEAD_503, reason, length); }
