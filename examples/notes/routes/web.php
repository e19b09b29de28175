<?php

use App\Http\Controllers\NativeController;
use App\Http\Controllers\NoteController;
use Illuminate\Auth\GenericUser;
use Illuminate\Support\Facades\Auth;
use Illuminate\Support\Facades\Cookie;
use Ferro\Mobile\Native\Node;
use Ferro\Mobile\Native\Screen;
use Illuminate\Support\Facades\Route;

Route::get('/', [NoteController::class, 'index']);
// The notes page under its own name too, so that a link into the app
// (ferro://notes) opens it.
Route::get('/notes', [NoteController::class, 'index']);
Route::post('/notes', [NoteController::class, 'store']);
Route::get('/notes.json', [NoteController::class, 'json']);
Route::post('/upload', [NoteController::class, 'upload']);
Route::post('/jobs/ping', [NoteController::class, 'ping']);

// The native start screen (the bundle lists it among its native routes).
// Its request stays open while the screen shows: reach it as the app's
// start path, not by a link from a web page.
Route::get('/native', [NativeController::class, 'start']);
// A native navigation stack with its bars, search field, drawer and
// floating overlay (as the start path too: its request stays open).
Route::get('/native/navigation', [\App\Http\Controllers\NavigationController::class, 'show']);
// Every selection and range control on one native screen.
Route::get('/native/controls', [\App\Http\Controllers\ControlsController::class, 'show']);

Route::redirect('/go-home', '/');
Route::get('/external', function () {
    return redirect()->away('https://example.org/');
});

// Per-visitor state that must never reach another visitor: a queued cookie
// and an in-memory signed-in user.
Route::get('/theme/{name}', function (string $name) {
    Cookie::queue('theme', $name, 60);

    return response()->json(['theme' => $name]);
})->where('name', '[a-z]+');

Route::get('/as/{id}', function (int $id) {
    Auth::setUser(new GenericUser(['id' => $id, 'name' => "user$id"]));

    return response()->json(['user' => Auth::id()]);
})->whereNumber('id');

Route::get('/whoami', function () {
    return response()->json(['user' => Auth::id()]);
});

// An error page of the app's own making.
Route::get('/forbidden', function () {
    abort(403);
});

// ---- The native gallery ----
// Every element the native screens draw, one section each. The bundle
// lists it among its native routes; a bundle packed with
// --native-start /native/gallery starts on it.
Route::get('/native/gallery', function () {
    $state = ['shares' => 0, 'messages' => 6, 'refreshes' => 0];
    $box = fn (int $id, array $layout, string $color) => Node::make('column', $id)->layout($layout)
        ->style(['bg_color' => $color, 'border_radius' => 8]);
    $caption = fn (int $id, string $text) => Node::make('text', $id)->props(['text' => $text, 'font_size' => 13, 'color' => '#6B7280']);

    return Screen::serve(function () use (&$state, $box, $caption) {
        // Scrolling containers and the pressable's menu.
        $menu = Node::make('pressable', 300)->layout(['width' => 'fill', 'height' => 44, 'padding' => 12])
            ->style(['bg_color' => '#E5E7EB', 'border_radius' => 10])->props(['has_menu' => true])->children(
                Node::make('text', 301)->props(['text' => "Actions (shared {$state['shares']} times)"]),
                Node::make('top_bar_action', 302)->props(['label' => 'Share', 'icon' => 'share'])
                    ->onPress(function () use (&$state) { $state['shares']++; }),
                Node::make('top_bar_action', 303)->props(['divider' => true]),
                Node::make('top_bar_action', 304)->props(['label' => 'Delete', 'destructive' => true]),
            );
        $chat = Node::make('scroll_view', 310)->layout(['width' => 'fill', 'height' => 140, 'gap' => 6])
            ->props(['scroll_anchor' => 'bottom'])
            ->children(...array_map(fn ($k) => Node::make('text', 3100 + $k)->props(['text' => "Message $k"]), range(1, $state['messages'])));
        $send = Node::make('pressable', 311)->layout(['width' => 140, 'height' => 36, 'padding' => 8])
            ->style(['bg_color' => '#10B981', 'border_radius' => 18])
            ->onPress(function () use (&$state) { $state['messages']++; })
            ->children(Node::make('text', 312)->props(['text' => 'Send a message', 'color' => '#FFFFFF']));
        $grid = Node::make('lazy_grid', 320)->layout(['width' => 'fill', 'height' => 100])->props(['columns' => 3, 'gap' => 8])
            ->children(...array_map(fn ($k) => $box(3200 + $k, ['width' => 'fill', 'height' => 44], '#4338CA'), range(1, 6)));
        $carousel = Node::make('carousel', 330)->layout(['width' => 'fill', 'height' => 90])
            ->props(['item_width' => 140, 'item_spacing' => 12, 'a11y_label' => 'Cards'])
            ->children(...array_map(fn ($k) => $box(3300 + $k, ['height' => 80], '#F97316'), range(1, 5)));
        $refreshable = Node::make('refreshable', 340)->layout(['width' => 'fill', 'height' => 90])
            ->on('refresh', function () use (&$state) { $state['refreshes']++; })
            ->children(Node::make('text', 341)->props(['text' => "Pull, or press F5 inside: refreshed {$state['refreshes']} times"]));

        return Node::make('scroll_view', 1)->layout(['width' => 'fill', 'height' => 'fill'])->children(
            Node::make('column', 2)->layout(['width' => 'fill', 'padding' => 16, 'gap' => 12])->style(['bg_color' => '#F4F5F7'])->children(
                $caption(3001, 'Pressable with a menu'), $menu,
                $caption(3002, 'Chat: a bottom-anchored scroll view'), $chat, $send,
                $caption(3003, 'Grid of 3 columns'), $grid,
                $caption(3004, 'Carousel'), $carousel,
                $caption(3005, 'Refreshable'), $refreshable,
            ),
        );
    });
});
// ---- end of the native gallery ----

// ---- The native tabs ----
// A tab shell of three tabs with their own stacks, a search tab, and an
// in-tree top bar, bottom navigation and modal (App\Native\TabsShell). A
// bundle packed with --native-start /native/tabs starts on it.
Route::get('/native/tabs', fn () => \App\Native\TabsShell::serve());
// ---- end of the native tabs ----

// ---- The native inbox ----
// A mail-like screen of lists: sections of messages with swipe actions
// (read, archive, flag; a full swipe deletes), more messages as the end
// comes near, pull to refresh (or F5), list items of every kind, a virtual
// list of 10,000 rows and a bottom sheet. The bundle lists it among its
// native routes; --native-start /native/inbox starts on it.
Route::get('/native/inbox', function () {
    $senders = ['Ada', 'Brian', 'Chloe', 'Dmitri', 'Elena', 'Farid', 'Grace', 'Hiro', 'Ines', 'Jonas'];
    $messages = [];
    for ($i = 1; $i <= 12; $i++) {
        $messages[$i] = ['from' => $senders[($i - 1) % 10], 'read' => $i > 3, 'flagged' => false];
    }
    $state = ['refreshes' => 0, 'archived' => 0, 'sheet' => false, 'window' => [0, 59], 'done' => [1 => true]];
    $png = 'data:image/png;base64,iVBORw0KGgoAAAANSUhEUgAAACgAAAAUCAIAAABwJOjsAAAAJ0lEQVR42mP4z8BANqJA63+GUYtHLR61eNTiUYtHLR61eNTikWMxAGDtHQ7V1k7XAAAAAElFTkSuQmCC';

    return Screen::serve(function (Screen $s) use (&$messages, &$state, $png) {
        $action = fn (int $cb, string $label, string $icon, string $tint, string $role = '') => ['cb' => $cb, 'label' => $label, 'icon' => $icon, 'tint' => $tint, 'role' => $role];
        $message = function (int $id) use (&$messages, &$state, $s, $action) {
            $m = $messages[$id];
            $node = 1000 + $id;
            $read = $s->callbacks()->bind($node, 'read', function () use (&$messages, $id) { $messages[$id]['read'] = !$messages[$id]['read']; });
            $archive = $s->callbacks()->bind($node, 'archive', function () use (&$messages, &$state, $id) { unset($messages[$id]); $state['archived']++; });
            $flag = $s->callbacks()->bind($node, 'flag', function () use (&$messages, $id) { $messages[$id]['flagged'] = !$messages[$id]['flagged']; });
            $badges = $m['flagged'] ? [['icon' => 'flag', 'icon_variant' => 'filled', 'color' => '#FF9500']] : [];

            return Node::make('list_item', $node)->props([
                'headline' => $m['from'], 'supporting' => "Message $id".($m['read'] ? '' : ' (unread)'),
                'overline' => $m['read'] ? '' : 'NEW',
                'leading_type' => 'monogram', 'leading_value' => $m['from'],
                'trailing_type' => 'text', 'trailing_value' => sprintf('%d:%02d', 8 + $id % 10, ($id * 7) % 60),
                'trailing_badges_json' => $badges ? json_encode($badges) : '',
                'leading_actions_json' => json_encode([$action($read, $m['read'] ? 'Unread' : 'Read', 'envelope.fill', '#1E88E5')]),
                'trailing_actions_json' => json_encode([$action($archive, 'Archive', 'archivebox', '#34C759'), $action($flag, 'Flag', 'flag', '#FF9500')]),
            ])->on('swipe_delete', function () use (&$messages, $id) { unset($messages[$id]); });
        };
        $unread = array_keys(array_filter($messages, fn ($m) => !$m['read']));
        $earlier = array_keys(array_filter($messages, fn ($m) => $m['read']));
        $mail = Node::make('list', 10)->layout(['width' => 'fill', 'flex_grow' => 1])->props(['separator' => true])
            ->on('refresh', function () use (&$state) { $state['refreshes']++; })
            ->on('end_reached', function () use (&$messages) {
                $senders = ['Kai', 'Lena', 'Mateo', 'Nora'];
                // Five older messages at a time, up to 40.
                $next = (max(array_keys($messages) ?: [0])) + 1;
                for ($i = $next; $i < $next + 5 && $i <= 40; $i++) {
                    $messages[$i] = ['from' => $senders[$i % 4], 'read' => true, 'flagged' => false];
                }
            })
            ->children(
                Node::make('list_section', 11)->props(['header' => 'Unread', 'footer' => count($unread).' unread'])
                    ->children(...array_map($message, $unread)),
                Node::make('list_item', 12)->props(['headline' => "Refreshed {$state['refreshes']} times, archived {$state['archived']}",
                    'leading_icon' => 'refresh', 'leading_icon_bg_color' => '#4338CA']),
                Node::make('list_section', 13)->props(['header' => 'Earlier'])->children(...array_map($message, $earlier)),
            );

        // A list item of every leading and trailing kind.
        $todo = fn (int $k) => Node::make('list_item', 2000 + $k)->props([
            'headline' => "Task $k", 'leading_type' => 'checkbox', 'leading_checked' => !empty($state['done'][$k]),
        ])->on('leading_change', function (array $e) use (&$state, $k) { $state['done'][$k] = (bool) ($e['value'] ?? false); });
        $kinds = Node::make('list', 20)->layout(['width' => 'fill', 'height' => 300])->props(['plain' => true])->children(
            $todo(1), $todo(2),
            Node::make('list_item', 2010)->props(['headline' => 'Starred', 'leading_icon' => 'star', 'trailing_type' => 'icon', 'trailing_value' => 'info']),
            Node::make('list_item', 2011)->props(['headline' => 'Avatar', 'leading_type' => 'avatar', 'leading_value' => $png,
                'trailing_type' => 'icon_button', 'trailing_value' => 'more_vert', 'has_trailing_menu' => true])->children(
                    Node::make('top_bar_action', 2012)->props(['label' => 'Share', 'icon' => 'share'])->onPress(function () {}),
                    Node::make('top_bar_action', 2013)->props(['divider' => true]),
                    Node::make('top_bar_action', 2014)->props(['label' => 'Delete', 'destructive' => true])->onPress(function () {}),
                ),
            Node::make('list_item', 2015)->props(['headline' => 'Picture', 'supporting' => 'a rounded image', 'leading_type' => 'image', 'leading_value' => $png,
                'trailing_type' => 'checkbox', 'trailing_checked' => !empty($state['done'][15])])
                ->on('trailing_change', function (array $e) use (&$state) { $state['done'][15] = (bool) ($e['value'] ?? false); }),
            Node::make('list_item', 2016)->props(['headline' => 'Choice', 'leading_type' => 'radio', 'leading_checked' => true, 'disabled' => true]),
        );

        // 10,000 rows, of which PHP publishes the window the list asks for.
        [$from, $to] = $state['window'];
        $rows = [];
        for ($i = $from; $i <= $to; $i++) {
            $rows[] = Node::make('list_item', 100000 + $i)->props(['headline' => "Row $i", 'leading_type' => 'monogram', 'leading_value' => (string) $i]);
        }
        $virtual = Node::make('virtual_list', 30)->layout(['width' => 'fill', 'height' => 'fill'])
            ->props(['count' => 10000, 'window_from' => $from, 'window_to' => $to, 'estimated_row_height' => 64])
            ->on('window_change', function (array $e) use (&$state) {
                $range = explode(',', (string) ($e['text'] ?? ''));
                if (count($range) === 2) {
                    $state['window'] = [(int) $range[0], (int) $range[1]];
                }
            })
            ->children(...$rows);
        $sheet = Node::make('bottom_sheet', 40)->props(['visible' => $state['sheet'], 'detents' => 'medium,large'])
            ->on('dismiss', function () use (&$state) { $state['sheet'] = false; })
            ->children(
                Node::make('text', 41)->props(['text' => '10,000 rows, made as they scroll into view', 'font_size' => 17]),
                $virtual,
            );
        $openSheet = Node::make('pressable', 42)->layout(['width' => 'fill', 'height' => 44, 'padding' => 12])
            ->style(['bg_color' => '#4338CA', 'border_radius' => 10])
            ->onPress(function () use (&$state) { $state['sheet'] = true; })
            ->children(Node::make('text', 43)->props(['text' => 'Show the long list', 'color' => '#FFFFFF']));

        return Node::make('column', 1)->layout(['width' => 'fill', 'height' => 'fill', 'padding' => 12, 'gap' => 8])
            ->style(['bg_color' => '#F2F2F7'])->children(
                Node::make('text', 2)->props(['text' => 'Inbox', 'font_size' => 28, 'font_weight' => Node::WEIGHT_BOLD]),
                $mail,
                $kinds,
                $openSheet,
                // ---- web view element ----
                // The app's notes page in a web view of the screen, served by
                // a PHP slot of its own; the line below names the page shown.
                Node::make('webview', 50)->layout(['width' => 'fill', 'height' => 100])
                    ->props(['php' => true, 'src' => '/notes'])
                    ->on('navigated', function (array $e) use (&$state) { $state['page'] = (string) ($e['text'] ?? ''); }),
                Node::make('text', 51)->props(['text' => 'Showing '.($state['page'] ?? 'nothing yet'), 'font_size' => 12]),
                // ---- end of web view element ----
                $sheet,
            );
    });
});
// ---- end of the native inbox ----
// ---- The native sign-in form ----
// Text inputs in each sync mode, a toggle, a checkbox and a button
// (app/Native/SignInForm.php).
Route::get('/native/sign-in', function () {
    $form = new \App\Native\SignInForm();

    return Screen::serve(fn () => $form->build());
});
// ---- end of the native sign-in form ----
