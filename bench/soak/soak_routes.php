<?php

// The load bench's routes, added to the example app in the soak bundles
// only (bench/soak/make-soak-bundles.sh).
//
// /soak/load is a native start screen that republishes at 60 Hz, calls a
// bridge function every tenth frame, keeps four async tasks and a stream of
// queue jobs running, and holds a PHP web-view element on /soak/page, whose
// script posts and reads notes without pause and reports what each request
// took. Everything is counted in storage/soak-load.json, which the bench
// reads while it runs.

use App\Async\RecordRun;
use App\Http\Middleware\VerifyCsrfToken;
use App\Jobs\PingJob;
use App\Models\Note;
use Ferro\Mobile\Async\AsyncTasks;
use Ferro\Mobile\Native\Screen;
use Illuminate\Http\Request;
use Illuminate\Support\Facades\Route;

$soakStats = fn () => storage_path('soak-load.json');

Route::get('/soak/load', function () use ($soakStats) {
    ferrovane_element_init();
    $stats = ['frames' => 0, 'bridge_calls' => 0, 'bridge_failures' => 0, 'tasks_dispatched' => 0,
        'tasks_done' => 0, 'task_failures' => 0, 'jobs_dispatched' => 0, 'max_frame_gap_ms' => 0.0,
        'gaps_over_100ms' => 0, 'gaps_over_1s' => 0,
        'page' => null, 'updated' => 0.0];
    $tasks = [];
    $period = 1 / 60;
    $next = microtime(true);
    $last = null;
    $written = 0.0;
    for (;;) {
        $now = microtime(true);
        if ($now >= $next) {
            if ($last !== null) {
                $gap = ($now - $last) * 1000;
                $stats['max_frame_gap_ms'] = max($stats['max_frame_gap_ms'], $gap);
                $stats['gaps_over_100ms'] += $gap > 100 ? 1 : 0;
                $stats['gaps_over_1s'] += $gap > 1000 ? 1 : 0;
            }
            $last = $now;
            $next = max($next + $period, $now);
            $frame = ++$stats['frames'];
            ferrovane_element_publish(['type' => 'column', 'id' => 1, 'style' => ['background_color' => '#FFFFFF'],
                'children' => [
                    ['type' => 'text', 'id' => 2, 'props' => ['text' => "frame $frame"]],
                    ['type' => 'column', 'id' => 3, 'layout' => ['width' => ($frame % 60) * 4 + 10, 'height' => 8],
                        'style' => ['background_color' => '#3366FF']],
                    ['type' => 'webview', 'id' => 4, 'layout' => ['width' => 'fill', 'height' => 400],
                        'props' => ['php' => true, 'src' => '/soak/page']],
                ]]);
            if ($frame % 10 === 0) {
                $reply = ferrovane_call('Device.GetInfo', '{}');
                $stats['bridge_calls']++;
                if (!is_string($reply) || json_decode($reply, true) === null) {
                    $stats['bridge_failures']++;
                }
            }
            // Four background tasks at all times.
            foreach ($tasks as $key => $id) {
                if (($outcome = AsyncTasks::result($id)) !== null) {
                    $stats['tasks_done']++;
                    if (($outcome['status'] ?? '') !== 'ok') {
                        $stats['task_failures']++;
                        $stats['last_task_error'] = substr((string) ($outcome['error'] ?? json_encode($outcome)), 0, 300);
                    }
                    unset($tasks[$key]);
                }
            }
            while (count($tasks) < 4) {
                $id = AsyncTasks::store(RecordRun::class, ['sleep_ms' => 150, 'tag' => 'load']);
                $reply = json_decode((string) ferrovane_call('AsyncTask.Dispatch', json_encode(['id' => $id])), true);
                $stats['tasks_dispatched']++;
                if (!($reply['success'] ?? false)) {
                    $stats['task_failures']++;
                    $stats['last_task_error'] = 'dispatch: '.substr(json_encode($reply), 0, 300);
                    break;
                }
                $tasks[] = $id;
            }
            // One job every two seconds here, and the page's; the worker
            // runs what is queued back to back.
            if ($frame % 120 === 0) {
                PingJob::dispatch('load');
                $stats['jobs_dispatched']++;
            }
            if ($now - $written > 1) {
                $written = $now;
                $page = is_file($soakStats().'.page') ? json_decode((string) file_get_contents($soakStats().'.page'), true) : null;
                $stats['page'] = $page;
                $stats['updated'] = $now;
                // This loop is one request that never ends: what it keeps
                // is never freed by a request's end.
                $stats['php_memory'] = memory_get_usage();
                $stats['php_memory_peak'] = memory_get_peak_usage();
                file_put_contents($soakStats().'.tmp', json_encode($stats));
                rename($soakStats().'.tmp', $soakStats());
            }
        }
        $wait = (int) max(1, ($next - microtime(true)) * 1000);
        $event = ferrovane_element_wait_event($wait);
        if ($event !== null && ($event['type'] ?? -1) === Screen::EVENT_HOT_RELOAD) {
            break;
        }
    }

    return response('', 204);
});

Route::withoutMiddleware([VerifyCsrfToken::class])->group(function () use ($soakStats) {
    Route::get('/soak/page', function () {
        return response(<<<'HTML'
<!DOCTYPE html><html><head><meta charset="utf-8"><title>load</title></head><body><p id="out">starting</p>
<script>
var s = {requests: 0, over_1s: 0, max_ms: 0, errors: 0, notes_read: 0};
var n = 0;
function timed(url, options) {
  var t0 = performance.now();
  return fetch(url, options).then(function (r) {
    var ms = performance.now() - t0;
    s.requests++; s.max_ms = Math.max(s.max_ms, ms); if (ms > 1000) s.over_1s++;
    if (!r.ok) s.errors++;
    return r;
  }, function (e) { s.errors++; s.requests++; });
}
function post() {
  var f = new FormData(); f.append('title', 'load-' + (n++)); f.append('body', 'load');
  return timed('/soak/note', {method: 'POST', body: f});
}
function read() {
  return timed('/soak/notes').then(function (r) { return r && r.json(); })
    .then(function (j) { if (j) s.notes_read += j.length; });
}
function loop() {
  var step = n % 20 === 19 ? timed('/jobs/ping', {method: 'POST', body: new URLSearchParams('tag=page')}) : Promise.resolve();
  step.then(post).then(read).then(function () {
    document.getElementById('out').textContent = JSON.stringify(s);
    setTimeout(loop, 10);
  });
}
setInterval(function () { fetch('/soak/stats', {method: 'POST', body: JSON.stringify(s)}); }, 1000);
loop();
</script></body></html>
HTML);
    });
    Route::post('/soak/note', function (Request $request) {
        $note = Note::create(['title' => (string) $request->input('title'), 'body' => (string) $request->input('body')]);

        return response()->json(['id' => $note->id], 201);
    });
    Route::get('/soak/notes', function () {
        return response()->json(Note::orderByDesc('id')->limit(20)->get(['id', 'title']));
    });
    Route::post('/soak/stats', function (Request $request) use ($soakStats) {
        file_put_contents($soakStats().'.page', $request->getContent());

        return response('', 204);
    });
});
