#include "canned_answer.h"

#include <stdlib.h>
#include <string.h>

static const char HEAD[] = "HTTP/1.1 500 Internal Server Error\r\nContent-Type: text/plain\r\n\r\n";

char *canned_500(const char *reason, size_t *length)
{
    const size_t head = sizeof HEAD - 1;
    const size_t body = reason ? strlen(reason) : 0;
    char *answer = malloc(head + body + 1);
    if (answer) {
        memcpy(answer, HEAD, head);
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
