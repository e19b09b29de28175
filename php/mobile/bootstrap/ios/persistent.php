<?php

// Run once by the host's long-lived PHP thread: boots the Laravel app and
// keeps it in memory for Ferro\Mobile\Runtime::dispatch(). Prints nothing on
// success; on failure prints the reason, which the host keeps as boot error.

require_once __DIR__.'/../../src/Runtime.php';

\Ferro\Mobile\Runtime::boot();
