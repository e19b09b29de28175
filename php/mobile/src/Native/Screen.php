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
 *
 * An exception in a callback or in a rebuild does not end the loop: it goes
 * to the app's exception handler (laravel.log), the last tree that built
 * stays, and a card over it shows the failure (class, message, file and line
 * for a DEBUG bundle, a short message otherwise) until its button is
 * pressed. Only a failure before the first tree ever showed ends the
 * request, so that the start screen's failure reaches the error page.
 */
final class Screen
{
    public const EVENT_PRESS = 0;
    public const EVENT_LONG_PRESS = 1;
    public const EVENT_SYSTEM_BACK = 8;
    public const EVENT_HOT_RELOAD = 15;
    public const EVENT_NAMED = 20;
    /** The named event a link to the app sends while a native screen shows; payload "uri" (and "url"). */
    public const DEEPLINK_EVENT = '__deeplink';

    /** Node records one published tree may hold (the region's flat buffer). */
    public const MAX_NODES = 3256;
    /** Bytes of properties one published tree may hold (the region's property buffer). */
    public const MAX_PROPERTY_BYTES = 524288;
    /** Bytes of properties one node may hold. */
    public const MAX_NODE_PROPERTY_BYTES = 65535;

    /** Node ids of the failure card; an app's own ids stay below them. */
    public const FAILURE_NODE_ID = 4294967000;

    private const ORIGIN = 'php://127.0.0.1';

    public const EXIT_REDIRECT = 'redirect';
    public const EXIT_HOT_RELOAD = 'hot_reload';
    public const EXIT_SHUTDOWN = 'shutdown';

    private Callbacks $callbacks;
    private ?string $redirect = null;
    private ?string $exit = null;
    /** The web page whose link opened this screen (php://127.0.0.1/...), if one did. */
    private ?string $fromPage = null;
    /** The root URI of the stack on show, as the host keeps it (its first "current_uri"). */
    private ?string $stackRoot = null;
    private ?array $lastTree = null;
    /** The last tree the app's build returned, without the failure card. */
    private ?array $lastGoodTree = null;
    private ?\Throwable $failure = null;
    private ?bool $showDetails = null;
    /** @var ?\Closure(string, Screen, array): mixed */
    private ?\Closure $deepLinkHandler = null;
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

    /**
     * How a link to the app is answered while this screen shows: 'handler'
     * gets the link's address ("/orders/12?tab=2"), the screen and the event,
     * and shows it (a stack sets its "current_uri" to it); returning false
     * hands the address to the web view. Without a handler every link goes to
     * the web view (a redirect).
     */
    public function onDeepLink(\Closure $handler): self
    {
        $this->deepLinkHandler = $handler;

        return $this;
    }

    /**
     * Whether the failure card shows the exception itself (class, message,
     * file and line). By default it does for a DEBUG bundle only.
     */
    public function showErrorDetails(bool $show): self
    {
        $this->showDetails = $show;

        return $this;
    }

    /** The failure the card shows now, if any. */
    public function failure(): ?\Throwable
    {
        return $this->failure;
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
        $this->exit = $this->loop();

        return $this->exit;
    }

    /**
     * The web page that linked to this screen, when a page of the app's web
     * view opened it: a system-back at the screen's root goes back there.
     */
    public function linkedFrom(): ?string
    {
        return $this->fromPage;
    }

    private function loop(): string
    {
        $this->fromPage = self::referringPage();
        if ($this->fromPage !== null && ferrovane_element_init()) {
            // Opened from a page, maybe once more: its first tree must show
            // even when it is the one this screen showed last time, and
            // events left for an earlier screen are not this one's.
            ferrovane_element_reset();
        }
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
        if ($this->exit === self::EXIT_HOT_RELOAD && $this->fromPage !== null && function_exists('request')) {
            // The web view's request stays the screen's: the host follows
            // this answer itself once the reload rebooted PHP, and the new
            // loop shows the screen again.
            return new \Symfony\Component\HttpFoundation\RedirectResponse(
                self::ORIGIN.request()->getRequestUri());
        }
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
        try {
            $tree = $this->tree();
        } catch (\Throwable $e) {
            if ($this->lastGoodTree === null) {
                // Nothing showed yet: the request fails, and the start's
                // error page names the exception.
                throw $e;
            }
            $this->fail($e);
            $tree = $this->lastGoodTree;
        }
        try {
            $this->send($this->failure ? $this->withFailureCard($tree) : $tree, $epoch);
            $this->lastGoodTree = $tree;
        } catch (TreeRefusedException $e) {
            if ($this->lastGoodTree === null) {
                throw $e;
            }
            $this->fail($e);
            $this->send($this->withFailureCard($this->lastGoodTree), $epoch);
        }
    }

    /** Publishes 'tree' unless it is what was sent last (and the epoch stayed); throws when it is refused. */
    private function send(array $tree, int $epoch): void
    {
        if ($tree === $this->lastTree && $epoch === $this->lastEpoch) {
            return;
        }
        $nodes = self::countNodes($tree);
        if ($nodes > self::MAX_NODES) {
            throw new TreeRefusedException(sprintf(
                'The native screen\'s element tree has %s nodes, over the limit of %s nodes one tree can hold. '
                .'Show long lists in a "virtual_list", which asks for the rows on screen only (its "on_window_change" '
                .'event), or page them.',
                number_format($nodes), number_format(self::MAX_NODES)
            ), $nodes);
        }
        if (!ferrovane_element_publish($tree)) {
            throw new TreeRefusedException(sprintf(
                'The native screen\'s element tree of %s nodes was refused: its properties do not fit the %s KiB '
                .'one tree can hold, or one node\'s the %s KiB a node can hold (long texts, long lists of options, '
                .'large JSON props). Show long lists in a "virtual_list", which asks for the rows on screen only, '
                .'or page them; cut long texts.',
                number_format($nodes), number_format(self::MAX_PROPERTY_BYTES / 1024),
                number_format(self::MAX_NODE_PROPERTY_BYTES / 1024)
            ), $nodes);
        }
        $this->publishes++;
        if (($tree['type'] ?? null) === 'ferro_root_stack') {
            $this->stackRoot ??= (string) ($tree['props']['current_uri'] ?? '');
        } else {
            $this->stackRoot = null;
        }
        $this->lastTree = $tree;
        $this->lastEpoch = $epoch;
    }

    private function dispatch(array $event): void
    {
        try {
            foreach ($this->listeners as $listener) {
                $listener($event, $this);
            }
            if (($event['type'] ?? -1) === self::EVENT_SYSTEM_BACK && $this->fromPage !== null && $this->atRoot()) {
                // Nothing below the root here: back to the page that linked.
                $this->redirect($this->fromPage);

                return;
            }
            if (($event['type'] ?? -1) === self::EVENT_NAMED && ($event['event'] ?? '') === self::DEEPLINK_EVENT) {
                $this->followDeepLink($event);

                return;
            }
            $id = (int) ($event['callback_id'] ?? 0);
            $callback = $id ? $this->callbacks->get($id) : null;
            if ($callback) {
                $callback($event, $this);
            }
        } catch (\Throwable $e) {
            $this->fail($e);
        }
    }

    private function followDeepLink(array $event): void
    {
        $uri = $event['payload']['uri'] ?? null;
        if (!is_string($uri) || $uri === '') {
            return;
        }
        if ($this->deepLinkHandler && ($this->deepLinkHandler)($uri, $this, $event) !== false) {
            return;
        }
        $this->redirect($uri);
    }

    /** Reports 'e' to the app's exception handler and shows it on the card. */
    private function fail(\Throwable $e): void
    {
        $this->failure = $e;
        try {
            if (function_exists('app') && app()->bound(\Illuminate\Contracts\Debug\ExceptionHandler::class)) {
                app(\Illuminate\Contracts\Debug\ExceptionHandler::class)->report($e);

                return;
            }
        } catch (\Throwable) {
            // The handler failed too: the error log below still gets it.
        }
        error_log('Native screen: '.get_class($e).': '.$e->getMessage().' at '.$e->getFile().':'.$e->getLine());
    }

    private function detailsShown(): bool
    {
        if ($this->showDetails !== null) {
            return $this->showDetails;
        }
        $version = getenv('FERROVANE_APP_VERSION');
        if ($version === false && function_exists('env')) {
            $version = env('FERROVANE_APP_VERSION');
        }

        return is_string($version) && strcasecmp($version, 'DEBUG') === 0;
    }

    /**
     * 'tree' with the failure card as its floating overlay (in place of its
     * own), so that whatever root it is keeps its navigation state beneath.
     */
    private function withFailureCard(array $tree): array
    {
        $e = $this->failure;
        $id = self::FAILURE_NODE_ID;
        $lines = [Node::make('text', $id + 2)->props([
            'text' => 'Something went wrong', 'font_size' => 18, 'font_weight' => Node::WEIGHT_BOLD, 'color' => '#FFFFFF',
        ])];
        if ($this->detailsShown()) {
            $lines[] = Node::make('text', $id + 3)->props(['text' => get_class($e), 'font_weight' => Node::WEIGHT_SEMIBOLD, 'color' => '#FFFFFF']);
            $lines[] = Node::make('text', $id + 4)->props(['text' => $e->getMessage(), 'color' => '#FFFFFF', 'max_lines' => 6]);
            $lines[] = Node::make('text', $id + 5)->props(['text' => $e->getFile().':'.$e->getLine(), 'font_size' => 12, 'color' => '#FECACA']);
        } else {
            $lines[] = Node::make('text', $id + 4)->props(['text' => 'The last action could not be completed.', 'color' => '#FFFFFF']);
        }
        $lines[] = Node::make('button', $id + 6)->props(['label' => 'Back'])
            ->onPress(function () {
                $this->failure = null;
            });
        $card = Node::make('floating_overlay', $id)->props(['alignment' => 'top', 'offset' => 8])->children(
            Node::make('column', $id + 1)
                ->layout(['width' => 360, 'padding' => 16, 'gap' => 8])
                ->style(['background_color' => '#B91C1C', 'border_radius' => 12, 'elevation' => 6])
                ->children(...$lines),
        );
        $tree['children'] = array_values(array_filter(
            $tree['children'] ?? [],
            fn ($child) => ($child['type'] ?? null) !== 'floating_overlay'
        ));
        $tree['children'][] = $card->toArray($this->callbacks);

        return $tree;
    }

    /** Whether the screen on show has nothing below it that a back would reach. */
    private function atRoot(): bool
    {
        $type = $this->lastGoodTree['type'] ?? null;
        if ($type === 'ferro_root_tabs') {
            // The selected tab's stack is at its root when the screen shown
            // is that tab's own url (the host pops to it); anything else is
            // a level above it, which the app's back answers.
            $uri = (string) ($this->lastGoodTree['props']['current_uri'] ?? '');
            foreach ($this->lastGoodTree['children'] ?? [] as $child) {
                if (($child['type'] ?? null) === 'bottom_nav_item' && $uri !== ''
                    && (string) ($child['props']['url'] ?? '') === $uri) {
                    return true;
                }
            }

            return false;
        }
        if ($type === 'ferro_root_stack') {
            return ($this->lastGoodTree['props']['current_uri'] ?? '') === $this->stackRoot;
        }

        return true;
    }

    /** The page of the app's web view whose link is this request, if any. */
    private static function referringPage(): ?string
    {
        if (!function_exists('request')) {
            return null;
        }
        $referer = (string) request()->headers->get('referer', '');
        if (!str_starts_with($referer, self::ORIGIN.'/')) {
            return null;
        }
        $page = substr($referer, strlen(self::ORIGIN));

        return $page === request()->getRequestUri() ? null : $page;
    }

    private static function countNodes(array $node): int
    {
        $n = 1;
        foreach ($node['children'] ?? [] as $child) {
            $n += is_array($child) ? self::countNodes($child) : 1;
        }

        return $n;
    }

    /** A live region always has non-zero runtime flags or a moved epoch; shutdown zeroes both. */
    private static function regionAlive(): bool
    {
        return ferrovane_runtime_flags() !== 0 || ferrovane_force_full_frame_epoch() !== 0
            || ferrovane_active_buf() !== 0;
    }
}
