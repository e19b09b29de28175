<?php

// Front controller of the one-shot mode: one whole engine cycle per request.
// The host sets up $_SERVER (and php://input) like a CGI server would and
// reads back the raw HTTP response this prints.

require_once __DIR__.'/../../src/Runtime.php';

use Ferro\Mobile\Runtime;

$level = ob_get_level();
try {
    $app = Runtime::createApplication();
    $kernel = $app->make(Illuminate\Contracts\Http\Kernel::class);

    // Stray output while handling (an echo in a route, a notice) would land
    // in front of the status line and break the response, so it is dropped.
    ob_start();
    $request = Illuminate\Http\Request::capture();
    $response = Runtime::prepareResponse($request, $kernel->handle($request));
    while (ob_get_level() > $level) {
        ob_end_clean();
    }

    Runtime::emitRaw($response);
    $kernel->terminate($request, $response);
} catch (Throwable $e) {
    while (ob_get_level() > $level) {
        ob_end_clean();
    }
    Runtime::emitError($e);
}
