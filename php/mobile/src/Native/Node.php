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
