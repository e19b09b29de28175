#include "env_overrides.h"

#include <stdlib.h>
#include <string.h>

#include <main/php.h>
#include <main/php_variables.h>
#include <ext/standard/basic_functions.h>

#include "dispatch_template.h"
#include "embed_internal.h"

/* PHP's own putenv() changes the one process environment that every PHP
 * thread reads, and at the end of each context's request it restores values
 * another context may have replaced or freed (a crash seen under ASan).
 * putenv() and getenv() are therefore replaced with versions that keep what a
 * context sets to itself, over the real environment, which only the host
 * writes (under the engine's environment lock). */

typedef struct env_override {
    char *key;
    char *value; /* NULL: unset in this context */
} env_override;

static __thread env_override *t_env = NULL;
static __thread size_t t_env_count = 0;

static env_override *find_override(const char *key, size_t key_len)
{
    for (size_t i = 0; i < t_env_count; ++i) {
        if (strlen(t_env[i].key) == key_len && memcmp(t_env[i].key, key, key_len) == 0) {
            return &t_env[i];
        }
    }
    return NULL;
}

static void clear_env_overrides(void)
{
    for (size_t i = 0; i < t_env_count; ++i) {
        free(t_env[i].key);
        free(t_env[i].value);
    }
    free(t_env);
    t_env = NULL;
    t_env_count = 0;
}

static ZEND_FUNCTION(ferro_putenv)
{
    char *setting;
    size_t setting_len;
    ZEND_PARSE_PARAMETERS_START(1, 1)
    Z_PARAM_STRING(setting, setting_len)
    ZEND_PARSE_PARAMETERS_END();
    if (setting_len == 0 || setting[0] == '=') {
        zend_argument_value_error(1, "must have a valid syntax");
        RETURN_THROWS();
    }
    const char *eq = memchr(setting, '=', setting_len);
    size_t key_len = eq ? (size_t)(eq - setting) : setting_len;
    char *value = eq ? strndup(eq + 1, setting_len - key_len - 1) : NULL;
    if (eq && !value) {
        RETURN_FALSE;
    }
    env_override *slot = find_override(setting, key_len);
    if (!slot) {
        env_override *grown = realloc(t_env, (t_env_count + 1) * sizeof *grown);
        char *key = strndup(setting, key_len);
        if (!grown || !key) {
            if (grown) {
                t_env = grown;
            }
            free(key);
            free(value);
            RETURN_FALSE;
        }
        t_env = grown;
        slot = &t_env[t_env_count++];
        slot->key = key;
        slot->value = NULL;
    }
    free(slot->value);
    slot->value = value;
    dispatch_note_context_env_changed();
    RETURN_TRUE;
}

static ZEND_FUNCTION(ferro_getenv)
{
    char *name = NULL;
    size_t name_len = 0;
    bool local_only = 0;
    ZEND_PARSE_PARAMETERS_START(0, 2)
    Z_PARAM_OPTIONAL
    Z_PARAM_STRING_OR_NULL(name, name_len)
    Z_PARAM_BOOL(local_only)
    ZEND_PARSE_PARAMETERS_END();
    (void)local_only;
    if (!name) {
        array_init(return_value);
        php_load_environment_variables(return_value); /* takes the lock itself */
        for (size_t i = 0; i < t_env_count; ++i) {
            if (t_env[i].value) {
                add_assoc_string(return_value, t_env[i].key, t_env[i].value);
            } else {
                zend_hash_str_del(Z_ARRVAL_P(return_value), t_env[i].key, strlen(t_env[i].key));
            }
        }
        return;
    }
    env_override *slot = find_override(name, name_len);
    if (slot) {
        if (slot->value) {
            RETURN_STRING(slot->value);
        }
        RETURN_FALSE;
    }
    zend_string *value = php_getenv(name, name_len); /* takes the lock itself */
    if (value) {
        RETURN_STR(value);
    }
    RETURN_FALSE;
}

void embed_install_env_overrides(void)
{
    zend_function *f = zend_hash_str_find_ptr(CG(function_table), "putenv", sizeof "putenv" - 1);
    /* The function records are shared by every context's function table. */
    if (f && f->type == ZEND_INTERNAL_FUNCTION) {
        SET_IF_DIFFERENT(f->internal_function.handler, ZEND_FN(ferro_putenv));
    }
    f = zend_hash_str_find_ptr(CG(function_table), "getenv", sizeof "getenv" - 1);
    if (f && f->type == ZEND_INTERNAL_FUNCTION) {
        SET_IF_DIFFERENT(f->internal_function.handler, ZEND_FN(ferro_getenv));
    }
}

void embed_release_env_overrides(void) { clear_env_overrides(); }
