<?php

// Boots a bundled app the way the host's persistent mode does (persistent.php
// once, then many Runtime::dispatch() calls in the same engine) and checks
// that requests work and that no visitor's state reaches another.
//
//   php -n -d memory_limit=512M persistent_test.php APP_DIR_OR_ZIP

require __DIR__.'/lib.php';

if ($argc < 2) {
    fwrite(STDERR, "usage: persistent_test.php APP_DIR_OR_ZIP\n");
    exit(2);
}
[$app, $data] = make_sandbox($argv[1]);
apply_env(host_env($app, $data));

ob_start();
require "$app/vendor/ferrovane/mobile/bootstrap/ios/persistent.php";
$bootOutput = ob_get_clean();

use Ferro\Mobile\Runtime;
use Illuminate\Http\Request;
use Illuminate\Http\UploadedFile;
use Illuminate\Support\Facades\DB;
use Symfony\Component\HttpFoundation\Response;

T::check('persistent.php boots silently', Runtime::isBooted() && $bootOutput === '', "booted=".var_export(Runtime::isBooted(), true)." output=".substr($bootOutput, 0, 300));
if (!Runtime::isBooted()) {
    T::finish();
}

/** A visitor: keeps the cookies it was given, as the web view does. */
final class Client
{
    public array $cookies = [];

    public function send(string $method, string $uri, array $params = [], array $files = [], array $server = []): Response
    {
        $request = Request::create($uri, $method, $params, $this->cookies, $files, $server + [
            'HTTP_HOST' => '127.0.0.1',
            'REMOTE_ADDR' => '127.0.0.1',
        ]);
        $response = Runtime::dispatch($request);
        foreach ($response->headers->getCookies() as $cookie) {
            if ($cookie->isCleared()) {
                unset($this->cookies[$cookie->getName()]);
            } else {
                $this->cookies[$cookie->getName()] = $cookie->getValue();
            }
        }

        return $response;
    }
}

function csrf_of(Response $r): ?string
{
    return preg_match('/name="_token" value="([^"]+)"/', (string) $r->getContent(), $m) ? $m[1] : null;
}

function visits_of(Response $r): ?int
{
    return preg_match('/data-visits="(\d+)"/', (string) $r->getContent(), $m) ? (int) $m[1] : null;
}

/** True when a Location header points at the app's own root. */
function is_home(?string $location): bool
{
    return $location !== null && $location !== '' && preg_match('~^(https?://127\.0\.0\.1)?/?$~', $location) === 1;
}

function set_cookie_names(Response $r): array
{
    return array_map(fn ($line) => strstr($line, '=', true), $r->headers->all()['set-cookie'] ?? []);
}

T::run('migrate --force through Runtime::artisan', function () {
    $out = Runtime::artisan('migrate --force');
    T::check('migrate --force through Runtime::artisan', str_contains($out, 'Migrated:') && str_contains($out, 'create_jobs_table'), trim($out));
});

T::run('the app\'s instances made after the boot go with the request; the boot\'s and the framework\'s stay', function () {
    // After the migration above: the console kernel's instances count as boot state too.
    $app = Runtime::app();
    $names = fn () => (function () { return array_keys($this->instances); })->call($app);
    $boot = array_keys((new ReflectionProperty(Runtime::class, 'bootInstances'))->getValue());
    $app->instance('App\\Probe\\PerRequest', new stdClass());
    $app->instance('Illuminate\\Probe\\Framework', new stdClass());
    Runtime::resetRequestState();
    T::check('an app instance made after the boot is dropped', !in_array('App\\Probe\\PerRequest', $names(), true));
    T::check('a framework instance made after the boot stays', in_array('Illuminate\\Probe\\Framework', $names(), true));
    $lost = array_diff($boot, $names());
    T::check('every instance of the boot stays', $boot !== [] && $lost === [], count($boot).' boot instances, lost: '.implode(', ', $lost));
    $app->forgetInstance('Illuminate\\Probe\\Framework');
});

T::run('GET / gives HTML with a CSRF token and a session cookie', function () {
    $r = (new Client())->send('GET', '/');
    $type = (string) $r->headers->get('content-type');
    T::check('GET / gives HTML with a CSRF token and a session cookie',
        $r->getStatusCode() === 200 && str_starts_with($type, 'text/html')
            && csrf_of($r) !== null && strlen(csrf_of($r)) === 40
            && in_array('laravel_session', set_cookie_names($r), true)
            && str_contains((string) $r->getContent(), 'id="note-form"')
            && stripos((string) $r->getContent(), 'deprecated') === false,
        "status={$r->getStatusCode()} type=$type cookies=".implode(',', set_cookie_names($r)));
});

// Interleaved visitors: each must see only its own counter and token. A kept
// session store would hand the first visitor's data to everyone after it.
T::run('sessions stay apart across interleaved visitors', function () {
    $a = new Client();
    $b = new Client();
    $c = new Client();
    $steps = [[$a, 'A', 1], [$b, 'B', 1], [$a, 'A', 2], [$b, 'B', 2], [$a, 'A', 3], [$c, 'C', 1], [$b, 'B', 3], [$a, 'A', 4]];
    $tokens = [];
    foreach ($steps as $i => [$client, $name, $expected]) {
        $r = $client->send('GET', '/');
        $visits = visits_of($r);
        $token = csrf_of($r);
        T::check("visitor $name request ".($i + 1)." sees its own counter ($expected)", $visits === $expected, "got ".var_export($visits, true));
        if (isset($tokens[$name])) {
            T::check("visitor $name keeps its token on request ".($i + 1), $token === $tokens[$name]);
        }
        $tokens[$name] ??= $token;
    }
    T::check('every visitor got a different CSRF token', count(array_unique($tokens)) === 3, implode(' ', $tokens));
});

T::run('notes', function () {
    $a = new Client();
    $b = new Client();
    $tokenA = csrf_of($a->send('GET', '/'));
    $tokenB = csrf_of($b->send('GET', '/'));
    $title = 'note '.bin2hex(random_bytes(3));

    $cases = [
        // name, client, params, expected status
        ['POST /notes without a token', $a, ['title' => "$title-no-token"], 419],
        ['POST /notes with another visitor\'s token', $a, ['_token' => $tokenB, 'title' => "$title-foreign"], 419],
        ['POST /notes with a wrong token', $a, ['_token' => str_repeat('x', 40), 'title' => "$title-wrong"], 419],
        ['POST /notes failing validation', $a, ['_token' => $tokenA, 'title' => ''], 302],
        ['POST /notes with its token', $a, ['_token' => $tokenA, 'title' => $title, 'body' => 'hello'], 302],
    ];
    foreach ($cases as [$name, $client, $params, $status]) {
        $r = $client->send('POST', '/notes', $params);
        T::check($name." -> $status", $r->getStatusCode() === $status, 'got '.$r->getStatusCode());
    }
    T::check('only the accepted note was stored',
        DB::table('notes')->where('title', 'like', "$title%")->pluck('title')->all() === [$title]);

    $r = $a->send('POST', '/notes', ['_token' => $tokenA, 'title' => "$title-2"]);
    T::check('POST /notes redirects to /', $r->getStatusCode() === 302 && is_home($r->headers->get('location')), (string) $r->headers->get('location'));
    $page = (string) $a->send('GET', '/')->getContent();
    T::check('the redirect target shows the flash and the new note', str_contains($page, 'Note saved.') && str_contains($page, "$title-2"));
    $other = (string) $b->send('GET', '/')->getContent();
    T::check('the flash message is not shown to another visitor', !str_contains($other, 'Note saved.'));
});

T::run('JSON routes', function () {
    $count = DB::table('notes')->count();
    foreach (['/notes.json', '/api/notes'] as $uri) {
        $r = (new Client())->send('GET', $uri);
        $json = json_decode((string) $r->getContent(), true);
        T::check("GET $uri gives the notes as JSON", $r->getStatusCode() === 200
            && str_contains((string) $r->headers->get('content-type'), 'application/json')
            && ($json['count'] ?? null) === $count && count($json['notes'] ?? []) === $count,
            substr((string) $r->getContent(), 0, 200));
    }
});

T::run('redirect routes', function () {
    $cases = [['/go-home', 'is_home'], ['/external', fn ($l) => $l === 'https://example.org/']];
    foreach ($cases as [$uri, $target]) {
        $r = (new Client())->send('GET', $uri);
        T::check("GET $uri redirects", $r->getStatusCode() === 302 && $target($r->headers->get('location')),
            $r->getStatusCode().' '.$r->headers->get('location'));
    }
});

T::run('upload', function () use ($data) {
    $file = tempnam(sys_get_temp_dir(), 'up');
    $bytes = random_bytes(12345);
    file_put_contents($file, $bytes);
    $upload = new UploadedFile($file, 'report.bin', 'application/octet-stream', null, true);
    $r = (new Client())->send('POST', '/upload', [], ['file' => $upload]);
    $json = json_decode((string) $r->getContent(), true);
    T::check('POST /upload answers the name and size', $r->getStatusCode() === 200 && ($json['name'] ?? null) === 'report.bin' && ($json['size'] ?? null) === 12345,
        $r->getStatusCode().' '.substr((string) $r->getContent(), 0, 200));
    T::check('the upload is stored in the host storage folder', @file_get_contents("$data/storage/app/uploads/report.bin") === $bytes);
    @unlink($file);
});

T::run('multipart bodies', function () use ($data) {
    // The kept-booted runtime sees a body only as php://input: the parser
    // fills the request from it, the way the engine would at start-up.
    $bytes = "\0\r\n--".random_bytes(2048)."\r\n";
    $body = "--XyZ\r\n"
        ."Content-Disposition: form-data; name=\"title\"\r\n\r\nFrom a form\r\n"
        ."--XyZ\r\n"
        ."Content-Disposition: form-data; name=\"tags[]\"\r\n\r\none\r\n"
        ."--XyZ\r\n"
        ."Content-Disposition: form-data; name=\"tags[]\"\r\n\r\ntwo\r\n"
        ."--XyZ\r\n"
        ."Content-Disposition: form-data; name=\"meta[a][b]\"\r\n\r\ndeep\r\n"
        ."--XyZ\r\n"
        ."Content-Disposition: form-data; name=\"empty\"; filename=\"\"\r\nContent-Type: application/octet-stream\r\n\r\n\r\n"
        ."--XyZ\r\n"
        ."Content-Disposition: form-data; name=\"file\"; filename=\"C:\\\\dir\\\\r\\\"q\\\".bin\"\r\nContent-Type: application/x-test\r\n\r\n"
        .$bytes."\r\n"
        ."--XyZ--\r\n";
    $request = Request::create('/upload', 'POST', [], [], [], ['CONTENT_TYPE' => 'multipart/form-data; boundary="XyZ"'], $body);
    $written = \Ferro\Mobile\MultipartParser::fill($request, $data);
    T::check('fields, lists and nested names', $request->request->all() === ['title' => 'From a form', 'tags' => ['one', 'two'], 'meta' => ['a' => ['b' => 'deep']]],
        json_encode($request->request->all()));
    $file = $request->files->get('file');
    T::check('a file part becomes an upload with its bytes, type and base name',
        $file instanceof UploadedFile && $file->getClientOriginalName() === 'r"q".bin' && $file->getClientMimeType() === 'application/x-test'
        && file_get_contents($file->getPathname()) === $bytes && count($written) === 1 && $written[0] === $file->getPathname(),
        $file instanceof UploadedFile ? $file->getClientOriginalName() : var_export($file, true));
    T::check('a file input left empty is no upload', !$request->files->has('empty'));
    T::check('$_FILES names the upload', ($_FILES['file']['size'] ?? null) === strlen($bytes) && ($_FILES['file']['full_path'] ?? null) === 'C:\\dir\\r"q".bin',
        json_encode($_FILES['file'] ?? null));
    foreach ($written as $path) {
        @unlink($path);
    }
    $parsed = Request::create('/upload', 'POST', ['already' => 'parsed'], [], [], ['CONTENT_TYPE' => 'multipart/form-data; boundary=XyZ'], $body);
    T::check('a request parsed already is left as it is', \Ferro\Mobile\MultipartParser::fill($parsed, $data) === [] && $parsed->request->all() === ['already' => 'parsed']);

    // Through the booted app: the upload arrives, and its temporary file goes with the request.
    @mkdir("$data/tmp", 0777, true);
    $before = glob("$data/tmp/php*") ?: [];
    $r = Runtime::dispatch(Request::create('/upload', 'POST', [], [], [], ['CONTENT_TYPE' => 'multipart/form-data; boundary=XyZ', 'HTTP_HOST' => '127.0.0.1'], $body));
    $json = json_decode((string) $r->getContent(), true);
    T::check('POST /upload with a multipart body answers the name and size', $r->getStatusCode() === 200 && ($json['name'] ?? null) === 'r"q".bin' && ($json['size'] ?? null) === strlen($bytes),
        $r->getStatusCode().' '.substr((string) $r->getContent(), 0, 200));
    T::check('no temporary upload is left behind', (glob("$data/tmp/php*") ?: []) === $before, implode(',', glob("$data/tmp/php*") ?: []));
});

T::run('queued cookies and signed-in users stay with their request', function () {
    $a = new Client();
    $r = $a->send('GET', '/theme/dark');
    T::check('GET /theme/dark queues its cookie', in_array('theme', set_cookie_names($r), true));
    $r = (new Client())->send('GET', '/notes.json');
    T::check('the next visitor does not get that cookie', !in_array('theme', set_cookie_names($r), true), implode(',', set_cookie_names($r)));

    $r = (new Client())->send('GET', '/as/7');
    T::check('GET /as/7 signs in user 7', (json_decode((string) $r->getContent(), true)['user'] ?? null) === 7);
    $r = (new Client())->send('GET', '/whoami');
    T::check('the next visitor is not signed in', json_decode((string) $r->getContent(), true) === ['user' => null], (string) $r->getContent());
});

T::run('artisan commands', function () {
    $count = DB::table('notes')->count();
    $cases = [
        ['notes:count', "$count"],
        ['notes:count --prefix=n=', "n=$count"],
        ['notes:count --prefix="notes: "', "notes: $count"],
        ["notes:count '--prefix=it is '", "it is $count"],
    ];
    foreach ($cases as [$command, $expected]) {
        $out = Runtime::artisan($command);
        T::check("artisan $command", trim($out) === $expected, var_export($out, true));
    }
    T::check('an unknown command reports an error', str_contains(Runtime::artisan('no:such-command'), 'ERROR'));
});

T::run('queue worker passes', function () {
    // The host's worker runs its pass again and again in one engine, where
    // the command object lives on between runs: what the command adds to
    // the app's events must go with each run, as it would with its process.
    $listeners = fn () => count(\Illuminate\Support\Facades\Event::getListeners(\Illuminate\Queue\Events\JobProcessing::class));
    $counts = [];
    for ($pass = 1; $pass <= 4; $pass++) {
        (new Client())->send('POST', '/jobs/ping', ['tag' => "worker-pass-$pass"]);
        $out = Runtime::artisan('queue:work --once --sleep=0');
        $counts[] = $listeners();
        T::check("worker pass $pass prints its job once", substr_count($out, 'Processing: App\\Jobs\\PingJob') === 1
            && substr_count($out, 'Processed:  App\\Jobs\\PingJob') === 1, trim($out));
    }
    T::check('worker passes add no listeners', count(array_unique($counts)) === 1, implode(',', $counts));
    // A listener added while a command runs by anything but the command (a
    // provider loaded on the way, say) stays.
    app(\Illuminate\Contracts\Console\Kernel::class)->registerCommand(new \Illuminate\Foundation\Console\ClosureCommand('probe:listen', function () {
        \Illuminate\Support\Facades\Event::listen('probe.kept', static function () {});
        \Illuminate\Support\Facades\Event::listen('probe.dropped', fn () => $this->line('heard'));
    }));
    Runtime::artisan('probe:listen');
    T::check("a command's own listener goes with it, another stays", !\Illuminate\Support\Facades\Event::hasListeners('probe.dropped')
        && \Illuminate\Support\Facades\Event::hasListeners('probe.kept'));
});

T::run('queue', function () {
    $tag = 'ping-'.bin2hex(random_bytes(3));
    $r = (new Client())->send('POST', '/jobs/ping', ['tag' => $tag]);
    T::check('POST /jobs/ping queues the job', $r->getStatusCode() === 202 && DB::table('jobs')->count() === 1, $r->getStatusCode().' jobs='.DB::table('jobs')->count());
    T::check('the job has not run yet', DB::table('pings')->where('tag', $tag)->count() === 0);
    $out = Runtime::artisan('queue:work --once --quiet');
    T::check('queue:work --once runs it', DB::table('pings')->where('tag', $tag)->count() === 1 && DB::table('jobs')->count() === 0, 'output='.trim($out).' failed='.DB::table('failed_jobs')->count());
    // Requests still work after the console ran in the same engine.
    T::check('requests still work after console commands', (new Client())->send('GET', '/')->getStatusCode() === 200);
});

T::run('the page event endpoint hands events to listeners by name', function () {
    $seen = [];
    \Illuminate\Support\Facades\Event::listen('Ferro\\Mobile\\Events\\Test', function ($payload) use (&$seen) {
        $seen[] = $payload;
    });
    $ok = Runtime::dispatch(Request::create('/_ferro/api/events', 'POST', [], [], [],
        ['CONTENT_TYPE' => 'application/json', 'HTTP_HOST' => '127.0.0.1'],
        json_encode(['event' => 'Ferro\\Mobile\\Events\\Test', 'payload' => ['mode' => 'dark']])));
    T::check('a posted event is answered 200', $ok->getStatusCode() === 200, 'status='.$ok->getStatusCode().' '.substr((string) $ok->getContent(), 0, 200));
    T::check('the listener got the payload once', $seen === [['mode' => 'dark']], json_encode($seen));
    $bad = Runtime::dispatch(Request::create('/_ferro/api/events', 'POST', [], [], [],
        ['CONTENT_TYPE' => 'application/json', 'HTTP_HOST' => '127.0.0.1'], json_encode(['payload' => []])));
    T::check('an event without a name is refused', $bad->getStatusCode() === 422 && count($seen) === 1, 'status='.$bad->getStatusCode());
});

T::run('many requests do not pile up state', function () {
    $client = new Client();
    $client->send('GET', '/');
    $before = memory_get_usage();
    for ($i = 0; $i < 60; $i++) {
        $client->send('GET', '/notes.json');
    }
    $growth = memory_get_usage() - $before;
    T::check('memory stays flat over 60 requests', $growth < 4 * 1024 * 1024, "grew by $growth bytes");
});

T::run('shutdown', function () {
    Runtime::shutdown();
    T::check('shutdown leaves the runtime unbooted', !Runtime::isBooted());
});

T::finish();
