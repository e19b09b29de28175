<?php

namespace Ferro\Mobile;

use Illuminate\Contracts\Console\Kernel as ConsoleKernelContract;
use Illuminate\Contracts\Http\Kernel as HttpKernelContract;
use Illuminate\Foundation\Application;
use Illuminate\Foundation\Bootstrap\LoadConfiguration;
use Illuminate\Http\Request;
use Illuminate\Support\Facades\Facade;
use Symfony\Component\Console\Output\BufferedOutput;
use Symfony\Component\HttpFoundation\Response;

/**
 * Keeps one Laravel application booted inside a long-lived PHP thread of the
 * app host and runs requests and console commands through it.
 *
 * Everything is static: the host drives it with short snippets of PHP code
 * evaluated in the same engine, so there is no object to hand around.
 */
final class Runtime
{
    /** @var Application|null */
    private static $app;

    /** @var \Illuminate\Contracts\Http\Kernel|null */
    private static $http;

    /** @var \Illuminate\Contracts\Console\Kernel|null */
    private static $console;

    /** @var string */
    private static $bootError = '';

    /** Container instances that existed once booting was over, and framework ones made since. @var array<string, true> */
    private static $bootInstances = [];

    /** @var int */
    private static $bootTerminating = 0;

    /** @var string */
    private static $bootLocale = 'en';

    /**
     * Reads a variable the host sets for PHP. The host may hand them over as
     * server variables, through $_ENV or as real environment variables.
     */
    public static function env(string $name, ?string $default = null): ?string
    {
        foreach ([$_SERVER, $_ENV] as $source) {
            if (isset($source[$name]) && is_string($source[$name]) && $source[$name] !== '') {
                return $source[$name];
            }
        }
        $value = getenv($name);

        return ($value === false || $value === '') ? $default : $value;
    }

    /** The app's own folder (the one holding artisan, bootstrap/, vendor/). */
    public static function appPath(): string
    {
        $bootstrap = self::env('LARAVEL_BOOTSTRAP_PATH');
        if ($bootstrap !== null) {
            return dirname(rtrim($bootstrap, '/'));
        }

        // src -> mobile -> ferrovane -> vendor -> the app
        return dirname(__DIR__, 4);
    }

    /**
     * Quietens PHP before Laravel takes over error handling: Laravel 8 under
     * PHP 8.4 raises deprecations while its own classes compile, and a
     * displayed notice would land in front of the HTTP status line.
     */
    public static function quietErrors(): void
    {
        error_reporting(E_ALL & ~E_DEPRECATED & ~E_USER_DEPRECATED);
        ini_set('display_errors', '0');
        ini_set('display_startup_errors', '0');
    }

    public static function loadAutoloader(): void
    {
        if (class_exists(Application::class)) {
            return;
        }
        $autoload = self::env('COMPOSER_AUTOLOADER_PATH') ?? self::appPath().'/vendor/autoload.php';
        if (!is_file($autoload)) {
            throw new \RuntimeException("autoloader not found: $autoload");
        }
        require_once $autoload;
    }

    /**
     * Creates (but does not bootstrap) the app, pointed at the host's folders.
     */
    public static function createApplication(): Application
    {
        self::quietErrors();
        self::loadAutoloader();
        // The .env values go to this context's $_SERVER and $_ENV only. Written
        // with putenv() they would be shared by every PHP thread of the
        // process, and each context's end would unset them for all the others.
        \Illuminate\Support\Env::disablePutenv();

        $storage = self::env('LARAVEL_STORAGE_PATH');
        if ($storage !== null) {
            self::ensureStorage($storage);
            // The app folder may be read-only once installed; the service
            // and package manifests Laravel writes at boot go to storage.
            foreach (['APP_SERVICES_CACHE' => 'services.php', 'APP_PACKAGES_CACHE' => 'packages.php'] as $key => $file) {
                if (self::env($key) === null) {
                    $_SERVER[$key] = $_ENV[$key] = $storage.'/framework/cache/'.$file;
                }
            }
        }
        $compiled = self::env('VIEW_COMPILED_PATH');
        if ($compiled !== null && !is_dir($compiled)) {
            @mkdir($compiled, 0777, true);
        }

        $bootstrap = self::env('LARAVEL_BOOTSTRAP_PATH') ?? self::appPath().'/bootstrap';
        $file = rtrim($bootstrap, '/').'/app.php';
        if (!is_file($file)) {
            throw new \RuntimeException("Laravel bootstrap file not found: $file");
        }
        $app = require $file;
        if (!$app instanceof Application) {
            throw new \RuntimeException("$file did not return a Laravel application");
        }

        if ($storage !== null) {
            $app->useStoragePath($storage);
        }
        self::registerCommands();
        $app->afterBootstrapping(LoadConfiguration::class, static function (Application $app) use ($compiled) {
            if ($compiled !== null) {
                $app['config']->set('view.compiled', $compiled);
            }
        });

        return $app;
    }

    /** @var bool */
    private static $commandsRegistered = false;

    /** The package's own console commands, added whenever artisan starts. */
    private static function registerCommands(): void
    {
        if (self::$commandsRegistered) {
            return;
        }
        self::$commandsRegistered = true;
        \Illuminate\Console\Application::starting(static function ($artisan) {
            $artisan->resolve(Async\AsyncRunCommand::class);
        });
    }

    private static function ensureStorage(string $storage): void
    {
        foreach (['app/public', 'framework/cache/data', 'framework/sessions', 'framework/views', 'logs'] as $dir) {
            if (!is_dir("$storage/$dir")) {
                @mkdir("$storage/$dir", 0777, true);
            }
        }
    }

    /**
     * Boots the app for the persistent mode. On failure prints why (the host
     * keeps it as the boot error) and stays unbooted.
     */
    public static function boot(): bool
    {
        if (self::$app !== null) {
            return true;
        }
        self::$bootError = '';
        try {
            $app = self::createApplication();
            $http = $app->make(HttpKernelContract::class);
            $http->bootstrap();

            // Resolve the services every request uses now, so that they count
            // as boot-time state and are not dropped between requests.
            foreach (['db', 'view', 'session', 'cookie', 'auth', 'translator', 'encrypter', 'validator', 'files', 'cache', 'log', 'router'] as $service) {
                if ($app->bound($service)) {
                    $app->make($service);
                }
            }
            self::$app = $app;
            self::$http = $http;
            self::snapshotBootState();
        } catch (\Throwable $e) {
            self::$app = self::$http = self::$console = null;
            self::$bootError = self::describe($e);
            echo 'Laravel failed to boot: ', self::$bootError, "\n";

            return false;
        }

        return true;
    }

    public static function isBooted(): bool
    {
        return self::$app !== null && self::$http !== null;
    }

    public static function bootError(): string
    {
        return self::$bootError;
    }

    public static function app(): ?Application
    {
        return self::$app;
    }

    /**
     * Runs one request through the booted HTTP kernel, terminate step
     * included. Sends nothing: the host prints the returned response itself.
     */
    public static function dispatch(Request $request): Response
    {
        if (!self::isBooted()) {
            throw new \RuntimeException('the Laravel application is not booted'.(self::$bootError !== '' ? ': '.self::$bootError : ''));
        }
        self::resetRequestState();

        $uploads = MultipartParser::fill($request, self::env('FERROVANE_TEMPDIR') ?? sys_get_temp_dir());
        try {
            $response = self::prepareResponse($request, self::$http->handle($request));
            self::$http->terminate($request, $response);
        } finally {
            // Like the engine's own uploads: the temporary files go with the
            // request unless the app moved them.
            foreach ($uploads as $path) {
                if (is_file($path)) {
                    @unlink($path);
                }
            }
        }
        self::dropTerminatingCallbacks();

        return $response;
    }

    /**
     * Runs one console command line (as typed after "php artisan") and
     * returns what it printed.
     */
    public static function artisan(string $command): string
    {
        if (!self::isBooted()) {
            throw new \RuntimeException('the Laravel application is not booted'.(self::$bootError !== '' ? ': '.self::$bootError : ''));
        }
        $kernel = self::consoleKernel();
        $output = new BufferedOutput();
        $listeners = self::eventListeners();
        try {
            // Illuminate's console parses a bare string with Symfony's
            // StringInput, which honours quotes and --options.
            $kernel->call(trim($command), [], $output);
        } catch (\Throwable $e) {
            self::$app->make(\Illuminate\Contracts\Debug\ExceptionHandler::class)->report($e);

            return $output->fetch().'ERROR: '.self::describe($e)."\n";
        } finally {
            self::dropCommandListeners($listeners);
        }

        return $output->fetch();
    }

    /**
     * Runs one console command by name with its parameters given apart
     * (e.g. ['--id' => $id]), so that no value is ever parsed as part of a
     * command line; returns what it printed.
     */
    public static function artisanCall(string $name, array $parameters): string
    {
        if (!self::isBooted()) {
            throw new \RuntimeException('the Laravel application is not booted'.(self::$bootError !== '' ? ': '.self::$bootError : ''));
        }
        $kernel = self::consoleKernel();
        $output = new BufferedOutput();
        $listeners = self::eventListeners();
        try {
            $kernel->call($name, $parameters, $output);
        } catch (\Throwable $e) {
            self::$app->make(\Illuminate\Contracts\Debug\ExceptionHandler::class)->report($e);

            return $output->fetch().'ERROR: '.self::describe($e)."\n";
        } finally {
            self::dropCommandListeners($listeners);
        }

        return $output->fetch();
    }

    /**
     * The app's event listeners by event name, or null where the app uses a
     * dispatcher of its own.
     *
     * @return array<string, list<mixed>>|null
     */
    private static function eventListeners(): ?array
    {
        $events = self::$app->bound('events') ? self::$app['events'] : null;
        if (!$events instanceof \Illuminate\Events\Dispatcher) {
            return null;
        }

        return (function () {
            return $this->listeners;
        })->call($events);
    }

    /**
     * A command adds listeners of its own as it runs (queue:work three on
     * every run, to print each job) and counts on its process ending to drop
     * them. Here the command object lives on between runs: the worker's
     * every pass would add three more, and each job would print a line per
     * pass so far. What the command added goes; a listener added on the way
     * by anything else (a provider loaded for the command) stays.
     *
     * @param array<string, list<mixed>>|null $before
     */
    private static function dropCommandListeners(?array $before): void
    {
        $after = self::eventListeners();
        if ($before === null || $after === null) {
            return;
        }
        $changed = false;
        foreach ($after as $event => $listeners) {
            $kept = array_slice($listeners, 0, count($before[$event] ?? []));
            foreach (array_slice($listeners, count($kept)) as $listener) {
                if (!self::isCommandListener($listener)) {
                    $kept[] = $listener;
                }
            }
            if (count($kept) === count($listeners)) {
                continue;
            }
            $changed = true;
            if ($kept === []) {
                unset($after[$event]);
            } else {
                $after[$event] = $kept;
            }
        }
        if ($changed) {
            (function () use ($after) {
                $this->listeners = $after;
            })->call(self::$app['events']);
        }
    }

    /** A closure of a console command, as it is or as the dispatcher wrapped it. */
    private static function isCommandListener($listener): bool
    {
        for ($depth = 0; $depth < 2 && $listener instanceof \Closure; ++$depth) {
            $function = new \ReflectionFunction($listener);
            if ($function->getClosureThis() instanceof \Symfony\Component\Console\Command\Command) {
                return true;
            }
            $listener = $function->getStaticVariables()['listener'] ?? null;
        }

        return is_array($listener) && ($listener[0] ?? null) instanceof \Symfony\Component\Console\Command\Command;
    }

    private static function consoleKernel(): ConsoleKernelContract
    {
        if (self::$console === null) {
            $before = self::containerInstanceNames(self::$app);
            self::$console = self::$app->make(ConsoleKernelContract::class);
            // The HTTP kernel already ran the bootstrappers; this only loads
            // the deferred providers and the app's commands, which then count
            // as boot-time state too.
            self::$console->bootstrap();
            foreach (array_diff(self::containerInstanceNames(self::$app), $before) as $name) {
                self::$bootInstances[$name] = true;
            }
            self::$bootTerminating = count(self::terminatingCallbacks(self::$app));
        }

        return self::$console;
    }

    /** Ends the app so the engine can shut down cleanly. */
    public static function shutdown(): void
    {
        if (self::$app !== null) {
            try {
                self::resetRequestState();
                if (self::$app->bound('db')) {
                    foreach (self::$app['db']->getConnections() as $name => $connection) {
                        self::$app['db']->disconnect($name);
                    }
                }
                self::$app->flush();
            } catch (\Throwable $e) {
                // Shutting down anyway; nothing useful to do with it.
            }
        }
        Facade::clearResolvedInstances();
        Facade::setFacadeApplication(null);
        self::$app = self::$http = self::$console = null;
        self::$bootInstances = [];
    }

    /**
     * Forgets what one request leaves in a kept-booted app. Laravel assumes a
     * fresh process per request; here the next visitor would otherwise inherit
     * the previous one's session, queued cookies and logged-in user.
     */
    public static function resetRequestState(): void
    {
        $app = self::$app;
        if ($app === null) {
            return;
        }

        // The session store is a singleton and start() merges what it reads
        // into the attributes it already holds: a new store per request.
        if ($app->resolved('session')) {
            $app['session']->forgetDrivers();
        }
        $app->forgetInstance('session.store');

        // Queued cookies are never cleared by the framework after sending.
        if ($app->resolved('cookie')) {
            $app['cookie']->flushQueuedCookies();
        }

        // Guards cache the user (and hold the old session store).
        if ($app->resolved('auth')) {
            $app['auth']->forgetGuards();
        }
        $app->forgetInstance('auth.driver');

        // The redirector was handed the old session store when it was built.
        $app->forgetInstance('redirect');

        // Singletons resolved while serving a request (usually built from that
        // request) are dropped; framework services made at boot stay. A
        // framework service made later (a console command's, say) is never
        // request scoped either: it joins the kept names, so that no later
        // request looks at it again.
        foreach (self::instanceNamesSinceBoot($app) as $name) {
            if (self::isRequestScoped($name)) {
                $app->forgetInstance($name);
            } else {
                self::$bootInstances[$name] = true;
            }
        }

        foreach (['session', 'session.store', 'cookie', 'auth', 'auth.driver', 'redirect', 'request'] as $name) {
            Facade::clearResolvedInstance($name);
        }

        if ($app->getLocale() !== self::$bootLocale) {
            $app->setLocale(self::$bootLocale);
        }

        if ($app->resolved('db')) {
            foreach ($app['db']->getConnections() as $connection) {
                // A request that died inside a transaction must not leave the
                // next one running in it.
                while ($connection->transactionLevel() > 0) {
                    $connection->rollBack();
                }
                $connection->flushQueryLog();
            }
        }
    }

    private static function snapshotBootState(): void
    {
        self::$bootInstances = array_fill_keys(self::containerInstanceNames(self::$app), true);
        self::$bootTerminating = count(self::terminatingCallbacks(self::$app));
        self::$bootLocale = self::$app->getLocale();
    }

    /** Framework services (and their short aliases) are never request scoped. */
    private static function isRequestScoped(string $name): bool
    {
        if (strpos($name, '\\') === false) {
            return false;
        }

        return strncmp($name, 'Illuminate\\', 11) !== 0 && strncmp($name, 'Symfony\\', 8) !== 0
            && strncmp($name, 'Ferro\\Mobile\\', 13) !== 0;
    }

    /** @return list<string> */
    private static function containerInstanceNames(Application $app): array
    {
        return (function () {
            return array_keys($this->instances);
        })->call($app);
    }

    /**
     * The container instances not among the kept names, picked out by the
     * engine in one pass: once a console command has run (the migration at
     * launch) the container holds a hundred names and more, and this runs
     * per request.
     *
     * @return list<string>
     */
    private static function instanceNamesSinceBoot(Application $app): array
    {
        $boot = self::$bootInstances;

        return (function () use ($boot) {
            return array_keys(array_diff_key($this->instances, $boot));
        })->call($app);
    }

    private static function terminatingCallbacks(Application $app): array
    {
        return (function () {
            return $this->terminatingCallbacks;
        })->call($app);
    }

    /**
     * Application::terminate() runs its callbacks but never clears them, so
     * ones registered while serving a request would pile up and run again
     * after every later request.
     */
    private static function dropTerminatingCallbacks(): void
    {
        $keep = self::$bootTerminating;
        (function () use ($keep) {
            if (count($this->terminatingCallbacks) > $keep) {
                $this->terminatingCallbacks = array_slice($this->terminatingCallbacks, 0, $keep);
            }
        })->call(self::$app);
    }

    /**
     * Readies a response for sending as the kernel's own send would: the
     * pages the exception handler renders (404, 405, abort()) skip the
     * router's prepare step and so carry no Content-Type, and the web view
     * drops an answer without one. What is still untyped after prepare()
     * gets PHP's own default, which the engine would have sent itself had
     * it printed the headers.
     */
    public static function prepareResponse(Request $request, Response $response): Response
    {
        $response->prepare($request);
        if (!$response->headers->has('Content-Type')) {
            $mime = (string) ini_get('default_mimetype');
            if ($mime === '') {
                $mime = 'text/html';
            }
            $charset = (string) ini_get('default_charset');
            if ($charset !== '' && stripos($mime, 'text/') === 0 && stripos($mime, 'charset') === false) {
                $mime .= '; charset='.$charset;
            }
            $response->headers->set('Content-Type', $mime);
        }

        return $response;
    }

    /**
     * Prints a response as raw HTTP/1.1 text: status line, one line per
     * header value, a blank line, then the body.
     */
    public static function emitRaw(Response $response): void
    {
        $code = $response->getStatusCode();
        $reason = Response::$statusTexts[$code] ?? 'OK';
        $head = "HTTP/1.1 $code $reason\r\n";
        foreach ($response->headers->all() as $name => $values) {
            foreach ((array) $values as $value) {
                $head .= $name.': '.$value."\r\n";
            }
        }
        echo $head, "\r\n";
        $response->sendContent();
    }

    /** The answer printed when anything throws before a response exists. */
    public static function emitError(\Throwable $e): void
    {
        echo "HTTP/1.1 500 Internal Server Error\r\nContent-Type: text/plain\r\n\r\n",
            'Internal Server Error: ', self::describe($e), "\n";
    }

    private static function describe(\Throwable $e): string
    {
        $text = get_class($e).': '.$e->getMessage().' at '.$e->getFile().':'.$e->getLine();

        return str_replace(["\r", "\n"], ' ', $text);
    }
}
