<?php

// Makes Composer aware of the packages the bundle step puts into an app's
// vendor/ without Composer installing them (there is no network, and the
// packages come from this repository and from Debian), so that
// `composer dump-autoload` writes the autoloader for them too.
//
//   php vendor-package.php debian VENDOR_DIR/debian/laravel
//       writes a composer.json for Debian's library tree (package
//       debian/laravel): every class by class map, plus the function files
//       Debian's own autoload.php files include
//   php vendor-package.php register APP_DIR PACKAGE_DIR
//       enters PACKAGE_DIR (with its composer.json; Composer looks for it at
//       vendor/<its name>) into the app's vendor/composer/installed.json,
//       replacing an entry of that name, and into the app's requirements

function fail(string $message): never
{
    fwrite(STDERR, "vendor-package: $message\n");
    exit(1);
}

function read_json(string $path): array
{
    $data = json_decode((string) @file_get_contents($path), true);
    if (!is_array($data)) {
        fail("cannot read JSON from $path");
    }

    return $data;
}

function write_json(string $path, array $data): void
{
    $text = json_encode($data, JSON_PRETTY_PRINT | JSON_UNESCAPED_SLASHES | JSON_UNESCAPED_UNICODE)."\n";
    if (file_put_contents("$path.tmp", $text) === false || !rename("$path.tmp", $path)) {
        fail("cannot write $path");
    }
}

function describe_debian(string $tree): void
{
    $tree = realpath($tree) ?: fail("no such folder: $tree");
    // Debian's autoload.php files load their classes by include path and
    // pull in function files after a "// Files" line; the class map replaces
    // the former, the latter become Composer "files" entries.
    $files = [];
    $it = new RecursiveIteratorIterator(new RecursiveDirectoryIterator($tree, FilesystemIterator::SKIP_DOTS));
    foreach ($it as $file) {
        if ($file->getFilename() !== 'autoload.php') {
            continue;
        }
        $code = file_get_contents($file->getPathname());
        preg_match_all('/require(?:_once)?\s*\(?\s*__DIR__\s*\.\s*[\'"]([^\'"]+)[\'"]/', $code, $m);
        foreach ($m[1] as $target) {
            $full = realpath($file->getPath().'/'.$target);
            if ($full !== false && basename($full) !== 'autoload.php') {
                $files[] = substr($full, strlen($tree) + 1);
            }
        }
    }
    $files = array_values(array_unique($files));
    sort($files);
    write_json("$tree/composer.json", [
        'name' => 'debian/laravel',
        'description' => "Debian's packaged Laravel and the libraries it depends on",
        'version' => '1.0.0',
        'type' => 'library',
        'autoload' => ['classmap' => ['.'], 'files' => $files],
    ]);
    fprintf(STDERR, "==> vendor/debian: %d function files\n", count($files));
}

function register(string $app, string $package): void
{
    $app = realpath($app) ?: fail("no such folder: $app");
    $package = realpath($package) ?: fail("no such folder: $package");
    $root = read_json("$app/composer.json");
    $vendor = $app.'/'.rtrim($root['config']['vendor-dir'] ?? 'vendor', '/');
    $meta = read_json("$package/composer.json");
    $name = $meta['name'] ?? fail("$package/composer.json has no name");
    if ($package !== "$vendor/$name") {
        fail("package $name must sit at $vendor/$name, not at $package");
    }
    $version = $meta['version'] ?? '1.0.0';

    // The app requires it, as `composer require` would have recorded: a
    // vendor/ installed without dev packages keeps only what the app requires.
    $root['require'] = ($root['require'] ?? []) + [$name => '*'];
    write_json("$app/composer.json", $root);

    $installedPath = "$vendor/composer/installed.json";
    $installed = is_file($installedPath) ? read_json($installedPath) : ['packages' => [], 'dev' => false, 'dev-package-names' => []];
    // Composer 1 wrote a plain list.
    if (array_is_list($installed)) {
        $installed = ['packages' => $installed, 'dev' => false, 'dev-package-names' => []];
    }
    $installed['packages'] = array_values(array_filter(
        $installed['packages'] ?? [],
        fn ($p) => strtolower($p['name'] ?? '') !== strtolower($name)
    ));
    $entry = [
        'name' => $name,
        'version' => $version,
        'version_normalized' => preg_match('/^\d+(\.\d+){0,3}$/', $version)
            ? implode('.', array_pad(explode('.', $version), 4, '0')) : $version,
        'type' => $meta['type'] ?? 'library',
    ];
    foreach (['description', 'license', 'require', 'autoload', 'extra'] as $key) {
        if (isset($meta[$key])) {
            $entry[$key] = $meta[$key];
        }
    }
    $entry['install-path'] = "../$name";
    $installed['packages'][] = $entry;
    if (!is_dir("$vendor/composer") && !mkdir("$vendor/composer", 0777, true)) {
        fail("cannot create $vendor/composer");
    }
    write_json($installedPath, $installed);
}

match ($argv[1] ?? '') {
    'debian' => $argc === 3 ? describe_debian($argv[2]) : fail('usage: vendor-package.php debian TREE'),
    'register' => $argc === 4 ? register($argv[2], $argv[3]) : fail('usage: vendor-package.php register APP_DIR PACKAGE_DIR'),
    default => fail('usage: vendor-package.php debian TREE | register APP_DIR PACKAGE_DIR'),
};
