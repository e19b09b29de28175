/*
 * Sets or removes one process environment variable, then reports the change through
 * dispatch_note_env_changed().
 */
#include "env_writes.h"

#include <stdlib.h>

#include <main/php.h>
#include <main/php_main.h>

#include "dispatch_template.h"

void embed_setenv(const char *name, const char *value)
{
    /* Read once, so lock and unlock stay paired even if the engine's state changes in between. */
    int locked = php_get_module_initialized();
    if (locked) {
        tsrm_env_lock();
    }
    setenv(name, value, 1);
    if (locked) {
        tsrm_env_unlock();
    }
    dispatch_note_env_changed();
}

void embed_unsetenv(const char *name)
{
    int locked = php_get_module_initialized();
    if (locked) {
        tsrm_env_lock();
    }
    unsetenv(name);
    if (locked) {
        tsrm_env_unlock();
    }
    dispatch_note_env_changed();
}
