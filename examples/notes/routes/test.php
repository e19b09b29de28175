<?php

// Routes that only the host's own tests use; loaded when the environment
// sets FERROVANE_TEST_ROUTES=1.

use Illuminate\Http\Request;
use Illuminate\Support\Facades\DB;
use Illuminate\Support\Facades\Route;

Route::prefix('_test')->group(function () {
    // Debian's packaged framework needs the intl extension's Normalizer.
    Route::get('/normalize', function () {
        return response()->json([
            'nfc' => \Normalizer::normalize("e\u{0301}", \Normalizer::FORM_C),
            'slug' => \Illuminate\Support\Str::slug('Crème Brûlée'),
        ]);
    });

    // What PHP received, as the host handed it over.
    Route::any('/request', function (Request $request) {
        $server = [];
        foreach ($_SERVER as $key => $value) {
            if (is_string($value) && (strncmp($key, 'HTTP_', 5) === 0 || in_array($key, [
                'REQUEST_METHOD', 'REQUEST_URI', 'QUERY_STRING', 'CONTENT_TYPE', 'CONTENT_LENGTH', 'PHP_SELF',
                'SCRIPT_FILENAME', 'APP_RUNNING_IN_CONSOLE', 'SERVER_NAME', 'SERVER_PORT',
            ], true))) {
                $server[$key] = $value;
            }
        }
        ksort($server);

        return response()->json([
            'server' => $server,
            'get' => $_GET,
            'post' => $_POST,
            'cookie' => $_COOKIE,
            'request' => $_REQUEST,
            'input' => file_get_contents('php://input'),
        ]);
    });

    // A value held in a static survives between requests of a kept-booted app.
    Route::get('/static', function () {
        static $count = 0;

        return response()->json(['count' => ++$count]);
    });

    // A real fatal error: the engine bails out mid-request.
    Route::get('/fatal', function () {
        eval('namespace Illuminate\\Support; class Str {}');

        return 'unreachable';
    });

    // Output already printed when the response turns out to fail.
    Route::get('/partial', function () {
        return response()->stream(function () {
            echo 'half of a body';
            throw new RuntimeException('failed while streaming');
        });
    });

    // A header value that tries to start a header of its own.
    Route::get('/split', function () {
        return response('ok')->header('X-Split', "a\r\nInjected: yes");
    });

    Route::get('/pings', function () {
        return response()->json(['count' => DB::table('pings')->count()]);
    });
});
