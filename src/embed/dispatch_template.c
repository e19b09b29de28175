#include "dispatch_template.h"

#include <string.h>

#include <main/php.h>

#include "embed_layer.h"
#include "php_text.h"

/* The request function, compiled once per engine context. Its PHP is
 * dispatch_template.php, which the build embeds here (without its opening
 * tag) as a NUL-terminated array. */
static const char FUNCTION_NAME[] = "__ferro_dispatch";

static const char DEFINITION[] = {
#include "dispatch_template.php.inc"
};

const char *dispatch_template_definition(void) { return DEFINITION; }

int ensure_dispatch_function(void)
{
    if (zend_hash_str_exists(EG(function_table), FUNCTION_NAME, sizeof FUNCTION_NAME - 1)) {
        return 0;
    }
    embed_guarded_eval(DEFINITION, "dispatch_template");
    return zend_hash_str_exists(EG(function_table), FUNCTION_NAME, sizeof FUNCTION_NAME - 1) ? 0 : -1;
}

char *build_dispatch_template(const ferro_dispatch_request *req, dispatch_variant variant)
{
    php_text code;
    php_text_init(&code);
    php_text_append_str(&code, "__ferro_dispatch(");
    php_text_literal_str(&code, req->method);
    php_text_append_str(&code, ", ");
    php_text_literal_str(&code, req->uri);
    php_text_append_str(&code, ", ");
    php_text_literal_str(&code, req->script_filename);
    php_text_append_str(&code, ", [");
    if (variant == DISPATCH_PERSISTENT) {
        for (size_t i = 0; i < req->header_count; ++i) {
            char variable[256];
            const ferro_header *h = &req->headers[i];
            if (h->name && h->value && php_text_header_variable(h->name, variable, sizeof variable)) {
                php_text_literal_str(&code, variable);
                php_text_append_str(&code, " => ");
                php_text_literal_str(&code, h->value);
                php_text_append_str(&code, ", ");
            }
        }
    }
    php_text_append_str(&code, "], ");
    php_text_literal_str(&code, req->cookie);
    php_text_append_str(&code, ", ");
    php_text_literal_str(&code, req->content_type);
    php_text_append_str(&code, variant == DISPATCH_WEBVIEW ? ", true);" : ", false);");
    return php_text_take(&code);
}
