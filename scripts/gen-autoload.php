<?php

// Writes vendor/autoload.php for a bundled app: a class map built now, at
// bundle time, so the app never scans folders at run time, with every path
// relative to vendor/ so the app folder can be moved after extraction.
//
//   php gen-autoload.php APP_DIR

if ($argc !== 2 || !is_dir($argv[1].'/vendor')) {
    fwrite(STDERR, "usage: gen-autoload.php APP_DIR (with APP_DIR/vendor)\n");
    exit(2);
}
$app = rtrim(realpath($argv[1]), '/');
$vendor = "$app/vendor";

// Folders scanned for classes, relative to the app. Debian's library tree is
// vendor/debian; the app's own namespaces come from its composer.json.
$roots = ['vendor/debian', 'vendor/ferrovane/mobile/src'];
$psr4 = ['Ferro\\Mobile\\' => 'vendor/ferrovane/mobile/src'];
$composer = is_file("$app/composer.json") ? json_decode(file_get_contents("$app/composer.json"), true) : [];
foreach ($composer['autoload']['psr-4'] ?? [] as $prefix => $dir) {
    $dir = rtrim($dir, '/');
    $psr4[$prefix] = $dir;
    if (is_dir("$app/$dir")) {
        $roots[] = $dir;
    }
}

/** @return list<string> fully qualified names of the classes a file declares */
function declared_classes(string $code): array
{
    $tokens = token_get_all($code);
    $namespace = '';
    $classes = [];
    $count = count($tokens);
    for ($i = 0; $i < $count; $i++) {
        $t = $tokens[$i];
        if (!is_array($t)) {
            continue;
        }
        if ($t[0] === T_NAMESPACE) {
            $namespace = '';
            for ($j = $i + 1; $j < $count; $j++) {
                $u = $tokens[$j];
                if ($u === ';' || $u === '{') {
                    break;
                }
                if (is_array($u) && in_array($u[0], [T_STRING, T_NAME_QUALIFIED], true)) {
                    $namespace .= $u[1];
                }
            }
            $i = $j;
        } elseif (in_array($t[0], [T_CLASS, T_INTERFACE, T_TRAIT, T_ENUM], true)) {
            // Skip "::class", "new class" and named arguments called class.
            $prev = $i - 1;
            while ($prev >= 0 && is_array($tokens[$prev]) && $tokens[$prev][0] === T_WHITESPACE) {
                $prev--;
            }
            if ($prev >= 0 && is_array($tokens[$prev]) && in_array($tokens[$prev][0], [T_DOUBLE_COLON, T_NEW], true)) {
                continue;
            }
            for ($j = $i + 1; $j < $count && is_array($tokens[$j]) && $tokens[$j][0] === T_WHITESPACE; $j++);
            if ($j < $count && is_array($tokens[$j]) && $tokens[$j][0] === T_STRING) {
                $classes[] = ltrim($namespace.'\\'.$tokens[$j][1], '\\');
            }
        }
    }

    return $classes;
}

$map = [];
foreach ($roots as $root) {
    $it = new RecursiveIteratorIterator(new RecursiveDirectoryIterator("$app/$root", FilesystemIterator::SKIP_DOTS));
    $files = [];
    foreach ($it as $file) {
        if ($file->isFile() && substr($file->getFilename(), -4) === '.php') {
            $files[] = $file->getPathname();
        }
    }
    sort($files);
    foreach ($files as $path) {
        $code = file_get_contents($path);
        if (!preg_match('/\b(class|interface|trait|enum)\b/i', $code)) {
            continue;
        }
        foreach (declared_classes($code) as $class) {
            // First one wins, like a classmap autoloader.
            $rel = substr($path, strlen($app) + 1);
            $map[strtolower($class)] ??= strncmp($rel, 'vendor/', 7) === 0 ? substr($rel, 7) : '../'.$rel;
        }
    }
}

// Function files the Debian packages' own autoload.php files include (the
// equivalent of composer's "files" entries); other autoload.php files only
// register class loaders, which the class map replaces.
$functionFiles = [];
$it = new RecursiveIteratorIterator(new RecursiveDirectoryIterator("$vendor/debian", FilesystemIterator::SKIP_DOTS));
$autoloads = [];
foreach ($it as $file) {
    if ($file->getFilename() === 'autoload.php') {
        $autoloads[] = $file->getPathname();
    }
}
sort($autoloads);
foreach ($autoloads as $path) {
    preg_match_all('/require(?:_once)?\s*\(?\s*__DIR__\s*\.\s*[\'"]([^\'"]+)[\'"]/', file_get_contents($path), $m);
    foreach ($m[1] as $target) {
        if (basename($target) === 'autoload.php') {
            continue;
        }
        $full = realpath(dirname($path).'/'.$target);
        if ($full !== false) {
            $functionFiles[] = substr($full, strlen($vendor) + 1);
        }
    }
}
$functionFiles = array_values(array_unique($functionFiles));

ksort($map);
$export = var_export($map, true);
file_put_contents("$vendor/ferrovane/classmap.php", "<?php\n\n// Generated at bundle time by gen-autoload.php.\nreturn $export;\n");

$files = var_export($functionFiles, true);
$prefixes = var_export(array_map(function ($dir) { return '../'.$dir; }, $psr4), true);
file_put_contents("$vendor/autoload.php", <<<PHP
<?php

// Generated at bundle time by gen-autoload.php: a class map with paths
// relative to this folder, so the app folder can be moved.

if (!defined('FERROVANE_AUTOLOAD')) {
    define('FERROVANE_AUTOLOAD', __DIR__);

    (function () {
        \$dir = __DIR__;
        \$map = require \$dir.'/ferrovane/classmap.php';
        // Classes added to the app after bundling still load by PSR-4.
        \$prefixes = $prefixes;
        spl_autoload_register(function (\$class) use (\$dir, \$map, \$prefixes) {
            \$key = strtolower(\$class);
            if (isset(\$map[\$key])) {
                require \$dir.'/'.\$map[\$key];
                return;
            }
            foreach (\$prefixes as \$prefix => \$base) {
                if (strncmp(\$class, \$prefix, strlen(\$prefix)) === 0) {
                    \$file = \$dir.'/'.\$base.'/'.str_replace('\\\\', '/', substr(\$class, strlen(\$prefix))).'.php';
                    if (is_file(\$file)) {
                        require \$file;
                    }
                    return;
                }
            }
        }, true, true);

        foreach ($files as \$file) {
            require_once \$dir.'/'.\$file;
        }
    })();
}

PHP);
fprintf(STDERR, "==> autoload: %d classes, %d function files\n", count($map), count($functionFiles));
