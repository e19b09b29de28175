<?php

// Console front of the one-shot mode: the host starts a fresh engine with
// argv = ["php", command, options...] and runs this file.

require_once __DIR__.'/../../src/Runtime.php';

use Ferro\Mobile\Runtime;
use Symfony\Component\Console\Input\ArgvInput;
use Symfony\Component\Console\Output\StreamOutput;

try {
    $app = Runtime::createApplication();
    $kernel = $app->make(Illuminate\Contracts\Console\Kernel::class);

    // php://output goes through the engine's output layer, which the host
    // captures; php://stdout would bypass it under the embed SAPI.
    $output = new StreamOutput(fopen('php://output', 'w'));
    $input = new ArgvInput($_SERVER['argv'] ?? []);
    $status = $kernel->handle($input, $output);
    $kernel->terminate($input, $status);
} catch (Throwable $e) {
    echo 'ERROR: ', get_class($e), ': ', $e->getMessage(), "\n";
    $status = 1;
}

// Under the embed SAPI too: the host reads it as the engine's exit status
// and tells a failed command (migrations that threw) by it.
exit($status);
