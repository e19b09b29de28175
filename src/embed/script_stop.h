/*
 * Ending the app while PHP runs: every script run of the engine's threads
 * (a request, an artisan command, a queue pass, a background task, a
 * web-view page load) is bracketed by embed_script_begin/end. Once the app
 * ends, no new run starts, and the running ones can be stopped: the engine's
 * VM interrupt raises a fatal error in the script at its next instruction,
 * and a signal to its thread cuts a blocking call (sleep, a wait on a
 * socket) short so that it gets there. The engine's own shutdown code (and
 * a context's end) runs outside any bracket and is never stopped.
 *
 * This header includes no PHP header.
 */
#ifndef FERROVANE_SCRIPT_STOP_H
#define FERROVANE_SCRIPT_STOP_H

/* What a refused run answers (as the body of a 503, or as an artisan
 * command's output). */
#define SCRIPTS_REFUSED_TEXT "The app is ending."

#ifdef __cplusplus
extern "C" {
#endif

/* PHP thread, with its engine context up: installs the stop hook (once per
 * engine start; call after every php_embed_init). */
void embed_install_script_stop(void);

/* PHP thread: a script run starts; 0, or -1 when the app is ending (the
 * caller runs nothing and answers that it is refused). */
int embed_script_begin(void);
/* PHP thread: the run started by a successful embed_script_begin is over. */
void embed_script_end(void);

/* Any thread: the app is ending; no script run starts from now on. */
void embed_refuse_scripts(void);
/* Any thread: running scripts are stopped (and no new one starts); call again
 * to cut a blocking call that began after the last call. Returns how many
 * runs were still going. */
int embed_stop_scripts(void);
/* 1 once embed_refuse_scripts or embed_stop_scripts was called. */
int embed_scripts_refused(void);

#ifdef __cplusplus
}
#endif

#endif
