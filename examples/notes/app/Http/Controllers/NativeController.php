<?php

namespace App\Http\Controllers;

use Ferro\Mobile\Native\Node;
use Ferro\Mobile\Native\Screen;

/**
 * The app's native start screen: drawn by the host from the tree built
 * here, not rendered as HTML. Its loop runs inside this request until a
 * press on "Open the notes" hands the app over to the web view.
 */
class NativeController extends Controller
{
    public const INDIGO = '#4338CA';
    public const SKY = '#0EA5E9';
    public const ORANGE = '#F97316';
    public const GREEN = '#10B981';
    public const INK = '#111827';
    public const PAPER = '#F4F5F7';

    public function start()
    {
        $presses = 0;
        $press = function () use (&$presses) {
            $presses++;
        };

        return Screen::serve(function () use (&$presses, $press) {
            return $this->screen($presses, $press);
        });
    }

    private function screen(int $presses, \Closure $press): Node
    {
        return Node::make('column', 1)
            ->layout(['width' => 'fill', 'height' => 'fill', 'padding' => 20, 'gap' => 16])
            ->style(['bg_color' => self::PAPER])
            ->children(
                $this->header(),
                $this->swatches(),
                $this->counter($presses, $press),
                // Takes the free height, so the button sits at the bottom.
                Node::make('column', 40)->layout(['flex_grow' => 1]),
                $this->notesButton(),
            );
    }

    private function header(): Node
    {
        return Node::make('column', 10)
            ->layout(['width' => 'fill', 'height' => 80, 'padding' => 20, 'gap' => 6, 'justify_content' => 2])
            ->style(['border_radius' => 20])
            ->props(['gradient_stops' => self::INDIGO.','.self::SKY, 'gradient_dx' => 1, 'gradient_dy' => 0])
            ->children(
                Node::make('text', 11)->props(['text' => 'Notes', 'color' => '#FFFFFF', 'font_size' => 28, 'font_weight' => Node::WEIGHT_BOLD]),
                Node::make('text', 12)->props(['text' => 'A native screen, drawn from PHP', 'color' => '#E0E7FF']),
            );
    }

    /** Three boxes sharing a row: a fill, a border, a shadow. */
    private function swatches(): Node
    {
        $box = fn (int $id) => Node::make('column', $id)->layout(['flex_grow' => 1, 'height' => 'fill']);

        return Node::make('row', 20)
            ->layout(['width' => 'fill', 'height' => 96, 'gap' => 12])
            ->children(
                $box(21)->style(['bg_color' => self::ORANGE, 'border_radius' => 16]),
                $box(22)->style(['bg_color' => '#FFFFFF', 'border_radius' => 16, 'border_width' => 3, 'border_color' => self::INDIGO]),
                $box(23)->style(['bg_color' => self::GREEN, 'border_radius' => 16, 'elevation' => 8]),
            );
    }

    /** A press counts; only the label changes when the screen is published again. */
    private function counter(int $presses, \Closure $press): Node
    {
        $label = $presses === 1 ? 'Pressed once' : "Pressed $presses times";

        return Node::make('row', 30)
            ->layout(['width' => 'fill', 'height' => 72, 'padding' => [0, 20, 0, 20], 'align_items' => 1, 'justify_content' => 3])
            ->style(['bg_color' => '#FFFFFF', 'border_radius' => 16, 'elevation' => 4])
            ->onPress($press)
            ->children(
                Node::make('text', 31)->props(['text' => $label, 'color' => self::INK]),
                Node::make('column', 32)
                    ->layout(['width' => 40, 'height' => 40])
                    ->style(['bg_color' => self::INDIGO, 'border_radius' => 9999]),
            );
    }

    private function notesButton(): Node
    {
        return Node::make('row', 50)
            ->layout(['width' => 'fill', 'height' => 52, 'align_items' => 1, 'justify_content' => 1])
            ->style(['bg_color' => self::INK, 'border_radius' => 9999])
            ->onPress(fn ($event, Screen $screen) => $screen->redirect('/notes'))
            ->children(
                Node::make('text', 51)->props(['text' => 'Open the notes', 'color' => '#FFFFFF']),
            );
    }
}
