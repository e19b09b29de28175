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
