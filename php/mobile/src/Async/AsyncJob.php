<?php

namespace Ferro\Mobile\Async;

/**
 * Work that runs in one of the host's background PHP contexts. The payload is
 * what was stored with the task; the return value is kept as its result.
 */
interface AsyncJob
{
    /** @return mixed JSON-encodable */
    public function handle(array $payload);
}
