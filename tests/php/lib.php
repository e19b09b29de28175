<?php

// Shared helpers of the PHP-level tests: a private copy of a bundled app,
// the environment the host sets, and a small pass/fail tally.

error_reporting(E_ALL & ~E_DEPRECATED & ~E_USER_DEPRECATED);
ini_set('display_errors', 'stderr');

final class T
{
    public static int $passed = 0;
    public static int $failed = 0;

    public static function check(string $name, bool $ok, string $detail = ''): bool
    {
        if ($ok) {
            self::$passed++;
            echo "ok   $name\n";
        } else {
            self::$failed++;
            echo "FAIL $name", $detail !== '' ? ": $detail" : '', "\n";
        }

        return $ok;
    }

    public static function run(string $name, callable $case): void
    {
        try {
            $case();
        } catch (Throwable $e) {
            self::check($name, false, get_class($e).': '.$e->getMessage().' at '.$e->getFile().':'.$e->getLine());
        }
    }

    public static function finish(): never
    {
        echo self::$passed, ' passed, ', self::$failed, " failed\n";
        exit(self::$failed === 0 && self::$passed > 0 ? 0 : 1);
    }
}

/**
 * Copies the bundled app (a folder or app.zip) into a fresh temp folder and
 * returns [app folder, data folder]; both go away when the test ends.
 */
function make_sandbox(string $source): array
{
    $root = sys_get_temp_dir().'/ferrovane-phptest-'.bin2hex(random_bytes(4));
    $app = "$root/app";
    $data = "$root/data";
    mkdir($app, 0777, true);
    mkdir($data, 0777, true);
    if (is_file($source) && substr($source, -4) === '.zip') {
        sh('unzip -q '.escapeshellarg($source).' -d '.escapeshellarg($app));
    } elseif (is_dir($source)) {
        sh('cp -a '.escapeshellarg(rtrim($source, '/').'/.').' '.escapeshellarg($app));
    } else {
        throw new RuntimeException("no bundled app at $source");
    }
    if (!is_file("$app/artisan") || !is_file("$app/vendor/autoload.php")) {
        throw new RuntimeException("$source is not a bundled app (no artisan / vendor/autoload.php)");
    }
    touch("$data/database.sqlite");
    register_shutdown_function(function () use ($root) {
        sh('rm -rf '.escapeshellarg($root));
    });

    return [$app, $data];
}

function sh(string $command): void
{
    exec($command.' 2>&1', $out, $rc);
    if ($rc !== 0) {
        throw new RuntimeException("$command failed: ".implode("\n", $out));
    }
}

/** The variables the host sets before PHP runs. */
function host_env(string $app, string $data): array
{
    return [
        'LARAVEL_STORAGE_PATH' => "$data/storage",
        'VIEW_COMPILED_PATH' => "$data/views",
        'DB_DATABASE' => "$data/database.sqlite",
        'COMPOSER_AUTOLOADER_PATH' => "$app/vendor/autoload.php",
        'LARAVEL_BOOTSTRAP_PATH' => "$app/bootstrap",
        'FERROVANE_TEMPDIR' => "$data/tmp",
        'FERROVANE_PLATFORM' => 'ios',
        'FERROVANE_RUNNING' => 'true',
        'APP_KEY' => 'base64:'.base64_encode(str_repeat("\x42", 32)),
        'APP_URL' => 'php://127.0.0.1',
        'ASSET_URL' => 'php://127.0.0.1/_assets/',
        'REMOTE_ADDR' => '127.0.0.1',
    ];
}

function apply_env(array $env): void
{
    foreach ($env as $name => $value) {
        putenv("$name=$value");
        $_SERVER[$name] = $_ENV[$name] = $value;
    }
}

function php_binary(): string
{
    $php = getenv('PHP') ?: PHP_BINARY;
    if ($php === '' || !is_executable($php)) {
        throw new RuntimeException('set PHP to the php binary');
    }

    return $php;
}

/**
 * Runs a PHP script in a fresh engine with the given environment (on top of
 * PATH only, as a host would) and returns [stdout, exit code].
 */
function run_php(array $args, array $env, string $cwd): array
{
    $cmd = array_merge([php_binary(), '-n', '-d', 'memory_limit=512M'], $args);
    $env += ['PATH' => getenv('PATH') ?: '/usr/bin:/bin'];
    $proc = proc_open($cmd, [0 => ['pipe', 'r'], 1 => ['pipe', 'w'], 2 => ['pipe', 'w']], $pipes, $cwd, $env);
    if (!is_resource($proc)) {
        throw new RuntimeException('cannot start '.implode(' ', $cmd));
    }
    fclose($pipes[0]);
    $out = stream_get_contents($pipes[1]);
    $err = stream_get_contents($pipes[2]);
    fclose($pipes[1]);
    fclose($pipes[2]);
    $rc = proc_close($proc);
    if ($err !== '' && getenv('FERROVANE_TEST_VERBOSE')) {
        fwrite(STDERR, $err);
    }

    return [$out, $rc];
}
