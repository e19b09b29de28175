/*
 * The C layer that hosts the embedded PHP engine, one header for all of it:
 * capture of everything PHP prints (output_capture.h), the embed SAPI's
 * settings (embed_sapi.h), guarded execution (guarded_execution.h),
 * environment writes (env_writes.h) and per-context environment overrides
 * (env_overrides.h), the engine's request state (request_state.h),
 * engine contexts on secondary threads (engine_contexts.h) and the stop of
 * running scripts when the app ends (script_stop.h).
 *
 * Strings returned to callers are heap copies (malloc) that the caller frees,
 * except get_collected_output(), which is borrowed.
 *
 * This header includes no PHP header, so C++ code can use it directly.
 */
#ifndef FERROVANE_EMBED_LAYER_H
#define FERROVANE_EMBED_LAYER_H

#include "embed_sapi.h"
#include "engine_contexts.h"
#include "env_overrides.h"
#include "env_writes.h"
#include "guarded_execution.h"
#include "output_capture.h"
#include "request_state.h"
#include "script_stop.h"

#endif
