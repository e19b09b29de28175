<?php

namespace App\Http\Controllers;

use Ferro\Mobile\Native\Node;
use Ferro\Mobile\Native\Screen;

/**
 * A native screen of every selection and range control: two sliders (one
 * reporting live, one after a pause) with a progress bar that follows the
 * first, a select, radios, segments, tabs, chips, a date and a time, an
 * icon button, and a button after which PHP moves every control itself.
 * Each control's event stores its value, so the screen published next shows
 * what the user chose.
 */
class ControlsController extends Controller
{
    public function show()
    {
        return self::serve();
    }

    /** The screen's loop; 'listener' sees every event first (the tests record them). */
    public static function serve(?\Closure $listener = null)
    {
        $s = [
            'volume' => 20.0, 'brightness' => 0.5, 'colour' => '', 'size' => 'b', 'range' => 1, 'tab' => 0,
            'fresh' => false, 'organic' => true, 'day' => '2025-03-07', 'time' => '07:45', 'icons' => 0,
        ];

        return Screen::serve(function () use (&$s) {
            return self::screen($s);
        }, $listener);
    }

    private static function screen(array &$s): Node
    {
        // Not an arrow function: that would capture a copy of the state.
        $set = function (string $key) use (&$s) {
            return function (array $e) use (&$s, $key) {
                $s[$key] = $e['value'];
            };
        };
        $radio = fn (int $id, string $value, string $label) => Node::make('radio', $id)
            ->props(['value' => $value, 'label' => $label]);
        $tab = fn (int $id, string $label, string $icon) => Node::make('tab', $id)
            ->props(['label' => $label, 'icon' => $icon]);

        return Node::make('column', 1)
            ->layout(['width' => 'fill', 'height' => 'fill', 'padding' => 12, 'gap' => 4])
            ->style(['bg_color' => '#FFFFFF'])
            ->children(
                Node::make('text', 2)->props(['text' => sprintf('Volume %d, brightness %.2f', $s['volume'], $s['brightness'])]),
                Node::make('slider', 10)->layout(['width' => 'fill'])
                    ->props(['value' => $s['volume'], 'min' => 0, 'max' => 100, 'step' => 1, 'a11y_label' => 'Volume'])
                    ->on('change', $set('volume')),
                Node::make('progress_bar', 11)->layout(['width' => 'fill'])
                    ->props(['value' => $s['volume'] / 100]),
                Node::make('slider', 12)->layout(['width' => 'fill'])
                    ->props(['value' => $s['brightness'], 'sync_mode' => 'debounce', 'debounce_ms' => 300])
                    ->on('change', $set('brightness')),
                Node::make('select', 20)->layout(['width' => 'fill'])
                    ->props(['value' => $s['colour'], 'label' => 'Colour', 'placeholder' => 'Pick a colour',
                        'options' => ['Red', 'Green', 'Blue']])
                    ->on('change', $set('colour')),
                Node::make('radio_group', 30)->props(['value' => $s['size']])->on('change', $set('size'))
                    ->children($radio(31, 'a', 'Small'), $radio(32, 'b', 'Medium'), $radio(33, 'c', 'Large')),
                Node::make('button_group', 40)->layout(['width' => 'fill'])
                    ->props(['options' => ['Day', 'Week', 'Month'], 'value' => $s['range']])
                    ->on('change', $set('range')),
                Node::make('tab_row', 50)->layout(['width' => 'fill'])->props(['value' => $s['tab']])
                    ->on('change', $set('tab'))
                    ->children($tab(51, 'Inbox', 'inbox'), $tab(52, 'Sent', 'send'), $tab(53, 'Later', 'schedule')),
                Node::make('row', 59)->layout(['gap' => 8, 'align_items' => 1])->children(
                    Node::make('chip', 60)->props(['value' => $s['fresh'], 'label' => 'Fresh'])->on('change', $set('fresh')),
                    Node::make('chip', 61)->props(['value' => $s['organic'], 'label' => 'Organic', 'icon' => 'eco'])
                        ->on('change', $set('organic')),
                    Node::make('icon', 80)->props(['name' => 'star', 'size' => 20, 'a11y_label' => 'Star'])
                        ->onPress(function () use (&$s) { $s['icons']++; }),
                    Node::make('text', 81)->props(['text' => "Stars {$s['icons']}"]),
                ),
                Node::make('row', 69)->layout(['gap' => 8])->children(
                    Node::make('date_picker', 70)
                        ->props(['value' => $s['day'], 'min' => '2025-01-01', 'max' => '2025-12-31',
                            'timezone' => 'Europe/Berlin', 'locale' => 'en_US'])
                        ->on('change', $set('day')),
                    Node::make('date_picker', 71)
                        ->props(['value' => $s['time'], 'mode' => 'time', 'timezone' => 'Europe/Berlin',
                            'locale' => 'en_US', 'hour_format' => '24'])
                        ->on('change', $set('time')),
                ),
                // PHP moves every control itself: shown, and not reported back.
                Node::make('pressable', 90)->layout(['width' => 160, 'height' => 36])
                    ->style(['bg_color' => '#4338CA', 'border_radius' => 8])
                    ->onPress(function () use (&$s) {
                        $s = array_merge($s, ['volume' => 75.0, 'colour' => 'Blue', 'size' => 'c', 'range' => 0,
                            'tab' => 2, 'fresh' => false, 'organic' => false, 'day' => '2025-12-24', 'time' => '18:30']);
                    })
                    ->children(Node::make('text', 91)->props(['text' => 'Reset from PHP', 'color' => '#FFFFFF'])),
            );
    }
}
