<?php
// The baseline: the same app kept booted in a plain PHP loop, no host around
// it. Prints "<route> <median ms> <p95 ms>" per route. With --migrate the
// app first runs the migration through its console kernel, as the
// persistent runtime of the benchmark (and of the app at launch) does: the
// console kernel leaves more in the container for every request to pass.
//   php bare_loop.php APP_DIR COUNT [--migrate] ROUTE...
[$script, $app, $count] = array_slice($argv, 0, 3);
$routes = array_slice($argv, 3);
$migrate = ($routes[0] ?? '') === '--migrate';
if ($migrate) {
    array_shift($routes);
}
putenv("LARAVEL_BOOTSTRAP_PATH=$app/bootstrap");
putenv("COMPOSER_AUTOLOADER_PATH=$app/vendor/autoload.php");
require "$app/vendor/ferrovane/mobile/src/Runtime.php";
ob_start();
\Ferro\Mobile\Runtime::boot() or exit(ob_get_clean());
ob_end_clean();
if ($migrate) {
    \Ferro\Mobile\Runtime::artisan('migrate --force');
}
foreach ($routes as $route) {
    $times = [];
    for ($i = 0; $i < 20 + (int) $count; $i++) {
        $t = hrtime(true);
        $request = \Illuminate\Http\Request::create($route, 'GET');
        $response = \Ferro\Mobile\Runtime::dispatch($request);
        ob_start();
        $response->sendContent();
        ob_end_clean();
        if ($i >= 20) {
            $times[] = (hrtime(true) - $t) / 1e6;
        }
    }
    sort($times);
    printf("%s %.3f %.3f\n", $route, $times[intdiv(count($times), 2)], $times[(int) floor(count($times) * 0.95)]);
}
