<?php

namespace Ferro\Mobile\Native;

/**
 * The callback ids of one screen. An id is handed out the first time a
 * (node id, event name) pair is seen and kept for the screen's life, so a
 * republished tree carries the same ids and an event queued against the
 * previous tree still finds its closure (the newest one bound).
 */
final class Callbacks
{
    /** @var array<string, int> */
    private array $ids = [];
    /** @var array<int, \Closure> */
    private array $closures = [];
    private int $next = 1;

    public function bind(int $nodeId, string $event, \Closure $closure): int
    {
        $key = $nodeId.':'.$event;
        $id = $this->ids[$key] ??= $this->next++;
        $this->closures[$id] = $closure;

        return $id;
    }

    public function idFor(int $nodeId, string $event): ?int
    {
        return $this->ids[$nodeId.':'.$event] ?? null;
    }

    public function get(int $callbackId): ?\Closure
    {
        return $this->closures[$callbackId] ?? null;
    }
}
