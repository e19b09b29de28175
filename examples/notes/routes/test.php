<?php

// Routes that only the host's own tests use; loaded when the environment
// sets FERROVANE_TEST_ROUTES=1.

use Ferro\Mobile\Native\Node;
use Ferro\Mobile\Native\Screen;
use Illuminate\Http\Request;
use Illuminate\Support\Facades\DB;
use Illuminate\Support\Facades\Route;

Route::prefix('_test')->group(function () {
    // Debian's packaged framework needs the intl extension's Normalizer.
    Route::get('/normalize', function () {
        return response()->json([
            'nfc' => \Normalizer::normalize("e\u{0301}", \Normalizer::FORM_C),
            'slug' => \Illuminate\Support\Str::slug('Crème Brûlée'),
        ]);
    });

    // What PHP received, as the host handed it over.
    Route::any('/request', function (Request $request) {
        $server = [];
        foreach ($_SERVER as $key => $value) {
            if (is_string($value) && (strncmp($key, 'HTTP_', 5) === 0 || in_array($key, [
                'REQUEST_METHOD', 'REQUEST_URI', 'QUERY_STRING', 'CONTENT_TYPE', 'CONTENT_LENGTH', 'PHP_SELF',
                'SCRIPT_FILENAME', 'APP_RUNNING_IN_CONSOLE', 'SERVER_NAME', 'SERVER_PORT',
            ], true))) {
                $server[$key] = $value;
            }
        }
        ksort($server);

        return response()->json([
            'server' => $server,
            'get' => $_GET,
            'post' => $_POST,
            'cookie' => $_COOKIE,
            'request' => $_REQUEST,
            'input' => file_get_contents('php://input'),
        ]);
    });

    // A value held in a static survives between requests of a kept-booted app.
    Route::get('/static', function () {
        static $count = 0;

        return response()->json(['count' => ++$count]);
    });

    // A real fatal error: the engine bails out mid-request.
    Route::get('/fatal', function () {
        eval('namespace Illuminate\\Support; class Str {}');

        return 'unreachable';
    });

    // Output already printed when the response turns out to fail.
    Route::get('/partial', function () {
        return response()->stream(function () {
            echo 'half of a body';
            throw new RuntimeException('failed while streaming');
        });
    });

    // A header value that tries to start a header of its own.
    Route::get('/split', function () {
        return response('ok')->header('X-Split', "a\r\nInjected: yes");
    });

    // Native screens for the end-to-end tests. Every event a screen takes is
    // appended as a JSON line to storage/logs/native-events.jsonl, where the
    // tests read back what PHP received.
    $record = function (array $entry) {
        file_put_contents(storage_path('logs/native-events.jsonl'), json_encode($entry)."\n", FILE_APPEND | LOCK_EX);
    };
    $listener = function (string $route) use ($record) {
        return fn (array $event) => $record(['route' => $route] + $event);
    };
    // A web page whose whole body is one link (id "go"), for the tests that
    // click from a page to a native screen.
    $linkPage = fn (string $title, string $color, string $href, string $label) => '<!doctype html><title>'.$title.'</title>'
        .'<style>html,body{margin:0;height:100%}a{display:block;height:100%;background:'.$color.'}</style>'
        .'<a id="go" href="'.$href.'">'.$label.'</a>';
    $box = fn (int $id, array $layout, string $color) => Node::make('column', $id)->layout($layout)
        ->style(['background_color' => $color]);

    // Layout and look: a column of fixed, percent and fill children, a row
    // with a grower, a row for each justify value, an absolute badge,
    // radius, border, gradient and elevation. Each press of node 30 moves a
    // step: 1 recolours leaf 122, 2 changes its type.
    Route::get('/native/layout', function () use ($listener, $box) {
        $step = 0;

        return Screen::serve(function () use (&$step, $box) {
            $justifyRows = [];
            foreach (range(0, 5) as $justify) {
                $id = 13 + $justify;
                $justifyRows[] = Node::make('row', $id)->layout(['height' => 20, 'justify_content' => $justify])
                    ->children(...array_map(fn ($k) => $box($id * 10 + $k, ['width' => 40, 'height' => 'fill'], '#404040'), [1, 2, 3]));
            }
            $grower = Node::make($step >= 2 ? 'rect' : 'column', 122)->layout(['flex_grow' => 1, 'height' => 'fill'])
                ->style(['background_color' => $step >= 1 ? '#00FFFF' : '#FFFF00']);

            $top = [
                $box(10, ['height' => 100], '#FF0000'),
                $box(11, ['height' => '10%'], '#00C000'),
                Node::make('row', 12)->layout(['height' => 60])->children(
                    $box(121, ['width' => 50, 'height' => 'fill'], '#0000FF'),
                    $grower,
                    $box(123, ['width' => 50, 'height' => 'fill'], '#FF00FF'),
                ),
            ];
            $fill = Node::make('column', 19)->layout(['height' => 'fill'])->children(
                Node::make('column', 191)->layout(['width' => 160, 'height' => 100, 'margin' => [20, 0, 0, 20]])
                    ->style(['background_color' => '#3366CC', 'border_radius' => 12, 'border_width' => 4,
                        'border_color' => '#000000']),
                Node::make('column', 192)->layout(['width' => 160, 'height' => 60, 'margin' => [20, 0, 0, 20]])
                    ->props(['gradient_stops' => '#FF0000,#0000FF', 'gradient_dx' => 1, 'gradient_dy' => 0]),
                Node::make('column', 193)->layout(['width' => 160, 'height' => 100, 'margin' => [20, 0, 0, 20]])
                    ->style(['background_color' => '#FFFFFF', 'elevation' => 8]),
                Node::make('column', 194)->layout(['position_type' => 1, 'position' => [10, 0, 0, 300],
                    'width' => 40, 'height' => 40])->style(['background_color' => '#FF8000', 'border_radius' => 20]),
                Node::make('pressable', 30)->layout(['position_type' => 1, 'position' => [300, 0, 0, 300],
                    'width' => 80, 'height' => 40])->style(['background_color' => '#808080'])
                    ->onPress(function () use (&$step) { $step++; }),
            );

            return Node::make('column', 1)->style(['background_color' => '#F0F0F0'])
                ->children(...$top, ...$justifyRows, ...[$fill]);
        }, $listener('layout'));
    });

    // The example's navigation stack, its events recorded: pushes by the
    // level buttons (401..403), one level dropped per system-back event.
    Route::get('/native/navigation', function () use ($listener) {
        static $visits = 0;

        return (new \App\Http\Controllers\NavigationController())->serve($listener('navigation'), (string) ++$visits);
    });

    // A press on node 2 counts; leaf 3 shows red before the first press and
    // green after.
    Route::get('/native/press', function () use ($listener, $box) {
        $count = 0;

        return Screen::serve(function () use (&$count, $box) {
            return Node::make('column', 1)->style(['background_color' => '#FFFFFF'])->children(
                Node::make('pressable', 2)->layout(['width' => 200, 'height' => 80, 'margin' => [40, 0, 0, 40]])
                    ->style(['background_color' => '#808080'])
                    ->onPress(function () use (&$count) { $count++; }),
                $box(3, ['width' => 200, 'height' => 80, 'margin' => [40, 0, 0, 40]], $count ? '#00AA00' : '#FF0000'),
            );
        }, $listener('press'));
    });

    // Hostile trees, published as raw arrays past the builder's checks. The
    // result of the publish is recorded; then each event publishes the
    // small tree 424242, until the hot-reload event ends the request.
    Route::get('/native/hostile/{case}', function (string $case) use ($record) {
        $chain = function (int $depth) {
            $node = ['type' => 'column', 'id' => $depth];
            for ($i = $depth - 1; $i >= 1; $i--) {
                $node = ['type' => 'column', 'id' => $i, 'children' => [$node]];
            }

            return $node;
        };
        $tree = match ($case) {
            'deep' => $chain(4000),
            'deep_fits' => $chain(3200),
            'many' => ['type' => 'column', 'id' => 1, 'children' => array_map(fn ($g) => [
                'type' => 'column', 'id' => 1000 + $g,
                'children' => array_map(fn ($k) => ['type' => 'column', 'id' => $g * 1000 + $k], range(1, 999)),
            ], range(1, 100))],
            'nan' => ['type' => 'column', 'id' => 1, 'style' => ['background_color' => '#FFFFFF'],
                'layout' => ['padding' => NAN, 'gap' => NAN], 'children' => [
                ['type' => 'column', 'id' => 2, 'layout' => ['width' => NAN, 'height' => INF, 'margin' => [NAN, INF, -INF, NAN],
                    'flex_grow' => NAN, 'flex_shrink' => INF, 'aspect_ratio' => NAN, 'min_width' => NAN, 'max_height' => NAN],
                    'style' => ['background_color' => '#00FF00', 'border_radius' => NAN, 'border_width' => INF,
                        'elevation' => NAN, 'opacity' => NAN],
                    'props' => ['gradient_stops' => '#FF0000,#0000FF', 'gradient_dx' => NAN, 'gradient_dy' => INF,
                        'radius_tl' => NAN, 'radius_br' => INF, 'glow_radius' => INF, 'glow_color' => '#FF0000', 'blur' => NAN]],
                ['type' => 'column', 'id' => 3, 'layout' => ['width' => 'nan%', 'height' => -INF, 'flex_basis' => NAN,
                    'position_type' => 1, 'position' => [NAN, INF, NAN, -INF]], 'style' => ['background_color' => '#0000FF']],
                ['type' => 'row', 'id' => 4, 'layout' => ['width' => 100, 'height' => 100, 'padding' => [INF, NAN, INF, NAN]],
                    'style' => ['elevation' => INF, 'border_radius' => -INF, 'background_color' => '#FF0000']],
            ]],
            'unknown' => ['type' => 'no_such_element', 'id' => 1, 'children' => array_merge([
                ['type' => '', 'id' => 2], ['type' => str_repeat('x', 300), 'id' => 3], ['type' => "nul\0byte", 'id' => 4],
                ['type' => 42, 'id' => 5], ['type' => ['not', 'a', 'name'], 'id' => 6],
            ], array_map(fn ($k) => ['type' => "made_up_type_$k", 'id' => 100 + $k], range(1, 300)))],
            'ids' => ['type' => 'column', 'id' => 1, 'children' => [
                ['type' => 'column'], ['type' => 'column', 'id' => 0], ['type' => 'column', 'id' => ''],
                ['type' => 'column', 'id' => 7], ['type' => 'column', 'id' => 7], ['type' => 'column', 'id' => 7],
                ['type' => 'column', 'id' => -1], ['type' => 'column', 'id' => 'abc'], ['type' => 'column', 'id' => 1],
            ]],
        };
        $published = ferrovane_element_init() && ferrovane_element_publish($tree);
        $record(['route' => 'hostile', 'case' => $case, 'published' => $published]);
        // Bounded, so that a test that never sends the hot-reload event
        // cannot keep the request alive for ever.
        for ($i = 0; $i < 1200; $i++) {
            $event = ferrovane_element_wait_event(100);
            if ($event === null) {
                continue;
            }
            if (($event['type'] ?? -1) === Screen::EVENT_HOT_RELOAD) {
                break;
            }
            // Named after the case, so that it differs from the last case's
            // (an identical frame is not sent again).
            ferrovane_element_publish(['type' => 'column', 'id' => 424242, 'props' => ['label' => $case]]);
        }

        return response('', 204);
    });

    // ---- Node animations and shared values ----
    // Node 2 slides 120 points right on a press and back on the next one,
    // animated over 300 ms; node 3 moves down by twice shared value 77,
    // which the host writes (a gesture area does on a device).
    Route::get('/native/animation', function () use ($listener) {
        $presses = 0;

        return Screen::serve(function () use (&$presses) {
            return Node::make('column', 1)->style(['background_color' => '#FFFFFF'])->children(
                Node::make('pressable', 2)->layout(['width' => 80, 'height' => 80, 'margin' => [40, 0, 0, 40]])
                    ->style(['background_color' => '#FF0000'])
                    ->props(['animate-duration' => 300, 'animate-easing' => 'ease-out',
                        'translate-x' => $presses % 2 ? 120 : 0])
                    ->onPress(function () use (&$presses) { $presses++; }),
                Node::make('column', 3)->layout(['width' => 80, 'height' => 80, 'margin' => [40, 0, 0, 40]])
                    ->style(['background_color' => '#0000FF'])
                    ->props(['translate-y_sv' => '__sv:77|mul:2']),
            );
        }, $listener('animation'));
    });
    // ---- end of node animations ----

    // ---- Touch ----
    // Node 2 reports finger down, finger up and the tap, and shrinks to half
    // while pressed; its background turns from red to green after the first
    // tap. Node 4 reports a long press. Dragging gesture area 5 writes
    // shared value 55, which moves node 6. Each callback records which
    // handler ran, with the ids of its event.
    Route::get('/native/touch', function () use ($listener, $record, $box) {
        $taps = 0;
        $ran = fn (string $handler) => fn (array $e) => $record(['route' => 'touch', 'handler' => $handler,
            'callback_id' => $e['callback_id'], 'node_id' => $e['node_id']]);

        return Screen::serve(function () use (&$taps, $ran, $box) {
            return Node::make('column', 1)->style(['background_color' => '#FFFFFF'])->children(
                Node::make('pressable', 2)->layout(['width' => 120, 'height' => 120, 'margin' => [20, 0, 0, 40]])
                    ->style(['background_color' => $taps ? '#00AA00' : '#FF0000'])
                    ->props(['press-scale' => 0.5])
                    ->on('press_down', $ran('press_down'))
                    ->on('press_up', $ran('press_up'))
                    ->onPress(function (array $e) use (&$taps, $ran) { $taps++; $ran('press')($e); }),
                Node::make('column', 4)->layout(['width' => 120, 'height' => 60, 'margin' => [20, 0, 0, 40]])
                    ->style(['background_color' => '#808080'])
                    ->on('long_press', $ran('long_press'))
                    ->onPress($ran('press')),
                Node::make('gesture_area', 5)->layout(['width' => 300, 'height' => 150, 'margin' => [20, 0, 0, 40]])
                    ->style(['background_color' => '#E0E0E0'])
                    ->props(['pan-y-id' => 55, 'pan-y-initial' => 0]),
                Node::make('column', 6)->layout(['width' => 60, 'height' => 60, 'margin' => [20, 0, 0, 40]])
                    ->style(['background_color' => '#0000FF'])
                    ->props(['translate-y_sv' => '__sv:55']),
            );
        }, $listener('touch'));
    });
    // ---- end of touch ----

    // ---- Theme and screen transition ----
    // Each press of node 2 calls "FerroUI.Theme.Set" with the next theme of
    // the list (the second is empty), then "FerroUI.Transition.Set", and
    // records both replies.
    Route::get('/native/theme', function () use ($record, $listener) {
        $themes = [
            ['light' => ['primary' => '#112233', 'surface' => '#FAFAFA'], 'dark' => ['primary' => '#445566'],
                'radius-md' => 12, 'font-family' => 'Brand', 'fonts' => ['Brand' => 'DejaVuSerif']],
            [],
        ];
        $presses = 0;

        return Screen::serve(function () use (&$presses, $themes, $record) {
            return Node::make('column', 1)->style(['background_color' => '#FFFFFF'])->children(
                Node::make('pressable', 2)->layout(['width' => 200, 'height' => 80, 'margin' => [40, 0, 0, 40]])
                    ->style(['background_color' => '#808080'])
                    ->onPress(function () use (&$presses, $themes, $record) {
                        $theme = $themes[$presses++ % count($themes)];
                        $record(['route' => 'theme',
                            'theme' => ferrovane_call('FerroUI.Theme.Set', json_encode((object) $theme)),
                            'transition' => ferrovane_call('FerroUI.Transition.Set', json_encode(['type' => 'slide_from_right']))]);
                    }),
                // Filled with the theme's primary colour, redrawn when it changes.
                Node::make('badge', 3)->layout(['margin' => [20, 0, 0, 40]])
                    ->props(['count' => 7, 'variant' => 'primary']),
            );
        }, $listener('theme'));
    });
    // ---- end of theme and screen transition ----

    // ---- Scrolling containers and the pressable's menu ----
    // A pressable whose menu's first entry counts (the count shows in text
    // 31), a bottom-anchored chat that pressable 6 appends a message to, a
    // 3-column grid, a carousel (labelled "Cards" until a message is
    // appended) and a refreshable whose refreshes show in text 91.
    Route::get('/native/containers', function () use ($listener, $box) {
        $shares = 0;
        $messages = 12;
        $refreshes = 0;

        return Screen::serve(function () use (&$shares, &$messages, &$refreshes, $box) {
            $chat = array_map(fn ($k) => $box(500 + $k, ['height' => 40], $k % 2 ? '#DDDDFF' : '#FFDDDD'), range(1, $messages));

            return Node::make('column', 1)->style(['background_color' => '#FFFFFF'])->children(
                Node::make('pressable', 3)->layout(['width' => 200, 'height' => 60])
                    ->style(['background_color' => '#808080'])->props(['has_menu' => true])->children(
                        Node::make('text', 31)->props(['text' => "Shared $shares"]),
                        Node::make('top_bar_action', 40)->props(['label' => 'Share', 'icon' => 'share'])
                            ->onPress(function () use (&$shares) { $shares++; }),
                        Node::make('top_bar_action', 41)->props(['divider' => true]),
                        Node::make('top_bar_action', 42)->props(['label' => 'Delete', 'destructive' => true]),
                    ),
                Node::make('pressable', 6)->layout(['width' => 120, 'height' => 40])
                    ->style(['background_color' => '#00AA00'])
                    ->onPress(function () use (&$messages) { $messages++; }),
                Node::make('scroll_view', 5)->layout(['width' => 'fill', 'height' => 150])
                    ->props(['scroll_anchor' => 'bottom'])->children(...$chat),
                Node::make('lazy_grid', 7)->layout(['width' => 'fill', 'height' => 120])
                    ->props(['columns' => 3, 'gap' => 8])
                    ->children(...array_map(fn ($k) => $box(70 + $k, ['width' => 'fill', 'height' => 40], '#3366CC'), range(0, 5))),
                Node::make('carousel', 8)->layout(['width' => 'fill', 'height' => 70])
                    ->props(['item_width' => 150, 'a11y_label' => $messages > 12 ? '' : 'Cards'])
                    ->children(...array_map(fn ($k) => $box(80 + $k, ['height' => 60], '#CC6633'), range(0, 3))),
                Node::make('refreshable', 9)->layout(['width' => 'fill', 'height' => 150])
                    ->on('refresh', function () use (&$refreshes) { $refreshes++; })->children(
                        Node::make('text', 91)->props(['text' => "Refreshed $refreshes"]),
                        $box(92, ['height' => 60], '#999999'),
                    ),
            );
        }, $listener('containers'));
    });
    // ---- end of scrolling containers ----

    // ---- Display renderers ----
    // Rich text (a red 20 px parent with a child run,
    // underline on the parent only), row, column, a stack with an absolute
    // child 16 px from its right, divider, rect, circle, line, badges 12 and
    // 100, a large spinner. Each press of node 99 turns the screen's texts
    // into the next step's.
    Route::get('/native/display', function () use ($listener) {
        $step = 0;

        return Screen::serve(function () use (&$step) {
            $rect = fn (int $id, array $layout, string $color) => Node::make('rect', $id)->layout($layout)
                ->style(['background_color' => $color]);

            return Node::make('column', 1)->style(['background_color' => '#FFFFFF'])->children(
                Node::make('text', 10)->props(['text' => $step ? 'Pressed ' : 'Red <b>& ', 'color' => '#FF0000',
                    'font_size' => 20, 'underline' => 1])->children(
                    Node::make('text', 11)->props(['text' => 'child'.str_repeat('!', $step)]),
                ),
                Node::make('row', 20)->layout(['height' => 30, 'gap' => 10])->children(
                    $rect(21, ['width' => 40, 'height' => 'fill'], '#0000FF'),
                    $rect(22, ['width' => 40, 'height' => 'fill'], '#00FF00'),
                ),
                Node::make('column', 30)->layout(['gap' => 4])->children(
                    $rect(31, ['height' => 10], '#FF00FF'),
                    $rect(32, ['height' => 10], '#00FFFF'),
                ),
                Node::make('stack', 40)->layout(['width' => 'fill', 'height' => 60])
                    ->style(['background_color' => '#EEEEEE'])->children(
                        $rect(41, ['position_type' => 1, 'position' => [0, 16, 0, 0], 'width' => 30, 'height' => 20], '#000080'),
                        $rect(42, ['width' => 20, 'height' => 20], '#808000'),
                    ),
                Node::make('divider', 50)->style(['border_color' => '#000000']),
                Node::make('column', 51)->layout(['height' => 10]),
                Node::make('row', 55)->layout(['height' => 60])->children(
                    $rect(60, ['width' => 100, 'height' => 40], '#2040C0'),
                    Node::make('circle', 70)->layout(['width' => 100, 'height' => 60])
                        ->style(['background_color' => '#E02020'])
                        ->props(['gradient_stops' => '#FFFF00,#FFFF00']),
                ),
                Node::make('line', 80)->layout(['height' => 10, 'margin' => [5, 0, 0, 0]])
                    ->style(['border_color' => '#000000', 'border_width' => 4]),
                Node::make('row', 90)->layout(['gap' => 8, 'align_items' => 4])->children(
                    Node::make('badge', 91)->props(['count' => 12]),
                    Node::make('badge', 92)->props(['count' => 100, 'a11y_label' => 'Many']),
                ),
                Node::make('activity_indicator', 95)->props(['size' => 'lg']),
                Node::make('pressable', 99)->layout(['width' => 80, 'height' => 40, 'margin' => [10, 0, 0, 0]])
                    ->style(['background_color' => '#808080'])
                    ->onPress(function () use (&$step) { $step++; }),
                // Glass by its flags over blue (none, regular, clear, none),
                // and a white box with a red glow.
                Node::make('row', 100)->layout(['height' => 40, 'gap' => 10, 'margin' => [10, 0, 0, 0]])
                    ->style(['background_color' => '#0000FF'])->children(...array_merge(
                        array_map(fn ($id, $glass) => Node::make('column', $id)->layout(['width' => 40, 'height' => 40])
                            ->props(['glass' => $glass]), [101, 102, 103, 104], [0, 1, 9, 2]),
                        [Node::make('column', 105)->layout(['width' => 30, 'height' => 30, 'margin' => [5, 0, 0, 40]])
                            ->style(['background_color' => '#FFFFFF'])
                            ->props(['glow_color' => '#FF0000', 'glow_radius' => 8, 'glow_opacity' => 1])],
                    )),
            );
        }, $listener('display'));
    });
    // ---- end of display renderers ----

    // ---- Wrapped paragraph ----
    // A long text in a column above a blue box: the text wraps to the
    // window's width and the box follows its last line.
    Route::get('/native/paragraph', function () use ($listener, $box) {
        return Screen::serve(fn () => Node::make('column', 1)->style(['background_color' => '#FFFFFF'])->children(
            Node::make('text', 10)->props(['font_size' => 17, 'color' => '#000000', 'text' => str_repeat(
                'A long paragraph of plain words wraps onto the lines the window has room for. ', 6)]),
            $box(20, ['width' => 'fill', 'height' => 40], '#0000FF'),
        ), $listener('paragraph'));
    });
    // ---- end of wrapped paragraph ----

    // ---- Virtual list ----
    // 10,000 rows of 56 points, of which PHP publishes the window the list
    // asks for ("first,last" in a window_change event); rows 0 to 59 at
    // first. Row i is node 100000 + i with the label "Row i".
    Route::get('/native/virtual', function () use ($listener) {
        $from = 0;
        $to = 59;

        return Screen::serve(function () use (&$from, &$to) {
            $rows = [];
            for ($i = $from; $i <= $to; $i++) {
                $rows[] = Node::make('column', 100000 + $i)->layout(['height' => 56, 'width' => 'fill'])
                    ->style(['background_color' => $i % 2 ? '#3366CC' : '#CC6633'])
                    ->children(Node::make('text', 200000 + $i)->props(['text' => "Row $i"]));
            }

            return Node::make('column', 1)->style(['background_color' => '#FFFFFF'])->children(
                Node::make('virtual_list', 2)->layout(['width' => 'fill', 'height' => 'fill'])
                    ->props(['count' => 10000, 'window_from' => $from, 'window_to' => $to,
                        'estimated_row_height' => 56, 'overscan' => 30])
                    ->on('window_change', function (array $event) use (&$from, &$to) {
                        $range = explode(',', (string) ($event['text'] ?? ''));
                        if (count($range) === 2) {
                            [$from, $to] = [(int) $range[0], (int) $range[1]];
                        }
                    })
                    ->children(...$rows),
            );
        }, $listener('virtual'));
    });
    // ---- end of virtual list ----

    // ---- Bottom sheet ----
    // Pressable 3 asks for the sheet (node 4, medium and large); its
    // dismiss report closes it in PHP too. Text 5 and column 41 inside;
    // labelled "Details" while open, unlabelled while closed.
    Route::get('/native/sheet', function () use ($listener, $box) {
        $open = false;

        return Screen::serve(function () use (&$open, $box) {
            return Node::make('column', 1)->style(['background_color' => '#FFFFFF'])->children(
                Node::make('pressable', 3)->layout(['width' => 200, 'height' => 80, 'margin' => [40, 0, 0, 40]])
                    ->style(['background_color' => '#808080'])
                    ->onPress(function () use (&$open) { $open = true; }),
                Node::make('bottom_sheet', 4)->props(['visible' => $open, 'detents' => 'medium,large', 'a11y_label' => $open ? 'Details' : ''])
                    ->on('dismiss', function () use (&$open) { $open = false; })
                    ->children($box(41, ['width' => 120, 'height' => 40], '#00AA00')),
            );
        }, $listener('sheet'));
    });
    // ---- end of bottom sheet ----

    // ---- Lists ----
    // List 2 (separators, refresh, end reached) holds section 10 ("Today",
    // rows 11 and 12, footer "2 messages"), top-level row 20 and section 30
    // ("Earlier", rows 31 to 33): row positions 0-1, 2, 3-5. Row 11 has a
    // leading "Read" and trailing "Archive" and "Flag" swipe actions (Flag
    // bound to callback 0 when ?flag0=1: it is sent as 0); rows 12 and
    // 31 to 33 delete themselves on swipe. List 3 below holds a list item of
    // every leading and trailing kind (rows 41 to 47; 43's avatar and 45's
    // image from ?avatar= and ?image= when given; 46 and 47, disabled, on a
    // blue container).
    Route::get('/native/list', function (Request $request) use ($listener) {
        $rows = [12 => 'Bob', 31 => 'Carol', 32 => 'Dave', 33 => 'Erin'];
        $archived = 0;
        $png = 'data:image/png;base64,iVBORw0KGgoAAAANSUhEUgAAACgAAAAUCAIAAABwJOjsAAAAJ0lEQVR42mP4z8BANqJA63+GUYtHLR61eNTiUYtHLR61eNTikWMxAGDtHQ7V1k7XAAAAAElFTkSuQmCC';
        $flagZero = (bool) $request->query('flag0', false);
        $avatar = (string) $request->query('avatar', $png);
        $picture = (string) $request->query('image', $png);

        return Screen::serve(function (Screen $s) use (&$rows, &$archived, $avatar, $picture, $flagZero) {
            $action = fn (int $cb, string $label, string $icon, string $tint, string $role = '') => ['cb' => $cb, 'label' => $label, 'icon' => $icon, 'tint' => $tint, 'role' => $role];
            $read = $s->callbacks()->bind(11, 'read', function () {});
            $archive = $s->callbacks()->bind(11, 'archive', function () use (&$archived) { $archived++; });
            $flag = $flagZero ? 0 : $s->callbacks()->bind(11, 'flag', function () {});
            $row = function (int $id) use (&$rows) {
                return Node::make('list_item', $id)->props(['headline' => $rows[$id], 'supporting' => "Row $id"])
                    ->on('swipe_delete', function () use (&$rows, $id) { unset($rows[$id]); });
            };
            $section = function (int $id, array $ids, array $props) use (&$rows, $row) {
                return Node::make('list_section', $id)->props($props)
                    ->children(...array_map($row, array_values(array_filter($ids, fn ($r) => isset($rows[$r])))));
            };
            $alice = Node::make('list_item', 11)->props([
                'headline' => $archived ? "Alice (archived $archived)" : 'Alice', 'supporting' => 'Row 11',
                'leading_type' => 'monogram', 'leading_value' => 'alice',
                'leading_actions_json' => json_encode([$action($read, 'Read', 'envelope.open', '#1E88E5')]),
                'trailing_actions_json' => json_encode([$action($archive, 'Archive', 'archivebox', '#34C759'), $action($flag, 'Flag', 'flag', '#FF9500')]),
            ]);
            $kinds = [
                41 => ['leading_icon' => 'star', 'trailing_type' => 'icon', 'trailing_value' => 'info'],
                42 => ['leading_type' => 'icon', 'leading_value' => 'home', 'leading_icon_bg_color' => '#FF0000', 'trailing_type' => 'text', 'trailing_value' => '9:41'],
                43 => ['leading_type' => 'avatar', 'leading_value' => $avatar, 'trailing_type' => 'icon_button', 'trailing_value' => 'more_vert'],
                44 => ['leading_type' => 'monogram', 'leading_value' => 'john', 'trailing_type' => 'icon_button', 'trailing_value' => 'more_vert', 'has_trailing_menu' => true],
                45 => ['leading_type' => 'image', 'leading_value' => $picture, 'trailing_type' => 'checkbox', 'trailing_checked' => false],
                46 => ['container_color' => '#0000FF', 'leading_type' => 'checkbox', 'leading_checked' => true, 'trailing_badges_json' => json_encode([['icon' => 'star', 'icon_variant' => 'filled', 'color' => '#FFCC00']]), 'trailing_type' => 'text', 'trailing_value' => 'hidden'],
                47 => ['container_color' => '#0000FF', 'leading_type' => 'radio', 'leading_checked' => false, 'trailing_type' => 'switch', 'overline' => 'Overline', 'disabled' => true],
            ];
            $items = [];
            foreach ($kinds as $id => $props) {
                $item = Node::make('list_item', $id)->props(['headline' => "Kind $id"] + $props);
                if (in_array($props['leading_type'] ?? '', ['checkbox', 'radio'], true)) {
                    $item->on('leading_change', function () {});
                }
                if (($props['trailing_type'] ?? '') === 'checkbox') {
                    $item->on('trailing_change', function () {});
                }
                if ($id === 43) {
                    $item->on('trailing_press', function () {});
                }
                if ($id === 44) {
                    $item->children(
                        Node::make('top_bar_action', 441)->props(['divider' => true]),
                        Node::make('top_bar_action', 442)->props(['label' => 'Delete', 'destructive' => true])->onPress(function () {}),
                        Node::make('text', 443)->props(['text' => 'not a menu entry']),
                    );
                }
                $items[] = $item;
            }

            return Node::make('column', 1)->style(['background_color' => '#FFFFFF'])->children(
                Node::make('list', 2)->layout(['width' => 'fill', 'height' => 260])
                    ->props(['separator' => true])
                    ->on('refresh', function () {})
                    ->on('end_reached', function () {})
                    ->children(
                        Node::make('list_section', 10)->props(['header' => 'Today', 'footer' => '2 messages'])
                            ->children($alice, ...(isset($rows[12]) ? [$row(12)] : [])),
                        Node::make('list_item', 20)->props(['headline' => 'Pinned', 'leading_icon' => 'star']),
                        $section(30, [31, 32, 33], ['header' => 'Earlier']),
                    ),
                Node::make('list', 3)->layout(['width' => 'fill', 'height' => 'fill'])->props(['plain' => true])
                    ->children(...$items),
            );
        }, $listener('list'));
    });
    // ---- end of lists ----
    // ---- In-tree chrome and the tab shell ----
    // A top bar (node 41: back, action 42 that counts, action 47 without a
    // callback), pressable 43 that shows modal 44 (its dismiss hides it),
    // and a bottom navigation 45 whose items 451 (active), 452 (badge "5",
    // counts) and 453 (news dot).
    Route::get('/native/chrome', function () use ($listener) {
        $state = ['shares' => 0, 'alerts' => 0, 'modal' => false];

        return Screen::serve(function () use (&$state) {
            return Node::make('column', 1)->layout(['width' => 'fill', 'height' => 'fill'])->style(['background_color' => '#FFFFFF'])->children(
                Node::make('top_bar', 41)->props(['title' => 'Chrome', 'subtitle' => "Shared {$state['shares']} times",
                    'show_navigation_icon' => true, 'elevation' => 8, 'background_color' => '#EEF2FF'])->children(
                        Node::make('top_bar_action', 42)->props(['icon' => 'share', 'label' => 'Share'])
                            ->onPress(function () use (&$state) { $state['shares']++; }),
                        Node::make('top_bar_action', 47)->props(['icon' => 'more_horiz']),
                        Node::make('text', 48)->props(['text' => 'not drawn']),
                    ),
                Node::make('pressable', 43)->layout(['width' => 200, 'height' => 60, 'margin' => [20, 0, 0, 20]])
                    ->style(['background_color' => '#F97316'])
                    ->onPress(function () use (&$state) { $state['modal'] = true; }),
                Node::make('modal', 44)->props(['visible' => $state['modal'], 'a11y_label' => 'About'])
                    ->on('dismiss', function () use (&$state) { $state['modal'] = false; })
                    ->children(Node::make('column', 441)->layout(['width' => 120, 'height' => 40])
                        ->style(['background_color' => '#00AA00'])),
                Node::make('column', 46)->layout(['width' => 'fill', 'flex_grow' => 1]),
                Node::make('bottom_nav', 45)->props(['active_color' => '#4338CA'])->children(
                    Node::make('bottom_nav_item', 451)->props(['label' => 'Profile', 'icon' => 'person', 'active' => true]),
                    Node::make('bottom_nav_item', 452)->props(['label' => "Alerts {$state['alerts']}", 'icon' => 'bell', 'badge' => '5'])
                        ->onPress(function () use (&$state) { $state['alerts']++; }),
                    Node::make('bottom_nav_item', 453)->props(['label' => 'News', 'icon' => 'star', 'news' => true]),
                ),
            );
        }, $listener('chrome'));
    });


    // The example's tab shell (App\Native\TabsShell) with every event
    // recorded: as the app has it, with each tab press taking PHP 1.5 s,
    // and with the search filtered in PHP from the query debounced by 2.5 s.
    Route::get('/native/tabs', fn () => \App\Native\TabsShell::serve($listener('tabs')));
    Route::get('/native/tabs/slow', fn () => \App\Native\TabsShell::serve($listener('tabs'), ['slow_ms' => 1500]));
    Route::get('/native/tabs/dynamic', fn () => \App\Native\TabsShell::serve($listener('tabs'), ['search' => 'dynamic', 'debounce_ms' => 2500]));
    // ---- end of in-tree chrome and the tab shell ----

    // ---- Tab shell: bar search field and dark scheme ----
    // Two tabs whose screens carry a search field in their bar; its query,
    // debounced by 0.8 s, is echoed in text 21. The screen, column 2, is 120 high and white
    // (#303030 in the dark scheme), so the page shows below it. ?dark=1
    // sets the root's "dark"; ?styled=1 gives the root a padding of 40, a
    // red background and border and a tap, none of which the shell takes.
    Route::get('/native/tabs/bar', function (Request $request) use ($listener) {
        $dark = $request->boolean('dark');
        $styled = $request->boolean('styled');
        $tab = 'one';
        $query = '';

        return Screen::serve(function () use ($dark, $styled, &$tab, &$query) {
            $root = Node::make('ferro_root_tabs', 1)->props([
                'current_uri' => '/'.$tab,
                'nav_title' => 'Bar',
                'dark' => $dark,
                'nav_search_placeholder' => 'Find',
                'nav_search_debounce_ms' => 800,
            ])->callbackProp('nav_search_on_query', function (array $event) use (&$query) {
                $query = (string) ($event['text'] ?? '');
            });
            if ($styled) {
                $root->layout(['padding' => 40])
                    ->style(['background_color' => '#FF0000', 'border_width' => 6, 'border_color' => '#FF0000'])
                    ->onPress(function () {});
            }

            return $root->children(
                Node::make('column', 2)->layout(['width' => 'fill', 'height' => 120])
                    ->style(['bg_color' => '#FFFFFF'])->props(['dark_bg_color' => '#303030'])
                    ->children(Node::make('text', 21)->props(['text' => 'Query: '.$query])),
                Node::make('bottom_nav_item', 101)->props(['id' => 'one', 'url' => '/one', 'label' => 'One'])
                    ->onPress(function () use (&$tab) { $tab = 'one'; }),
                Node::make('bottom_nav_item', 102)->props(['id' => 'two', 'url' => '/two', 'label' => 'Two'])
                    ->onPress(function () use (&$tab) { $tab = 'two'; }),
            );
        }, $listener('tabs-bar'));
    });
    // ---- end of tab shell: bar search field and dark scheme ----

    // ---- Images ----
    // An image node for each kind of source: a PNG the route writes into the
    // app's storage, the same PNG as a data: URL, a download from the
    // address the test passes (?http=), a missing file and a file outside
    // the app's folders. The PNG is 40x20, its left half red, its right
    // half blue; every frame is 100x100 with a corner radius of 12.
    Route::get('/native/images', function (Request $request) use ($listener) {
        $png = base64_decode('iVBORw0KGgoAAAANSUhEUgAAACgAAAAUCAIAAABwJOjsAAAAJ0lEQVR42mP4z8BANqJA63+GUYtHLR61eNTiUYtHLR61eNTikWMxAGDtHQ7V1k7XAAAAAElFTkSuQmCC');
        $local = storage_path('app/e2e-picture.png');
        @mkdir(dirname($local), 0775, true);
        file_put_contents($local, $png);
        $image = fn (int $id, string $src) => Node::make('image', $id)
            ->layout(['width' => 100, 'height' => 100, 'margin' => [10, 0, 0, 10]])
            ->style(['border_radius' => 12])->props(['src' => $src, 'alt' => 'picture '.$id]);
        $sources = [
            2 => $local,
            3 => 'data:image/png;base64,'.base64_encode($png),
            4 => (string) $request->query('http', ''),
            5 => storage_path('app/e2e-missing.png'),
            6 => '/etc/passwd',
        ];

        return Screen::serve(function () use ($image, $sources) {
            $children = [];
            foreach ($sources as $id => $src) {
                $children[] = $image($id, $src);
            }

            return Node::make('column', 1)->style(['background_color' => '#FFFFFF'])->children(...$children);
        }, $listener('images'));
    });
    // ---- end of images ----

    // ---- Web view element ----
    // A page for web views: it names the engine context that served it (a
    // token each context draws once, with its count of pages served) and
    // records the load, so a test sees which runtime answered and whether a
    // load reached PHP at all. The whole page is one link out of the app;
    // ?auto= makes the page itself navigate there, without a click.
    Route::get('/native/webview/echo', function (Request $request) use ($record) {
        static $context = null;
        static $served = 0;
        $context ??= bin2hex(random_bytes(6));
        $served++;
        $record(['route' => 'webview-echo', 'context' => $context, 'query' => $request->query()]);
        $auto = (string) $request->query('auto', '');
        $script = $auto === '' ? '' : '<script>setTimeout(() => { location.href = '.json_encode($auto).'; }, 0);</script>';

        return response('<!doctype html><html><head><title>echo</title></head><body style="margin:0">'
            .'<a id="out" href="https://example.org/outside" style="position:fixed;inset:0;display:block">'
            .'context '.$context.' served '.$served.' x='.e((string) $request->query('x', '')).'</a>'
            .$script.'</body></html>');
    });

    // A PHP web view of the echo page (node 2) and a plain view (node 3) of
    // HTML text whose script would set the title and whose frame asks
    // php:// for the echo page; ?php=N shows N PHP views (nodes 10...). Each
    // navigation of node 2 republishes it with its count (same "src").
    Route::get('/native/webview', function (Request $request) use ($listener) {
        $count = max(0, min(6, (int) $request->query('php', 0)));
        $navigations = 0;

        return Screen::serve(function () use ($count, &$navigations) {
            $children = [];
            if ($count === 0) {
                $children[] = Node::make('webview', 2)->layout(['width' => 'fill', 'height' => 300])
                    ->props(['php' => true, 'src' => '/_test/native/webview/echo?x=1',
                        'a11y_label' => 'navigations '.$navigations])
                    ->on('navigated', function () use (&$navigations) { $navigations++; });
                $children[] = Node::make('webview', 3)->layout(['width' => 'fill', 'height' => 300])
                    ->props(['html' => '<html><head><title>plain</title></head><body>plain view'
                        .'<script>document.title = "script ran";</script>'
                        .'<iframe src="php://127.0.0.1/_test/native/webview/echo?from=plain"></iframe></body></html>'])
                    ->on('navigated', function () {});
            }
            for ($i = 0; $i < $count; $i++) {
                $children[] = Node::make('webview', 10 + $i)->layout(['width' => 'fill', 'height' => 100])
                    ->props(['php' => true, 'src' => '/_test/native/webview/echo?x=view'.$i]);
            }

            return Node::make('column', 1)->style(['background_color' => '#FFFFFF'])->children(...$children);
        }, $listener('webview'));
    });
    // ---- end of web view element ----
    // ---- dispatch ----
    // Leaves a key in $_SERVER and says whether the previous request's was
    // still there, with the value of one environment key as $_SERVER has it.
    Route::get('/native/dispatch/server', function (Request $request) {
        $left = $_SERVER['FERRO_LEFT_BEHIND'] ?? null;
        $_SERVER['FERRO_LEFT_BEHIND'] = 'yes';

        return response()->json([
            'left' => $left,
            'env' => $_SERVER[(string) $request->query('key')] ?? null,
        ]);
    });
    // ---- end of dispatch ----
    // ---- Controls ----
    // The example's controls screen (ControlsController), its events recorded.
    Route::get('/native/controls', function () use ($listener) {
        return \App\Http\Controllers\ControlsController::serve($listener('controls'));
    });
    // ---- end of controls ----

    // ---- diagnostics ----
    // Hot reload: the label comes from a view of the installed app, read
    // once per request, so an edited view shows only in the next request (a
    // reload's); each serve records the query it came with, and the loop's
    // end records how it ended.
    Route::get('/native/diagnostics', function (Request $request) use ($record, $listener) {
        $record(['route' => 'diagnostics', 'served' => $request->query('step')]);
        $label = trim(view('diagnostics-label')->render());
        $screen = new Screen(fn () => Node::make('column', 1)->style(['background_color' => '#FFFFFF'])->children(
            Node::make('text', 2)->layout(['height' => 40])->props(['text' => $label]),
        ));
        $screen->listen($listener('diagnostics'));
        $exit = $screen->run();
        $record(['route' => 'diagnostics', 'exit' => $exit]);

        return $screen->response();
    });

    // The measurement functions from PHP: a press on node 5 switches them on
    // and simulates a press of node 3 (which republishes); a press on node 6
    // records the export. The answers of a few calls are recorded as well.
    Route::get('/native/diagnostics/perf', function () use ($record, $listener) {
        $presses = 0;
        $call = fn (string $name, array $params = []) => json_decode(ferrovane_call($name, json_encode((object) $params)), true);

        return Screen::serve(function (Screen $screen) use (&$presses, $record, $call) {
            return Node::make('column', 1)->style(['background_color' => '#FFFFFF'])->children(
                Node::make('pressable', 3)->layout(['width' => 120, 'height' => 40])->style(['background_color' => '#808080'])
                    ->onPress(function () use (&$presses) { $presses++; }),
                Node::make('text', 4)->layout(['height' => 30])->props(['text' => "presses $presses"]),
                Node::make('pressable', 5)->layout(['width' => 120, 'height' => 40, 'margin' => [10, 0, 0, 0]])
                    ->style(['background_color' => '#4060A0'])
                    ->onPress(function ($event, Screen $s) use ($record, $call) {
                        $record(['route' => 'perf', 'calls' => [
                            'enable' => $call('Perf.Enable'),
                            'press' => $call('Perf.SimulatePress', ['callback_id' => $s->callbacks()->idFor(3, 'press'), 'node_id' => 3]),
                            'press_text_id' => $call('Perf.SimulatePress', ['callback_id' => '5']),
                            'toggle_no_id' => $call('Perf.SimulateToggle', ['value' => true]),
                            'diff' => $call('Perf.SetDiffEnabled'),
                            'memory' => $call('Perf.Memory', ['reset_baseline' => true]),
                            'memory_again' => $call('Perf.Memory'),
                        ], 'press_callback' => $s->callbacks()->idFor(3, 'press')]);
                    }),
                Node::make('pressable', 6)->layout(['width' => 120, 'height' => 40, 'margin' => [10, 0, 0, 0]])
                    ->style(['background_color' => '#A04060'])
                    ->onPress(function () use ($record, $call) {
                        $record(['route' => 'perf', 'export' => $call('Perf.Export')]);
                    }),
            );
        }, $listener('perf'));
    });
    // The same label as a web page, for a reload in web mode.
    Route::get('/diagnostics/page', function () {
        return '<!doctype html><title>Diagnostics</title><p id="label">'.e(trim(view('diagnostics-label')->render())).'</p>';
    });
    // Which runtime answers: the kept-booted one, or a classic engine cycle.
    Route::get('/diagnostics/runtime', fn () => \Ferro\Mobile\Runtime::isBooted() ? 'persistent' : 'classic');
    // ---- end of diagnostics ----

    // ---- Sign-in form ----
    // The sign-in form, every event recorded. "plain": PHP takes each event
    // at once; "echo": each text handler takes 30 ms before PHP holds the
    // text; "clock": the screen is published every 50 ms with a clock text
    // over it.
    Route::get('/native/form/{mode}', function (string $mode) use ($listener) {
        $form = new \App\Native\SignInForm($mode === 'echo' ? 30 : 0);
        $clock = $mode === 'clock';
        $screen = new Screen(fn () => $form->build($clock ? sprintf('%.3f', microtime(true)) : ''), $clock ? 50 : 250);
        $screen->listen($listener('form'));
        $screen->run();

        return $screen->response();
    })->where('mode', 'plain|echo|clock');
    // ---- end of sign-in form ----

    // ---- Failures ----
    // A press on node 2 throws in its callback; one on node 3 makes the next
    // rebuild throw (once); node 4 counts, shown by text 5 and leaf 6 (grey,
    // then green from the first count). "release" shows the failure card
    // without the exception's details, "debug" with them.
    Route::get('/native/failure/{details}', function (string $details) use ($listener, $box) {
        $count = 0;
        $breakBuild = false;
        $screen = new Screen(function () use (&$count, &$breakBuild, $box) {
            if ($breakBuild) {
                $breakBuild = false;
                throw new LogicException('the rebuild failed on purpose');
            }
            $button = fn (int $id, string $color, \Closure $press) => Node::make('pressable', $id)
                ->layout(['width' => 160, 'height' => 60, 'margin' => [20, 0, 0, 40]])
                ->style(['background_color' => $color])->onPress($press);

            return Node::make('column', 1)->layout(['padding' => [300, 0, 0, 0]])->style(['background_color' => '#FFFFFF'])->children(
                $button(2, '#804000', function () { throw new RuntimeException('the callback failed on purpose'); }),
                $button(3, '#400080', function () use (&$breakBuild) { $breakBuild = true; }),
                $button(4, '#808080', function () use (&$count) { $count++; }),
                Node::make('text', 5)->layout(['height' => 30])->props(['text' => "count $count"]),
                $box(6, ['width' => 160, 'height' => 60, 'margin' => [10, 0, 0, 40]], $count ? '#00AA00' : '#A0A0A0'),
            );
        });
        $screen->showErrorDetails($details === 'debug')->listen($listener('failure'));
        $screen->run();

        return $screen->response();
    })->where('details', 'debug|release');

    // Refused trees: node 2 grows the list of texts under column 10 to
    // 4,004 rows, node 3 adds twelve texts of 50,000 characters; text 4
    // shows the rows. "?rows=N" starts with N rows.
    Route::get('/native/refused', function (Request $request) use ($listener) {
        $rows = (int) $request->query('rows', 3);
        $long = false;

        $screen = new Screen(function () use (&$rows, &$long) {
            $press = fn (int $id, \Closure $f) => Node::make('pressable', $id)
                ->layout(['width' => 160, 'height' => 60, 'margin' => [20, 0, 0, 40]])
                ->style(['background_color' => '#808080'])->onPress($f);
            $list = array_map(fn ($i) => Node::make('text', 1000 + $i)->props(['text' => "row $i"]), range(1, $rows));
            if ($long) {
                foreach (range(1, 12) as $k) {
                    $list[] = Node::make('text', 900 + $k)->props(['text' => str_repeat('long ', 10000)]);
                }
            }

            return Node::make('column', 1)->layout(['padding' => [300, 0, 0, 0]])->style(['background_color' => '#FFFFFF'])->children(
                $press(2, function () use (&$rows) { $rows = 4004; }),
                $press(3, function () use (&$long) { $long = true; }),
                Node::make('text', 4)->layout(['height' => 30])->props(['text' => "rows $rows"]),
                Node::make('column', 10)->layout(['height' => 100, 'overflow' => 1])->children(...$list),
            );
        });
        $screen->showErrorDetails(true)->listen($listener('refused'))->run();

        return $screen->response();
    });

    // A plain screen that answers no link itself: a "__deeplink" event hands
    // the link's address to the web view; the loop's end is recorded.
    Route::get('/native/deeplink', function () use ($record, $listener, $box) {
        $screen = new Screen(fn () => Node::make('column', 1)->style(['background_color' => '#FFFFFF'])
            ->children($box(2, ['width' => 100, 'height' => 100], '#0000FF')));
        $screen->listen($listener('deeplink'));
        $exit = $screen->run();
        $record(['route' => 'deeplink', 'exit' => $exit, 'redirect' => $screen->redirectTarget()]);

        return $screen->response();
    });
    // A web page whose whole body is a link to the native screen after it,
    // which counts the presses of node 2 (text 3). Each serve, the Referer
    // it came with and how its loop ended are recorded.
    Route::get('/web/to-native', fn () => $linkPage('Page', '#1060C0', '/_test/native/from-web', 'Open the native screen'));
    Route::get('/native/from-web', function (Request $request) use ($record, $listener) {
        $count = 0;
        $record(['route' => 'from-web', 'served' => true, 'referer' => $request->header('referer')]);
        $screen = new Screen(function () use (&$count) {
            return Node::make('column', 1)->style(['background_color' => '#FFFFFF'])->children(
                Node::make('pressable', 2)->layout(['width' => 200, 'height' => 80, 'margin' => [40, 0, 0, 40]])
                    ->style(['background_color' => '#808080'])->onPress(function () use (&$count) { $count++; }),
                Node::make('text', 3)->layout(['height' => 30])->props(['text' => "count $count"]),
            );
        });
        $screen->listen($listener('from-web'));
        $exit = $screen->run();
        $record(['route' => 'from-web', 'exit' => $exit, 'linked_from' => $screen->linkedFrom()]);

        return $screen->response();
    });
    // The same for the example's tab shell: a page whose whole body links
    // to it; each serve, its Referer and how its loop ended are recorded.
    Route::get('/web/to-tabs', fn () => $linkPage('Tabs page', '#10A060', '/_test/native/tabs-from-web', 'Open the tab shell'));
    Route::get('/native/tabs-from-web', function (Request $request) use ($record, $listener) {
        $record(['route' => 'tabs-from-web', 'served' => true, 'referer' => $request->header('referer')]);
        $screen = \App\Native\TabsShell::make($listener('tabs-from-web'));
        $exit = $screen->run();
        $record(['route' => 'tabs-from-web', 'exit' => $exit, 'linked_from' => $screen->linkedFrom()]);

        return $screen->response();
    });
    // ---- end of failures ----

    Route::get('/pings', function () {
        return response()->json(['count' => DB::table('pings')->count()]);
    });
});
