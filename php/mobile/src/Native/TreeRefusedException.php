<?php

namespace Ferro\Mobile\Native;

/** A tree the element region cannot hold: too many nodes, or too many bytes of properties. */
final class TreeRefusedException extends \RuntimeException
{
    public function __construct(string $message, private int $nodes)
    {
        parent::__construct($message);
    }

    /** How many nodes the refused tree had. */
    public function nodes(): int
    {
        return $this->nodes;
    }
}
