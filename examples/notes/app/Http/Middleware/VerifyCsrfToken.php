<?php

namespace App\Http\Middleware;

use Illuminate\Foundation\Http\Middleware\VerifyCsrfToken as Middleware;

class VerifyCsrfToken extends Middleware
{
    // Machine endpoints that answer JSON and are called without a page (and
    // so without a token); the note form stays protected.
    protected $except = [
        'upload',
        'jobs/ping',
    ];
}
