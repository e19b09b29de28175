<?php
// The request function of the kept-booted runtimes, compiled once into each
// engine context: the build embeds this file, and the text after the opening
// tag is evaluated. The host calls it directly with each request's values as
// arguments (never through the process environment, which every PHP thread
// shares), so nothing is compiled per request. The whole answer is assembled
// before anything is printed, so a failure at any point yields one clean 500
// instead of a second status line inside a body.
//
// $_SERVER starts every request from one saved base: what it held before the
// first request, less the previous request's headers, plus (for the
// persistent runtime) the environment the boot set for every runtime. The
// base is taken again only when $envStamp says the environment changed, so
// no request rescans the environment or sees a key another request set.
function __ferro_dispatch(string $method, string $uri, string $script, array $headers, string $cookie,
                          string $contentType, bool $webview, int $envStamp): void {
static $base = null, $baseStamp = null;
while (ob_get_level() > 0) { ob_end_clean(); }
if ($base === null || $baseStamp !== $envStamp) {
  $server = $base ?? $_SERVER;
  foreach (array_keys($server) as $k) {
    if (strncmp($k, 'HTTP_', 5) === 0 || $k === 'CONTENT_TYPE' || $k === 'CONTENT_LENGTH') { unset($server[$k]); }
  }
  // The environment carries what the boot set for every runtime; HTTP_ names
  // there are not this request's headers.
  if (!$webview) { foreach (getenv() as $k => $v) { if (strncmp($k, 'HTTP_', 5) !== 0) { $server[$k] = $v; } } }
  // The launch values the runtime's boot put in the environment; a web-view
  // context's own $_SERVER need not carry them.
  foreach (['APP_URL', 'FERROVANE_RUNNING', 'FERROVANE_PLATFORM'] as $k) {
    $v = getenv($k); if ($v !== false) { $server[$k] = $v; }
  }
  $server['PHP_SELF'] = '/ferro.php';
  $server['HTTP_HOST'] = '127.0.0.1';
  $server['SERVER_NAME'] = '127.0.0.1';
  $server['SERVER_PORT'] = '80';
  $base = $server;
  $baseStamp = $envStamp;
}
$_SERVER = $base;
$_SERVER['REQUEST_METHOD'] = $method;
$_SERVER['REQUEST_URI'] = $uri;
$_SERVER['SCRIPT_FILENAME'] = $script;
foreach ($headers as $k => $v) { $_SERVER[$k] = $v; }
if ($cookie !== '') { $_SERVER['HTTP_COOKIE'] = $cookie; }
if ($webview) {
  if ($contentType !== '') { $_SERVER['CONTENT_TYPE'] = $contentType; $_SERVER['HTTP_CONTENT_TYPE'] = $contentType; }
} else {
  if (isset($_SERVER['HTTP_CONTENT_TYPE'])) { $_SERVER['CONTENT_TYPE'] = $_SERVER['HTTP_CONTENT_TYPE']; }
  if (isset($_SERVER['HTTP_CONTENT_LENGTH'])) { $_SERVER['CONTENT_LENGTH'] = $_SERVER['HTTP_CONTENT_LENGTH']; }
}
$q = strpos($uri, '?');
$_SERVER['QUERY_STRING'] = $q === false ? '' : (string)substr($uri, $q + 1);
$_GET = []; $_POST = []; $_COOKIE = []; $_FILES = []; $_REQUEST = [];
if (isset($_SERVER['HTTP_COOKIE']) && $_SERVER['HTTP_COOKIE'] !== '') {
  foreach (explode('; ', $_SERVER['HTTP_COOKIE']) as $piece) {
    $kv = explode('=', $piece, 2);
    if (count($kv) === 2) { $_COOKIE[$kv[0]] = urldecode($kv[1]); }
  }
}
if ($_SERVER['QUERY_STRING'] !== '') { parse_str($_SERVER['QUERY_STRING'], $_GET); }
if (in_array($method, ['POST', 'PUT', 'PATCH'], true)) {
  $body = file_get_contents('php://input');
  if ($body !== false && $body !== '') {
    $ct = $webview ? ($_SERVER['CONTENT_TYPE'] ?? '') : ($_SERVER['CONTENT_TYPE'] ?? ($_SERVER['HTTP_CONTENT_TYPE'] ?? ''));
    if (stripos($ct, 'application/x-www-form-urlencoded') !== false) { parse_str($body, $_POST); }
    $_REQUEST = array_replace($_GET, $_POST, $_COOKIE);
  }
}
try {
  $response = \Ferro\Mobile\Runtime::dispatch(\Illuminate\Http\Request::capture());
  $level = ob_get_level();
  ob_start();
  try { $response->sendContent(); }
  finally { $content = ''; while (ob_get_level() > $level) { $content = ob_get_clean() . $content; } }
  $code = $response->getStatusCode();
  // The start screen's request asks for the exception behind a failure,
  // which the host logs (a page never sees it unless it asks).
  if ($code >= 500 && !$webview && isset($_SERVER['HTTP_X_FERRO_START_SCREEN'])
      && isset($response->exception) && $response->exception instanceof \Throwable) {
    $x = $response->exception;
    $response->headers->set('X-Ferro-Exception', str_replace(["\r", "\n", "\0"], ' ',
        get_class($x) . ': ' . $x->getMessage() . ' at ' . $x->getFile() . ':' . $x->getLine()));
  }
  $head = 'HTTP/1.1 ' . $code . ' ' . (\Symfony\Component\HttpFoundation\Response::$statusTexts[$code] ?? 'OK') . "\r\n";
  foreach ($response->headers->all() as $name => $values) {
    foreach ((array)$values as $value) {
      // A CR, LF or NUL in a header would let a value forge headers or a body.
      if (strpbrk($name . ':' . $value, "\r\n\0") !== false) { continue; }
      $head .= $name . ': ' . $value . "\r\n";
    }
  }
  echo $head, "\r\n", $content;
} catch (\Throwable $e) {
  while (ob_get_level() > 0) { ob_end_clean(); }
  $described = str_replace(["\r", "\n", "\0"], ' ',
      get_class($e) . ': ' . $e->getMessage() . ' at ' . $e->getFile() . ':' . $e->getLine());
  echo "HTTP/1.1 500 Internal Server Error\r\n", "Content-Type: text/plain\r\n",
       !$webview && isset($_SERVER['HTTP_X_FERRO_START_SCREEN']) ? "X-Ferro-Exception: $described\r\n" : '',
       "\r\n", $webview ? 'Webview dispatch error: ' : 'Persistent dispatch error: ',
       $e->getMessage(), "\n", $e->getTraceAsString();
}
}
