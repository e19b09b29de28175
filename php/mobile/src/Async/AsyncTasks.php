<?php

namespace Ferro\Mobile\Async;

/**
 * Task files of the background pool: the host only hands a task id to
 * "ferro:async:run --id=<id>"; the job class and payload wait here under that
 * id, and the outcome is written next to them.
 */
final class AsyncTasks
{
    /**
     * The file name a task id is kept under: the id itself when it is plain
     * (letters, digits and _ . : -), else "~" and its SHA-256, so that any id
     * (quotes, slashes, spaces) names one file inside the folder and no other.
     */
    public static function fileStem(string $id): string
    {
        return preg_match('/^[A-Za-z0-9_.:-]+$/', $id) ? $id : '~'.hash('sha256', $id);
    }

    public static function folder(): string
    {
        $storage = \Ferro\Mobile\Runtime::env('LARAVEL_STORAGE_PATH') ?? \Ferro\Mobile\Runtime::appPath().'/storage';

        return rtrim($storage, '/').'/framework/ferro_async';
    }

    /** Stores a task; returns its id. */
    public static function store(string $jobClass, array $payload = [], ?string $id = null): string
    {
        $id = $id ?? bin2hex(random_bytes(12));
        if (!is_subclass_of($jobClass, AsyncJob::class)) {
            throw new \InvalidArgumentException("$jobClass does not implement ".AsyncJob::class);
        }
        $folder = self::folder();
        if (!is_dir($folder)) {
            @mkdir($folder, 0777, true);
        }
        $file = $folder.'/'.self::fileStem($id).'.json';
        $temp = "$file.".bin2hex(random_bytes(4)).'.tmp';
        file_put_contents($temp, json_encode(['job' => $jobClass, 'payload' => $payload], JSON_THROW_ON_ERROR));
        rename($temp, $file);

        return $id;
    }

    /** The outcome of a finished task: ['status' => 'ok'|'error', ...], or null. */
    public static function result(string $id): ?array
    {
        $file = self::folder().'/'.self::fileStem($id).'.result.json';
        if (!is_file($file)) {
            return null;
        }
        $data = json_decode((string) file_get_contents($file), true);

        return is_array($data) ? $data : null;
    }

    /** Runs the stored task; returns its outcome, which is also kept. */
    public static function run(string $id): array
    {
        $folder = self::folder();
        $file = $folder.'/'.self::fileStem($id).'.json';
        $task = is_file($file) ? json_decode((string) file_get_contents($file), true) : null;
        if (!is_array($task) || !isset($task['job']) || !is_string($task['job'])) {
            $outcome = ['status' => 'error', 'error' => "no task $id"];
        } elseif (!is_subclass_of($task['job'], AsyncJob::class)) {
            $outcome = ['status' => 'error', 'error' => "{$task['job']} is not an async job"];
        } else {
            try {
                $job = \Ferro\Mobile\Runtime::app() !== null
                    ? \Ferro\Mobile\Runtime::app()->make($task['job'])
                    : new $task['job']();
                $outcome = ['status' => 'ok', 'result' => $job->handle((array) ($task['payload'] ?? []))];
            } catch (\Throwable $e) {
                $outcome = ['status' => 'error', 'error' => get_class($e).': '.$e->getMessage()];
            }
        }
        @unlink($file);
        if (is_dir($folder)) {
            file_put_contents($folder.'/'.self::fileStem($id).'.result.json', json_encode($outcome, JSON_PARTIAL_OUTPUT_ON_ERROR));
        }

        return $outcome;
    }
}
