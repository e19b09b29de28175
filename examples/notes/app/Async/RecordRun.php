<?php

namespace App\Async;

use Ferro\Mobile\Async\AsyncJob;

/** A background job that takes a while and leaves a trace of when it ran. */
class RecordRun implements AsyncJob
{
    public function handle(array $payload)
    {
        $started = microtime(true);
        usleep((int) ($payload['sleep_ms'] ?? 0) * 1000);
        $trace = ['tag' => $payload['tag'] ?? '', 'started' => $started, 'ended' => microtime(true), 'pid' => getmypid()];
        file_put_contents(storage_path('app/async-'.($payload['tag'] ?? 'run').'.json'), json_encode($trace));

        return $trace;
    }
}
