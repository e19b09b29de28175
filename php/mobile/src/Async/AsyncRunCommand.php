<?php

namespace Ferro\Mobile\Async;

use Illuminate\Console\Command;

/** Runs one stored background task; the host's async pool calls it. */
final class AsyncRunCommand extends Command
{
    protected $signature = 'ferro:async:run {--id= : the task id}';

    protected $description = 'Run one stored background task';

    public function handle(): int
    {
        $id = (string) $this->option('id');
        $outcome = AsyncTasks::run($id);
        $this->line(json_encode($outcome, JSON_PARTIAL_OUTPUT_ON_ERROR));

        return $outcome['status'] === 'ok' ? 0 : 1;
    }
}
