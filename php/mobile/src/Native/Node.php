<?php

namespace Ferro\Mobile\Native;

/**
 * One element node of a native screen: type, id, layout, style, props,
 * children and callbacks. Callbacks are closures; toArray() swaps them for
 * callback ids from the screen's Callbacks, keyed by node id and event name
 * so that a republished tree keeps its ids.
 */
final class Node
{
    // Size modes of "width", "height" (and "flex_basis" takes AUTO): a
    // number is points; Node::percent(50) a share of the parent.
    public const SIZE_WRAP = 'wrap';
    public const SIZE_FILL = 'fill';
    public const BASIS_AUTO = 'auto';

    // "flex_direction".
    public const DIRECTION_COLUMN = 0;
    public const DIRECTION_ROW = 1;

    // "justify_content": along the main axis.
    public const JUSTIFY_START = 0;
    public const JUSTIFY_CENTER = 1;
    public const JUSTIFY_END = 2;
    public const JUSTIFY_SPACE_BETWEEN = 3;
    public const JUSTIFY_SPACE_AROUND = 4;
    public const JUSTIFY_SPACE_EVENLY = 5;

    // "align_items" (the children across the main axis) and "align_self"
    // (one child; ALIGN_AUTO takes the parent's). The default of
    // "align_items" is ALIGN_AUTO, which lays out as ALIGN_STRETCH.
    public const ALIGN_AUTO = 0;
    public const ALIGN_CENTER = 1;
    public const ALIGN_END = 2;
    public const ALIGN_STRETCH = 3;
    public const ALIGN_START = 4;

    // "position_type".
    public const POSITION_RELATIVE = 0;
    public const POSITION_ABSOLUTE = 1;

    // "display".
    public const DISPLAY_FLEX = 0;
    public const DISPLAY_NONE = 1;

    // "font_weight" of texts: codes, not CSS weights (700 draws regular).
    public const WEIGHT_REGULAR = 0;
    public const WEIGHT_THIN = 1;
    public const WEIGHT_LIGHT = 2;
    public const WEIGHT_MEDIUM = 4;
    public const WEIGHT_SEMIBOLD = 5;
    public const WEIGHT_BOLD = 6;
    public const WEIGHT_HEAVY = 7;

    // "font_family" of texts (a theme font or "font_name" takes precedence).
    public const FONT_SYSTEM = 0;
    public const FONT_SERIF = 1;
    public const FONT_MONOSPACED = 2;

    // "text_align".
    public const TEXT_ALIGN_START = 0;
    public const TEXT_ALIGN_CENTER = 1;
    public const TEXT_ALIGN_END = 2;

    // "text_transform".
    public const TRANSFORM_NONE = 0;
    public const TRANSFORM_UPPERCASE = 1;
    public const TRANSFORM_LOWERCASE = 2;
    public const TRANSFORM_CAPITALIZE = 3;

    private array $layout = [];
    private array $style = [];
    private array $props = [];
    /** @var Node[] */
    private array $children = [];
    /** @var array<string, \Closure> event name => closure */
    private array $handlers = [];
    /** @var array<string, \Closure> prop name => closure */
    private array $propCallbacks = [];

    private function __construct(private string $type, private int $id)
    {
    }

    /** A node of 'type' with the stable id 'id' (1 .. 4294967295). */
    public static function make(string $type, int $id): self
    {
        if ($id < 1 || $id > 0xFFFFFFFF) {
            throw new \InvalidArgumentException("node id must be between 1 and 4294967295, got $id");
        }

        return new self($type, $id);
    }

    /** A size of 'share' percent of the parent ("50%"), for "width" and "height". */
    public static function percent(float $share): string
    {
        return rtrim(rtrim(sprintf('%.4F', $share), '0'), '.').'%';
    }

    public function layout(array $layout): self
    {
        $this->layout = $layout + $this->layout;

        return $this;
    }

    public function style(array $style): self
    {
        $this->style = $style + $this->style;

        return $this;
    }

    public function props(array $props): self
    {
        $this->props = $props + $this->props;

        return $this;
    }

    public function children(Node ...$children): self
    {
        array_push($this->children, ...$children);

        return $this;
    }

    /**
     * Runs 'callback' when the node reports 'event' ("press", "long_press",
     * "change", "submit", ...). The closure receives the event array and the
     * screen.
     */
    public function on(string $event, \Closure $callback): self
    {
        $this->handlers[$event] = $callback;

        return $this;
    }

    /**
     * Puts the callback id of 'callback' under the prop 'prop' itself, for
     * elements that name their callback props otherwise than "on_<event>"
     * (a tab shell's "nav_search_on_query").
     */
    public function callbackProp(string $prop, \Closure $callback): self
    {
        $this->propCallbacks[$prop] = $callback;

        return $this;
    }

    public function onPress(\Closure $callback): self
    {
        return $this->on('press', $callback);
    }

    public function id(): int
    {
        return $this->id;
    }

    /** The array ferrovane_element_publish() takes; callbacks register in 'callbacks'. */
    public function toArray(Callbacks $callbacks): array
    {
        $node = ['type' => $this->type, 'id' => $this->id];
        $props = $this->props;
        foreach ($this->handlers as $event => $closure) {
            $cid = $callbacks->bind($this->id, $event, $closure);
            if ($event === 'press') {
                $node['on_press'] = $cid;
            } elseif ($event === 'long_press') {
                $node['on_long_press'] = $cid;
            } else {
                $props['on_'.$event] = $cid;
            }
        }
        foreach ($this->propCallbacks as $prop => $closure) {
            $props[$prop] = $callbacks->bind($this->id, 'prop:'.$prop, $closure);
        }
        if ($this->layout) {
            $node['layout'] = $this->layout;
        }
        if ($this->style) {
            $node['style'] = $this->style;
        }
        if ($props) {
            $node['props'] = $props;
        }
        if ($this->children) {
            $node['children'] = array_map(fn (Node $c) => $c->toArray($callbacks), $this->children);
        }

        return $node;
    }
}
