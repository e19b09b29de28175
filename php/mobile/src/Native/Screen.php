<?php

namespace Ferro\Mobile\Native;

/**
 * A native screen and the event loop its route runs inside the request.
 *
 *   return Screen::serve(fn (Screen $s) => Node::make('column', 1)->children(...));
 *
 * The loop publishes the tree, waits for events, takes every event already
 * queued, runs their callbacks, then publishes once more. A changed
 * force-full-frame epoch republishes the complete tree even when nothing
 * changed. The loop ends on the hot-reload event, when the element region
 * goes away (shutdown), or when a callback calls redirect(): the route then
 * answers with a redirect and the web view takes over.
 */
final class Screen
{
    public const EVENT_PRESS = 0;
    public const EVENT_LONG_PRESS = 1;
    public const EVENT_HOT_RELOAD = 15;

    public const EXIT_REDIRECT = 'redirect';
    public const EXIT_HOT_RELOAD = 'hot_reload';
    public const EXIT_SHUTDOWN = 'shutdown';

    private Callbacks $callbacks;
    private ?string $redirect = null;
    private ?array $lastTree = null;
    private ?int $lastEpoch = null;
    private int $publishes = 0;
    /** @var \Closure[] */
    private array $listeners = [];
    /** @var \Closure(Screen): Node */
    private \Closure $build;

    /**
     * 'build' returns the screen's root node; it runs again after each batch
     * of events. 'waitMs' bounds each wait so that an epoch change or a
     * vanished region is seen without an event.
     */
    public function __construct(\Closure $build, private int $waitMs = 250)
    {
        $this->build = $build;
        $this->callbacks = new Callbacks();
    }

    /** Runs the loop and answers the request: a redirect, or an empty 204. */
    public static function serve(\Closure $build, ?\Closure $listener = null): \Symfony\Component\HttpFoundation\Response
    {
        $screen = new self($build);
        if ($listener) {
            $screen->listen($listener);
        }
        $screen->run();

        return $screen->response();
    }

    /** 'listener' sees every event taken, before its callback runs. */
    public function listen(\Closure $listener): self
    {
        $this->listeners[] = $listener;

        return $this;
    }

    /** Leaves the loop after the current callback and hands over to the web view at 'url'. */
    public function redirect(string $url): void
    {
        $this->redirect = $url;
    }

    public function redirectTarget(): ?string
    {
        return $this->redirect;
    }

    public function callbacks(): Callbacks
    {
        return $this->callbacks;
    }

    /** How many times the loop called the publish function. */
    public function publishes(): int
    {
        return $this->publishes;
    }

    /** Runs until redirect, hot reload or shutdown; returns which (EXIT_*). */
    public function run(): string
    {
        if (!ferrovane_element_init()) {
            throw new \RuntimeException('the element region could not be initialised');
        }
        $this->publish();
        while (true) {
            if ($this->redirect !== null) {
                return self::EXIT_REDIRECT;
            }
            $event = @ferrovane_element_wait_event($this->waitMs);
            if ($event === null) {
                if (!self::regionAlive()) {
                    return self::EXIT_SHUTDOWN;
                }
                $this->publish();  // only sends when the epoch moved

                continue;
            }
            $batch = [$event];
            while (($more = @ferrovane_element_wait_event(0)) !== null) {
                $batch[] = $more;
            }
            foreach ($batch as $e) {
                if (($e['type'] ?? -1) === self::EVENT_HOT_RELOAD) {
                    return self::EXIT_HOT_RELOAD;
                }
                $this->dispatch($e);
                if ($this->redirect !== null) {
                    return self::EXIT_REDIRECT;
                }
            }
            $this->publish();
        }
    }

    /** The request's answer once run() returned. */
    public function response(): \Symfony\Component\HttpFoundation\Response
    {
        if ($this->redirect !== null) {
            return new \Symfony\Component\HttpFoundation\RedirectResponse($this->redirect);
        }

        return new \Symfony\Component\HttpFoundation\Response('', 204);
    }

    /** The tree as the extension receives it (callbacks bound). */
    public function tree(): array
    {
        $root = ($this->build)($this);
        if (!$root instanceof Node) {
            throw new \UnexpectedValueException('a native screen must build a '.Node::class);
        }

        return $root->toArray($this->callbacks);
    }

    private function publish(): void
    {
        $epoch = ferrovane_force_full_frame_epoch();
        $tree = $this->tree();
        if ($tree === $this->lastTree && $epoch === $this->lastEpoch) {
            return;
        }
        if (!ferrovane_element_publish($tree)) {
            throw new \RuntimeException('the element tree could not be published');
        }
        $this->publishes++;
        $this->lastTree = $tree;
        $this->lastEpoch = $epoch;
    }

    private function dispatch(array $event): void
    {
        foreach ($this->listeners as $listener) {
            $listener($event, $this);
        }
        $id = (int) ($event['callback_id'] ?? 0);
        $callback = $id ? $this->callbacks->get($id) : null;
        if ($callback) {
            $callback($event, $this);
        }
    }

    /** A live region always has non-zero runtime flags or a moved epoch; shutdown zeroes both. */
    private static function regionAlive(): bool
    {
        return ferrovane_runtime_flags() !== 0 || ferrovane_force_full_frame_epoch() !== 0
            || ferrovane_active_buf() !== 0;
    }
}
