<?php

namespace Ferro\Mobile;

use Illuminate\Http\Request;
use Illuminate\Http\UploadedFile;

/**
 * Fills a request's fields and files from a multipart/form-data body.
 *
 * A kept-booted runtime gets every body as php://input only: the engine
 * parses multipart bodies just at request start-up, which that runtime never
 * repeats.
 */
final class MultipartParser
{
    /**
     * Parses the body of $request when it is multipart/form-data and nothing
     * parsed it yet, writing each file part to a temporary file in $dir.
     * Returns the temporary files it wrote.
     *
     * @return list<string>
     */
    public static function fill(Request $request, string $dir): array
    {
        $type = (string) $request->headers->get('Content-Type', '');
        if (stripos($type, 'multipart/form-data') === false
            || count($request->files) > 0 || $request->request->count() > 0) {
            return [];
        }
        if (!preg_match('/boundary=(?:"([^"]+)"|([^;\s]+))/i', $type, $m)) {
            return [];
        }
        $delimiter = '--'.($m[1] !== '' ? $m[1] : $m[2]);
        $body = (string) $request->getContent();
        $pos = strpos($body, $delimiter);
        if ($pos === false) {
            return [];
        }
        $pos += strlen($delimiter);
        $fields = [];
        $files = [];
        $written = [];
        $superFiles = [];
        while (substr($body, $pos, 2) !== '--') {
            if (substr($body, $pos, 2) === "\r\n") {
                $pos += 2;
            }
            $next = strpos($body, "\r\n".$delimiter, $pos);
            if ($next === false) {
                break;
            }
            $part = substr($body, $pos, $next - $pos);
            $pos = $next + 2 + strlen($delimiter);
            $split = strpos($part, "\r\n\r\n");
            if ($split === false) {
                continue;
            }
            $head = substr($part, 0, $split);
            $content = (string) substr($part, $split + 4);
            $disposition = '';
            $partType = 'application/octet-stream';
            foreach (explode("\r\n", $head) as $line) {
                $colon = strpos($line, ':');
                if ($colon === false) {
                    continue;
                }
                $name = strtolower(trim(substr($line, 0, $colon)));
                if ($name === 'content-disposition') {
                    $disposition = substr($line, $colon + 1);
                } elseif ($name === 'content-type') {
                    $partType = trim(substr($line, $colon + 1));
                }
            }
            $field = self::dispositionParam($disposition, 'name');
            if ($field === null || $field === '') {
                continue;
            }
            $filename = self::dispositionParam($disposition, 'filename');
            if ($filename === null) {
                self::setByPath($fields, $field, $content);
                continue;
            }
            if ($filename === '' && $content === '') {
                continue; // a file input left empty
            }
            $path = tempnam($dir, 'php');
            if ($path === false || file_put_contents($path, $content) !== strlen($content)) {
                $error = \UPLOAD_ERR_CANT_WRITE;
                $path = (string) $path;
            } else {
                $error = \UPLOAD_ERR_OK;
            }
            $written[] = $path;
            $clientName = basename(str_replace('\\', '/', $filename));
            // Marked as a test file: is_uploaded_file() knows only the
            // engine's own uploads.
            $file = new UploadedFile($path, $clientName, $partType, $error, true);
            self::setByPath($files, $field, $file);
            if (strpos($field, '[') === false) {
                $superFiles[$field] = ['name' => $clientName, 'type' => $partType, 'tmp_name' => $path,
                    'error' => $error, 'size' => strlen($content), 'full_path' => $filename];
            }
        }
        $request->request->replace($fields);
        $request->files->replace($files);
        $_POST = $fields;
        $_FILES = $superFiles;

        return $written;
    }

    private static function dispositionParam(string $disposition, string $key): ?string
    {
        if (preg_match('/(?:^|;)\s*'.$key.'="((?:[^"\\\\]|\\\\.)*)"/i', $disposition, $m)) {
            return preg_replace('/\\\\(.)/s', '$1', $m[1]);
        }
        if (preg_match('/(?:^|;)\s*'.$key.'=([^";\s]*)/i', $disposition, $m)) {
            return $m[1];
        }

        return null;
    }

    /** Puts a value under a form name such as "a", "a[]" or "a[b][c]". */
    private static function setByPath(array &$target, string $name, $value): void
    {
        $open = strpos($name, '[');
        if ($open === false || $open === 0 || substr($name, -1) !== ']') {
            $target[$name] = $value;

            return;
        }
        $keys = [substr($name, 0, $open)];
        foreach (explode('][', substr($name, $open + 1, -1)) as $key) {
            $keys[] = $key;
        }
        $ref = &$target;
        $last = count($keys) - 1;
        foreach ($keys as $i => $key) {
            if ($i === $last) {
                if ($key === '') {
                    $ref[] = $value;
                } else {
                    $ref[$key] = $value;
                }
                break;
            }
            if ($key === '') {
                $ref[] = [];
                end($ref);
                $key = key($ref);
            }
            if (!isset($ref[$key]) || !is_array($ref[$key])) {
                $ref[$key] = [];
            }
            $ref = &$ref[$key];
        }
    }
}
