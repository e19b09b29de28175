<?php

// Runs the one-shot fronts of a bundled app in fresh engines, as the host's
// classic mode does: ferro.php per request (raw HTTP text out), artisan.php
// per console command, and persistent.php's boot report.
//
//   php -n -d memory_limit=512M classic_test.php APP_DIR_OR_ZIP

require __DIR__.'/lib.php';

if ($argc < 2) {
    fwrite(STDERR, "usage: classic_test.php APP_DIR_OR_ZIP\n");
    exit(2);
}
[$app, $data] = make_sandbox($argv[1]);
$env = host_env($app, $data);
$fronts = "$app/vendor/ferrovane/mobile/bootstrap/ios";

function artisan_run(array $argv, array $env, string $fronts, string $app): array
{
    return run_php(array_merge(["$fronts/artisan.php"], $argv), $env + [
        'APP_RUNNING_IN_CONSOLE' => 'true',
        'PHP_SELF' => 'artisan.php',
    ], $app);
}

/** One classic request: CGI-like variables in, raw HTTP text out. */
function ferro_request(string $method, string $uri, array $env, string $fronts, string $app, array $headers = []): string
{
    $query = (string) parse_url($uri, PHP_URL_QUERY);
    $vars = $env + $headers + [
        'REQUEST_METHOD' => $method,
        'REQUEST_URI' => $uri,
        'QUERY_STRING' => $query,
        'SCRIPT_FILENAME' => "$fronts/ferro.php",
        'SCRIPT_NAME' => '/ferro.php',
        'PHP_SELF' => '/ferro.php',
        'HTTP_HOST' => '127.0.0.1',
        'SERVER_PROTOCOL' => 'HTTP/1.1',
    ];
    [$out] = run_php(["$fronts/ferro.php"], $vars, $app);

    return $out;
}

/** Splits raw HTTP text into [status line, list of [name, value], body]. */
function parse_raw(string $raw): array
{
    $end = strpos($raw, "\r\n\r\n");
    if ($end === false) {
        return ['', [], ''];
    }
    $lines = explode("\r\n", substr($raw, 0, $end));
    $status = array_shift($lines);
    $headers = [];
    foreach ($lines as $line) {
        [$name, $value] = explode(': ', $line, 2) + [1 => ''];
        $headers[] = [$name, $value];
    }

    return [$status, $headers, substr($raw, $end + 4)];
}

function header_values(array $headers, string $name): array
{
    return array_values(array_map(fn ($h) => $h[1], array_filter($headers, fn ($h) => $h[0] === $name)));
}

T::run('artisan.php migrate --force', function () use ($env, $fronts, $app) {
    [$out, $rc] = artisan_run(['migrate', '--force'], $env, $fronts, $app);
    T::check('artisan.php migrate --force', $rc === 0 && str_contains($out, 'Migrated:'), "rc=$rc ".trim($out));
});

T::run('artisan.php notes:count', function () use ($env, $fronts, $app) {
    $cases = [[['notes:count'], '0'], [['notes:count', '--prefix=notes: '], 'notes: 0']];
    foreach ($cases as [$argv, $expected]) {
        [$out, $rc] = artisan_run($argv, $env, $fronts, $app);
        T::check('artisan.php '.implode(' ', $argv), $rc === 0 && trim($out) === $expected, "rc=$rc ".var_export($out, true));
    }
    [$out, $rc] = artisan_run(['no:such-command'], $env, $fronts, $app);
    T::check('artisan.php with an unknown command fails', $rc !== 0, "rc=$rc");
});

T::run('ferro.php GET /', function () use ($env, $fronts, $app) {
    $raw = ferro_request('GET', '/', $env, $fronts, $app);
    [$status, $headers, $body] = parse_raw($raw);
    T::check('ferro.php GET / starts with the status line', str_starts_with($raw, "HTTP/1.1 200 OK\r\n"), var_export(substr($raw, 0, 80), true));
    $names = array_map(fn ($h) => $h[0], $headers);
    T::check('header names are lower case and each line is "name: value"',
        $names !== [] && $names === array_map('strtolower', $names) && !in_array('', array_column($headers, 1), true), implode(',', $names));
    $cookies = header_values($headers, 'set-cookie');
    T::check('each cookie gets its own set-cookie line',
        count($cookies) >= 2 && count(array_filter($cookies, fn ($c) => str_starts_with($c, 'laravel_session='))) === 1
            && count(array_filter($cookies, fn ($c) => str_starts_with($c, 'XSRF-TOKEN='))) === 1, implode(' | ', $cookies));
    T::check('content-type is HTML', header_values($headers, 'content-type') === ['text/html; charset=UTF-8']);
    T::check('the body follows the blank line', str_starts_with($body, '<!DOCTYPE html>') && str_contains($body, 'name="_token"') && stripos($body, 'deprecated') === false);
});

T::run('ferro.php status lines', function () use ($env, $fronts, $app) {
    $cases = [
        ['GET', '/nope', "HTTP/1.1 404 Not Found\r\n"],
        ['GET', '/go-home', "HTTP/1.1 302 Found\r\n"],
        ['GET', '/notes.json?x=1', "HTTP/1.1 200 OK\r\n"],
        ['POST', '/notes', "HTTP/1.1 419 OK\r\n"],
    ];
    foreach ($cases as [$method, $uri, $line]) {
        $raw = ferro_request($method, $uri, $env, $fronts, $app);
        T::check("ferro.php $method $uri -> ".trim($line), str_starts_with($raw, $line), var_export(substr($raw, 0, 60), true));
    }
    [, $headers, $body] = parse_raw(ferro_request('GET', '/notes.json', $env, $fronts, $app));
    T::check('ferro.php JSON body', json_decode($body, true) === ['count' => 0, 'notes' => []], $body);
    [, $headers] = parse_raw(ferro_request('GET', '/external', $env, $fronts, $app));
    T::check('ferro.php external redirect', header_values($headers, 'location') === ['https://example.org/']);
});

T::run('ferro.php when the app cannot boot', function () use ($env, $fronts, $app, $data) {
    $raw = ferro_request('GET', '/', ['LARAVEL_BOOTSTRAP_PATH' => "$data/no-such-app/bootstrap"] + $env, $fronts, $app);
    $prefix = "HTTP/1.1 500 Internal Server Error\r\nContent-Type: text/plain\r\n\r\n";
    $message = substr($raw, strlen($prefix));
    T::check('ferro.php answers 500 with a one-line message', str_starts_with($raw, $prefix) && $message !== '' && substr_count(rtrim($message, "\n"), "\n") === 0 && str_contains($message, 'no-such-app'), var_export($raw, true));
});

// What the host evaluates in its persistent thread right after persistent.php.
$probe = 'require getenv("FERRO_PERSISTENT"); echo "|", \Ferro\Mobile\Runtime::isBooted() ? "1" : "0";';
T::run('persistent.php boot report', function () use ($env, $fronts, $app, $data, $probe) {
    $cases = [
        ['boots', $env, fn ($out) => $out === '|1'],
        ['reports a missing app', ['LARAVEL_BOOTSTRAP_PATH' => "$data/nowhere/bootstrap"] + $env,
            fn ($out) => str_ends_with($out, '|0') && str_contains($out, 'nowhere/bootstrap/app.php')],
        ['reports a missing autoloader', ['COMPOSER_AUTOLOADER_PATH' => "$data/none/autoload.php"] + $env,
            fn ($out) => str_ends_with($out, '|0') && str_contains($out, 'autoloader not found')],
    ];
    foreach ($cases as [$name, $vars, $ok]) {
        [$out] = run_php(['-r', $probe], $vars + ['FERRO_PERSISTENT' => "$fronts/persistent.php"], $app);
        T::check("persistent.php $name", $ok($out), var_export($out, true));
    }
});

T::finish();
