#include "env_overrides.h"

#include <pthread.h>
#include <stdlib.h>
#include <string.h>

#include <main/php.h>
#include <main/php_variables.h>
#include <main/SAPI.h>
#include <sapi/embed/php_embed.h>
#include <ext/standard/basic_functions.h>

#include "dispatch_template.h"
#include "embed_internal.h"

/* PHP's own putenv() changes the one process environment that every PHP
 * thread reads, and at the end of each context's request it restores values
 * another context may have replaced or freed (a crash seen under ASan).
 * putenv() and getenv() are therefore replaced with versions that keep what a
 * context sets to itself, over the real environment.
 *
 * The host does not write the process environment either once threads run:
 * glibc's setenv() may move the array that getenv() on any thread (GLib,
 * GTK, the GL driver) is reading, which crashed at start. What the host
 * gives PHP goes into two tables seen only by the engine: the launch
 * environment, shared by every context, and a thread's own variables (a
 * classic run's request), which are its context overrides set in advance.
 * getenv(), $_ENV and $_SERVER read both over the real environment. */

typedef struct env_override {
    char *key;
    char *value; /* NULL: unset in this context */
} env_override;

static __thread env_override *t_env = NULL;
static __thread size_t t_env_count = 0;

/* The launch environment: written while no engine runs (before a boot or a
 * classic run), read by every context; the lock keeps a stray write safe. */
static pthread_rwlock_t g_launch_lock = PTHREAD_RWLOCK_INITIALIZER;
static env_override *g_launch = NULL;
static size_t g_launch_count = 0;
/* php.ini's path as the engine's start-up reads it (PHPRC's value). Old
 * copies are not freed: the SAPI may still hold one. */
static char *g_ini_path = NULL;

static env_override *find_in(env_override *table, size_t count, const char *key, size_t key_len)
{
    for (size_t i = 0; i < count; ++i) {
        if (strlen(table[i].key) == key_len && memcmp(table[i].key, key, key_len) == 0) {
            return &table[i];
        }
    }
    return NULL;
}

static env_override *find_override(const char *key, size_t key_len)
{
    return find_in(t_env, t_env_count, key, key_len);
}

/* Sets key (key_len bytes) to a copy of value (NULL: unset) in the table;
 * 0 when out of memory. */
static int set_in(env_override **table, size_t *count, const char *key, size_t key_len, const char *value,
                  size_t value_len)
{
    char *copy = NULL;
    if (value) {
        copy = strndup(value, value_len);
        if (!copy) {
            return 0;
        }
    }
    env_override *slot = find_in(*table, *count, key, key_len);
    if (!slot) {
        env_override *grown = realloc(*table, (*count + 1) * sizeof *grown);
        char *name = strndup(key, key_len);
        if (!grown || !name) {
            if (grown) {
                *table = grown;
            }
            free(name);
            free(copy);
            return 0;
        }
        *table = grown;
        slot = &grown[(*count)++];
        slot->key = name;
        slot->value = NULL;
    }
    free(slot->value);
    slot->value = copy;
    return 1;
}

/* The launch value of key as a PHP string, or NULL. */
static zend_string *launch_value(const char *key, size_t key_len)
{
    zend_string *found = NULL;
    pthread_rwlock_rdlock(&g_launch_lock);
    env_override *slot = find_in(g_launch, g_launch_count, key, key_len);
    if (slot && slot->value) {
        found = zend_string_init(slot->value, strlen(slot->value), 0);
    }
    pthread_rwlock_unlock(&g_launch_lock);
    return found;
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
    if (!set_in(&t_env, &t_env_count, setting, key_len, eq ? eq + 1 : NULL, eq ? setting_len - key_len - 1 : 0)) {
        RETURN_FALSE;
    }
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
        /* The real environment, the launch one and this context's (the
         * import below adds both). */
        php_load_environment_variables(return_value);
        return;
    }
    env_override *slot = find_override(name, name_len);
    if (slot) {
        if (slot->value) {
            RETURN_STRING(slot->value);
        }
        RETURN_FALSE;
    }
    zend_string *value = launch_value(name, name_len);
    if (!value) {
        value = php_getenv(name, name_len); /* takes the lock itself */
    }
    if (value) {
        RETURN_STR(value);
    }
    RETURN_FALSE;
}

/* $_ENV, $_SERVER and getenv() without a name: the real environment, then
 * the launch environment over it, then this context's own variables. */
static void (*g_import_real)(zval *array_ptr) = NULL;

static void ferro_import_environment_variables(zval *array_ptr)
{
    g_import_real(array_ptr);
    pthread_rwlock_rdlock(&g_launch_lock);
    for (size_t i = 0; i < g_launch_count; ++i) {
        if (g_launch[i].value) {
            add_assoc_string(array_ptr, g_launch[i].key, g_launch[i].value);
        }
    }
    pthread_rwlock_unlock(&g_launch_lock);
    for (size_t i = 0; i < t_env_count; ++i) {
        if (t_env[i].value) {
            add_assoc_string(array_ptr, t_env[i].key, t_env[i].value);
        } else {
            zend_hash_str_del(Z_ARRVAL_P(array_ptr), t_env[i].key, strlen(t_env[i].key));
        }
    }
}

static void install_import(void)
{
    g_import_real = php_import_environment_variables;
    php_import_environment_variables = ferro_import_environment_variables;
}

void embed_install_env_import(void)
{
    static pthread_once_t once = PTHREAD_ONCE_INIT;
    pthread_once(&once, install_import);
    pthread_rwlock_rdlock(&g_launch_lock);
    if (g_ini_path) {
        SET_IF_DIFFERENT(php_embed_module.php_ini_path_override, g_ini_path);
    }
    pthread_rwlock_unlock(&g_launch_lock);
}

void embed_set_launch_env(const char *name, const char *value)
{
    if (!name || !value) {
        return;
    }
    pthread_rwlock_wrlock(&g_launch_lock);
    set_in(&g_launch, &g_launch_count, name, strlen(name), value, strlen(value));
    if (strcmp(name, "PHPRC") == 0 && (!g_ini_path || strcmp(g_ini_path, value) != 0)) {
        char *copy = strdup(value);
        if (copy) {
            g_ini_path = copy;
        }
    }
    pthread_rwlock_unlock(&g_launch_lock);
    dispatch_note_env_changed();
}

char *embed_launch_env_get(const char *name)
{
    char *copy = NULL;
    pthread_rwlock_rdlock(&g_launch_lock);
    env_override *slot = name ? find_in(g_launch, g_launch_count, name, strlen(name)) : NULL;
    if (slot && slot->value) {
        copy = strdup(slot->value);
    }
    pthread_rwlock_unlock(&g_launch_lock);
    return copy;
}

void embed_clear_launch_env(void)
{
    pthread_rwlock_wrlock(&g_launch_lock);
    for (size_t i = 0; i < g_launch_count; ++i) {
        free(g_launch[i].key);
        free(g_launch[i].value);
    }
    free(g_launch);
    g_launch = NULL;
    g_launch_count = 0;
    pthread_rwlock_unlock(&g_launch_lock);
    dispatch_note_env_changed();
}

void embed_set_context_env(const char *name, const char *value)
{
    if (name) {
        set_in(&t_env, &t_env_count, name, strlen(name), value, value ? strlen(value) : 0);
    }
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
