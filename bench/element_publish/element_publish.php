<?php
// Publish cost of element trees from PHP, whole (ferrovane_element_publish)
// and node by node (the streaming API), against json_encode of the same tree.
// Run by element_publish_bench inside our embedded engine.

$runs = (int)(getenv('FRVN_BENCH_RUNS') ?: 300);

// A screen-like tree: a column of rows, each a text and a button with the
// usual layout, style and props; extra leaves bring it to exactly $n nodes.
function bench_tree(int $n): array {
    $children = [];
    $left = $n - 1;
    $i = 0;
    while ($left >= 3) {
        $children[] = [
            'type' => 'row',
            'layout' => ['padding' => [8, 12], 'gap' => 6, 'align_items' => 2, 'width' => 'fill'],
            'style' => ['bg_color' => $i % 2 ? '#F5F5F5' : 'white', 'border_radius' => 8],
            'children' => [
                ['type' => 'text', 'layout' => ['flex_grow' => 1],
                 'props' => ['text' => "Row $i of the list", 'font_size' => 15, 'color' => '#333333']],
                ['type' => 'button', 'on_press' => 1000 + $i,
                 'props' => ['label' => 'Open', 'variant' => 'filled', 'disabled' => false]],
            ],
        ];
        $left -= 3;
        $i++;
    }
    for (; $left > 0; $left--) $children[] = ['type' => 'spacer', 'layout' => ['height' => 4]];
    return ['type' => 'column', 'layout' => ['width' => 'fill', 'height' => 'fill'],
            'props' => ['label' => 'frame'], 'children' => $children];
}

function count_nodes(array $n): int {
    $c = 1;
    foreach ($n['children'] ?? [] as $ch) $c += count_nodes($ch);
    return $c;
}

// Walks the tree array through the streaming API (what a PHP renderer that
// emits nodes as it goes would call).
function stream_node(array $n): void {
    $kids = $n['children'] ?? null;
    if ($kids) {
        frvn_node_open($n['type'], $n['layout'] ?? null, $n['style'] ?? null, $n['props'] ?? null, $n['on_press'] ?? 0);
        foreach ($kids as $k) stream_node($k);
        frvn_node_close();
    } else {
        frvn_node_leaf($n['type'], $n['layout'] ?? null, $n['style'] ?? null, $n['props'] ?? null, $n['on_press'] ?? 0);
    }
}

function pct(array $us, float $p): float {
    sort($us);
    return $us[min(count($us) - 1, (int)floor(count($us) * $p))];
}

// Runs $fn $runs times after a warm-up; microseconds per call at p50 and p99.
function measure(int $runs, callable $fn): array {
    for ($i = 0; $i < 20; $i++) $fn($i);
    $us = [];
    for ($i = 0; $i < $runs; $i++) {
        $t = hrtime(true);
        $ok = $fn($i + 20);
        $us[] = (hrtime(true) - $t) / 1000;
        if ($ok === false) throw new RuntimeException('call failed');
    }
    return [pct($us, 0.5), pct($us, 0.99)];
}

// As measure(), but $make($i) prepares each call's argument off the clock.
function measure_with(int $runs, callable $make, callable $fn): array {
    for ($i = 0; $i < 20; $i++) $fn($make($i));
    $us = [];
    for ($i = 0; $i < $runs; $i++) {
        $arg = $make($i + 20);
        $t = hrtime(true);
        $ok = $fn($arg);
        $us[] = (hrtime(true) - $t) / 1000;
        if ($ok === false) throw new RuntimeException('call failed');
        unset($arg);
    }
    return [pct($us, 0.5), pct($us, 0.99)];
}

// A copy of $tree in which every array is new, as a renderer that builds
// its tree again for each frame hands over.
function fresh_copy(array $tree, string $label): array {
    $copy = unserialize(serialize($tree));
    $copy['props']['label'] = $label;
    return $copy;
}

ferrovane_element_init();
printf("%-6s %-28s %10s %10s %10s\n", 'nodes', 'case', 'p50 us', 'p99 us', 'vs json');
foreach ([100, 1000, 3000] as $n) {
    $tree = bench_tree($n);
    if (count_nodes($tree) !== $n) throw new RuntimeException("tree of $n has " . count_nodes($tree));
    $json = measure($runs, function ($i) use (&$tree) { $tree['props']['label'] = "frame $i"; return json_encode($tree); });

    // Every frame differs in its root label, so each one commits.
    $c_build = [];
    $c_total = [];
    $pub = measure($runs, function ($i) use (&$tree, &$c_build, &$c_total) {
        $tree['props']['label'] = "frame $i";
        $ok = ferrovane_element_publish($tree);
        $s = ferrovane_last_publish_stats();
        $c_build[] = $s['build_ms'] * 1000;
        $c_total[] = $s['total_ms'] * 1000;
        return $ok;
    });
    $publish = function ($t) { return ferrovane_element_publish($t); };
    $new = measure_with($runs, function ($i) use (&$tree) { return fresh_copy($tree, "new $i"); }, $publish);
    $skip = measure($runs, function ($i) use (&$tree) { return ferrovane_element_publish($tree); });
    $skip_new = measure_with($runs, function ($i) use (&$tree) { return fresh_copy($tree, $tree['props']['label']); },
                             $publish);
    $stream = measure($runs, function ($i) use (&$tree) {
        $tree['props']['label'] = "frame $i";
        frvn_frame_begin();
        stream_node($tree);
        return frvn_frame_end();
    });
    $rows = [
        ['json_encode (same tree)', $json],
        ['publish (recursive)', $pub],
        ['publish, every array new', $new],
        ['  of which C build', [pct($c_build, 0.5), pct($c_build, 0.99)]],
        ['  of which C total', [pct($c_total, 0.5), pct($c_total, 0.99)]],
        ['publish identical (skip)', $skip],
        ['identical, every array new', $skip_new],
        ['streaming API', $stream],
    ];
    foreach ($rows as [$name, [$p50, $p99]]) {
        printf("%-6d %-28s %10.1f %10.1f %9.2fx\n", $n, $name, $p50, $p99, $p50 / $json[0]);
    }
}

// An identical frame against a full publish (every array new) of 1,000
// nodes, side by side in each round.
$rounds = max(3, (int)(getenv('FRVN_BENCH_ROUNDS') ?: 5));
$tree = bench_tree(1000);
$publish = function ($t) { return ferrovane_element_publish($t); };
$ratios = [];
for ($r = 0; $r < $rounds; $r++) {
    [$full] = measure_with($runs, function ($i) use (&$tree, $r) { return fresh_copy($tree, "round $r frame $i"); },
                           $publish);
    ferrovane_element_publish($tree);
    [$same] = measure($runs, function ($i) use (&$tree) { return ferrovane_element_publish($tree); });
    $ratios[] = $same / $full;
    printf("round %d: identical %.1f us, full %.1f us, identical / full %.3fx\n", $r + 1, $same, $full, $same / $full);
}
sort($ratios);
printf("identical / full publish, 1000 nodes, over %d rounds: min %.3fx median %.3fx max %.3fx\n", $rounds,
       $ratios[0], $ratios[intdiv($rounds, 2)], $ratios[$rounds - 1]);
ferrovane_element_shutdown();
