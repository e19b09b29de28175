/*
 * Fills the calling thread's SAPI globals so that PHP sees an HTTP request. The initialize
 * functions only act on a POST, while embed_reset_request rewrites the state for each request of a
 * context that lives on. Both put the body in a memory stream and rewind it. The globals merely
 * point at the method and URI, so per-thread copies back them until the next reset or
 * embed_release_request_copies.
 */
#include "request_state.h"

#include <stdlib.h>
#include <string.h>

#include <main/php.h>
#include <main/SAPI.h>
#include <main/php_streams.h>

void initialize_php_with_request(const char *body, const char *method, const char *uri)
{
    /* strlen ends the body at its first NUL; binary bodies need the bytes variant. */
    initialize_php_with_request_bytes(body, body ? strlen(body) : 0, method, uri);
}

void initialize_php_with_request_bytes(const char *body, size_t length, const char *method, const char *uri)
{
    (void)uri;
    if (!method || strcmp(method, "POST") != 0) {
        return;
    }
    if (!body) {
        length = 0;
    }
    php_stream *stream = php_stream_memory_create(TEMP_STREAM_DEFAULT);
    if (!stream) {
        return;
    }
    if (length) {
        php_stream_write(stream, body, length);
    }
    /* Writing left the position at the end; reading has to start at byte 0. */
    php_stream_seek(stream, 0, SEEK_SET);
    if (SG(request_info).request_body) {
        php_stream_close(SG(request_info).request_body);
    }
    SG(request_info).request_body = stream;
    SG(request_info).request_method = "POST";
    SG(request_info).content_type = "application/x-www-form-urlencoded";
    SG(request_info).content_length = (zend_long)length;
}

static __thread char *t_request_method = NULL;
static __thread char *t_request_uri = NULL;

static void replace_copy(char **slot, const char *value)
{
    /* Copied before the free, so value may be the string the slot already holds. */
    char *copy = strdup(value ? value : "");
    free(*slot);
    *slot = copy;
}

void embed_reset_request(const char *method, const char *uri, const char *body, size_t body_length,
                         const char *content_type)
{
    SG(headers_sent) = 0;
    SG(post_read) = 0;
    SG(read_post_bytes) = 0;
    replace_copy(&t_request_method, method);
    replace_copy(&t_request_uri, uri);
    SG(request_info).request_method = t_request_method;
    SG(request_info).request_uri = t_request_uri;
    SG(request_info).proto_num = 1001;
    /* Clean frees the last response's headers; init alone would drop the list's pointers and leak
       them. */
    zend_llist_clean(&SG(sapi_headers).headers);
    zend_llist_init(&SG(sapi_headers).headers, sizeof(sapi_header_struct), (void (*)(void *))sapi_free_header, 0);
    SG(sapi_headers).http_response_code = 200;

    if (SG(request_info).request_body) {
        php_stream_close(SG(request_info).request_body);
        SG(request_info).request_body = NULL;
    }
    if (body && body_length > 0) {
        php_stream *stream = php_stream_memory_create(TEMP_STREAM_DEFAULT);
        if (stream) {
            php_stream_write(stream, body, body_length);
            php_stream_seek(stream, 0, SEEK_SET);
            SG(request_info).request_body = stream;
        }
        SG(request_info).content_length = (zend_long)body_length;
        /* A case-sensitive substring test: "application/vnd.api+json" becomes "application/json",
           and NULL counts as urlencoded. */
        SG(request_info).content_type = (content_type && strstr(content_type, "json"))
                                            ? "application/json"
                                            : "application/x-www-form-urlencoded";
    } else {
        SG(request_info).content_length = 0;
    }
}

void embed_release_request_copies(void)
{
    /* SG(request_info) keeps its pointers to these strings, so nothing may read them afterwards. */
    free(t_request_method);
    free(t_request_uri);
    t_request_method = NULL;
    t_request_uri = NULL;
}
