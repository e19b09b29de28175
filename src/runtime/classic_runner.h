// The classic runners: one request through the app's front controller, or one
// artisan command, each in a whole engine start-up and shutdown of its own.
// What the run prints is collected by pipe_php_output, the process-wide output
// callback, from the run's own thread only: output of the persistent runtime,
// the worker and the pools never lands in a classic result.
//
// One classic run at a time (runs are serialised here), and none while
// another runtime has the engine started: such a run is refused with the exit
// status CLASSIC_ENGINE_BUSY and an empty output. The installed app is found
// through RuntimeContext::appPath().
#pragma once

#include <cstddef>
#include <string>
#include <vector>

#include "request_data.h"

// Appends a chunk to the collected output when it comes from the thread of
// the classic run in progress; every other chunk is ignored. A null chunk is
// ignored.
extern "C" void pipe_php_output(const char *chunk, size_t length);

namespace ferro {

struct ClassicRun {
    std::string output; // everything the script printed, in order, bytes as printed
    int exitStatus = 0; // PHP's exit status; negative when the engine did not run
};

class ClassicRunner {
public:
    // One request; the raw HTTP response text the front controller printed.
    // CGI variables and the HTTP_* variables of the request's headers are
    // the run's own (its engine context's overrides), never the process
    // environment's, and end with the run.
    static ClassicRun request(const RequestData &request);

    // "php" + args as argv on the app's artisan script. PHP_SELF and
    // APP_RUNNING_IN_CONSOLE are the run's own, so later web requests and
    // runtimes do not see console mode.
    static ClassicRun artisan(const std::vector<std::string> &args);

    // The text collected by the last classic run (or the one in progress).
    static std::string collectedOutput();
    static void clearCollectedOutput();
};

} // namespace ferro
