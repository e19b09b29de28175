<?php

// Runs Debian's Composer (the `composer` package) under this project's PHP:
//
//   php composer.php COMMAND [OPTIONS...]        (as `composer` would take them)
//
// Debian 12's Composer was written for PHP 8.2. Under 8.4 its own files raise
// deprecation notices as they load, and Composer's handler for those notices
// prints through a class that is itself still loading, which ends in a fatal
// error. Loading that class first, with deprecations silenced, is enough.

$composer = getenv('FERROVANE_COMPOSER_HOME') ?: '/usr/share/php/Composer';
if (!is_file("$composer/autoload.php")) {
    fwrite(STDERR, "composer.php: Debian's Composer is not installed ($composer/autoload.php missing): apt-get install composer\n");
    exit(1);
}

$level = error_reporting(E_ALL & ~E_DEPRECATED & ~E_USER_DEPRECATED);
require "$composer/autoload.php";
class_exists(Composer\Pcre\Preg::class);
error_reporting($level);

$application = new Composer\Console\Application();
exit($application->run());
