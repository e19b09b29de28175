// PHP in the embedded engine for tests and benchmarks: the engine started on
// the calling thread (engine_support.c, library ferro_test_engine) and code
// run in it with its output collected.
#pragma once

#include <future>
#include <string>

#include "embed_layer.h"
#include "engine_support.h"

namespace ferro::test {

// Runs 'code' in the engine's request on this thread and returns what it
// printed; 'scriptName' is the name PHP's messages give the code.
inline std::string evalPhp(const std::string &code, const char *scriptName)
{
    clear_output_buffer();
    embed_guarded_eval(code.c_str(), scriptName);
    const char *out = get_collected_output();
    std::string text = out ? std::string(out, get_collected_output_length()) : std::string();
    clear_output_buffer();
    return text;
}

// 'code' in an engine context of a thread of its own, as a screen's code
// runs; the future holds the output.
inline std::future<std::string> evalPhpOnOwnThread(const std::string &code, const char *scriptName)
{
    return std::async(std::launch::async, [code, scriptName] {
        if (worker_embed_init() != 0) {
            return std::string("<no context>");
        }
        std::string out = evalPhp(code, scriptName);
        worker_embed_shutdown();
        return out;
    });
}

} // namespace ferro::test
