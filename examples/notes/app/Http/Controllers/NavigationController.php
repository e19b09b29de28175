<?php

namespace App\Http\Controllers;

use Ferro\Mobile\Native\Node;
use Ferro\Mobile\Native\Screen;

/**
 * A native navigation stack: four levels ("/inbox" at the bottom, then a
 * message, its details and its history), each with a title and subtitle,
 * a button that opens the next level, a "+" action that does the same, a
 * menu, a search field, a bottom bar, a side drawer and a floating
 * overlay. PHP keeps the history; the host's back controls arrive as
 * system-back events, each of which drops one level.
 */
class NavigationController extends Controller
{
    public const EVENT_SYSTEM_BACK = 8;

    public const LEVELS = [
        '/inbox' => ['Inbox', '3 unread'],
        '/inbox/message' => ['Message', 'From Ada'],
        '/inbox/message/details' => ['Details', 'Sent today'],
        '/inbox/message/details/history' => ['History', 'Two edits'],
    ];

    public function show()
    {
        return $this->serve();
    }

    /**
     * The screen's loop; 'listener' sees every event first. A non-empty
     * 'visit' goes into the root's props, so each visit's first tree differs
     * from the last one published.
     */
    public function serve(?\Closure $listener = null, string $visit = '')
    {
        $uris = array_keys(self::LEVELS);
        $history = [$uris[0]];
        $query = '';
        $forward = function () use (&$history, $uris) {
            $next = $uris[count($history)] ?? null;
            if ($next !== null) {
                $history[] = $next;
            }
        };
        $events = function (array $event, Screen $screen) use (&$history, $listener) {
            if ($listener) {
                $listener($event, $screen);
            }
            if (($event['type'] ?? -1) === self::EVENT_SYSTEM_BACK && count($history) > 1) {
                array_pop($history);
            }
        };

        $screen = new Screen(function (Screen $s) use (&$history, &$query, $forward, $visit) {
            $root = $this->level($s, end($history), count($history), $query, $forward, function ($text) use (&$query) {
                $query = $text;
            });

            return $visit === '' ? $root : $root->props(['visit' => $visit]);
        });
        // A link to one of the levels goes back to it when it is open, else
        // opens it above the one on show (as the host's stack pushes a new
        // address); any other address goes to the web view.
        $screen->listen($events)->onDeepLink(function (string $uri) use (&$history) {
            if (!isset(self::LEVELS[$uri])) {
                return false;
            }
            $open = array_search($uri, $history, true);
            $history = $open === false ? [...$history, $uri] : array_slice($history, 0, $open + 1);

            return true;
        });
        $screen->run();

        return $screen->response();
    }

    private function level(Screen $s, string $uri, int $depth, string $query, \Closure $forward, \Closure $search): Node
    {
        [$title, $subtitle] = self::LEVELS[$uri];
        $last = $depth >= count(self::LEVELS);
        $searchId = $s->callbacks()->bind(1, 'search', fn (array $event) => $search($event['text'] ?? ''));
        $body = [
            Node::make('text', 310 + $depth)->props(['text' => "$title: level $depth", 'font_size' => 22, 'font_weight' => Node::WEIGHT_BOLD]),
            Node::make('text', 320 + $depth)->props(['text' => $query === '' ? 'No search' : "Results for \"$query\""]),
        ];
        if (!$last) {
            $body[] = Node::make('pressable', 400 + $depth)
                ->layout(['height' => 48, 'padding' => [12, 16, 12, 16]])
                ->style(['background_color' => '#4338CA', 'border_radius' => 10])
                ->onPress($forward)
                ->children(Node::make('text', 410 + $depth)->props(['text' => 'Open the next level', 'color' => '#FFFFFF']));
        }

        return Node::make('ferro_root_stack', 1)
            ->props([
                'current_uri' => $uri,
                'title' => $title,
                'subtitle' => $subtitle,
                'background_color' => '#1E3A8A',
                'text_color' => '#FFFFFF',
                'search_placeholder' => 'Search messages',
                'search_on_query' => $searchId,
                'search_debounce_ms' => 300,
            ])
            ->children(
                Node::make('top_bar_action', 20)->props(['icon' => 'plus'])->onPress($forward),
                Node::make('top_bar_action', 21)->props(['icon' => 'ellipsis'])->children(
                    Node::make('top_bar_action', 22)->props(['label' => 'Mark all read', 'icon' => 'check'])->onPress(fn () => null),
                    Node::make('top_bar_action', 23)->props(['divider' => true]),
                    Node::make('top_bar_action', 24)->props(['label' => 'Delete all', 'destructive' => true])->onPress(fn () => null),
                ),
                Node::make('column', 300 + $depth)
                    ->layout(['width' => 'fill', 'height' => 'fill', 'padding' => 20, 'gap' => 12])
                    ->style(['background_color' => '#F4F5F7'])
                    ->children(...$body),
                Node::make('bottom_bar', 40)->children(
                    Node::make('row', 41)->layout(['width' => 'fill', 'height' => 56, 'padding' => [0, 16, 0, 16]])
                        ->style(['background_color' => '#F59E0B'])
                        ->children(Node::make('text', 42)->layout(['margin' => [18, 0, 0, 0]])->props(['text' => "$depth of ".count(self::LEVELS)])),
                ),
                Node::make('ferro_drawer', 50)->props(['width' => 260])->children(
                    Node::make('text', 51)->layout(['padding' => 16])->props(['text' => 'Folders', 'font_size' => 20, 'font_weight' => Node::WEIGHT_BOLD]),
                    Node::make('text', 52)->layout(['padding' => 16])->props(['text' => 'Inbox']),
                    Node::make('text', 53)->layout(['padding' => 16])->props(['text' => 'Archive']),
                ),
                Node::make('floating_overlay', 60)->props(['alignment' => 'bottom', 'offset' => 72])->children(
                    Node::make('row', 61)->layout(['height' => 40, 'padding' => [0, 16, 0, 16]])
                        ->style(['background_color' => '#10B981', 'border_radius' => 20])
                        ->children(Node::make('text', 62)->layout(['margin' => [10, 0, 0, 0]])->props(['text' => 'Synced', 'color' => '#FFFFFF'])),
                ),
            );
    }
}
