#include "dispatch_template.h"

#include <string.h>

#include <main/php.h>

#include "embed_layer.h"
#include "php_text.h"

/* The request function, compiled once per engine context: without an opcode
 * cache, compiling the whole template for every request would cost more than
 * many a request itself. Per-request values arrive as its arguments (escaped
 * literals in a one-line call), never through the process environment, which
 * every PHP thread shares. The whole answer is assembled before anything is
 * printed, so a failure at any point yields one clean 500 instead of a second
 * status line inside a body. */
static const char FUNCTION_NAME[] = "__ferro_dispatch";

static const char DEFINITION[] =
    "function __ferro_dispatch(string $method, string $uri, string $script, array $headers, string $cookie,\n"
    "                          string $contentType, bool $webview): void {\n"
    "while (ob_get_level() > 0) { ob_end_clean(); }\n"
    "foreach (array_keys($_SERVER) as $k) {\n"
    "  if (strncmp($k, 'HTTP_', 5) === 0 || $k === 'CONTENT_TYPE' || $k === 'CONTENT_LENGTH') { unset($_SERVER[$k]); }\n"
    "}\n"
    /* The environment carries what the boot set for every runtime; HTTP_ names
     * there are not this request's headers. */
    "if (!$webview) { foreach (getenv() as $k => $v) { if (strncmp($k, 'HTTP_', 5) !== 0) { $_SERVER[$k] = $v; } } }\n"
    "$_SERVER['REQUEST_METHOD'] = $method;\n"
    "$_SERVER['REQUEST_URI'] = $uri;\n"
    "$_SERVER['SCRIPT_FILENAME'] = $script;\n"
    "$_SERVER['PHP_SELF'] = '/ferro.php';\n"
    "$_SERVER['HTTP_HOST'] = '127.0.0.1';\n"
    "$_SERVER['SERVER_NAME'] = '127.0.0.1';\n"
    "$_SERVER['SERVER_PORT'] = '80';\n"
    /* The launch values the runtime's boot put in the environment; a web-view
     * context's own $_SERVER need not carry them. */
    "foreach (['APP_URL', 'FERROVANE_RUNNING', 'FERROVANE_PLATFORM'] as $k) {\n"
    "  $v = getenv($k); if ($v !== false) { $_SERVER[$k] = $v; }\n"
    "}\n"
    "foreach ($headers as $k => $v) { $_SERVER[$k] = $v; }\n"
    "if ($cookie !== '') { $_SERVER['HTTP_COOKIE'] = $cookie; }\n"
    "if ($webview) {\n"
    "  if ($contentType !== '') { $_SERVER['CONTENT_TYPE'] = $contentType; $_SERVER['HTTP_CONTENT_TYPE'] = $contentType; }\n"
    "} else {\n"
    "  if (isset($_SERVER['HTTP_CONTENT_TYPE'])) { $_SERVER['CONTENT_TYPE'] = $_SERVER['HTTP_CONTENT_TYPE']; }\n"
    "  if (isset($_SERVER['HTTP_CONTENT_LENGTH'])) { $_SERVER['CONTENT_LENGTH'] = $_SERVER['HTTP_CONTENT_LENGTH']; }\n"
    "}\n"
    "$q = strpos($uri, '?');\n"
    "$_SERVER['QUERY_STRING'] = $q === false ? '' : (string)substr($uri, $q + 1);\n"
    "$_GET = []; $_POST = []; $_COOKIE = []; $_FILES = []; $_REQUEST = [];\n"
    "if (isset($_SERVER['HTTP_COOKIE']) && $_SERVER['HTTP_COOKIE'] !== '') {\n"
    "  foreach (explode('; ', $_SERVER['HTTP_COOKIE']) as $piece) {\n"
    "    $kv = explode('=', $piece, 2);\n"
    "    if (count($kv) === 2) { $_COOKIE[$kv[0]] = urldecode($kv[1]); }\n"
    "  }\n"
    "}\n"
    "if ($_SERVER['QUERY_STRING'] !== '') { parse_str($_SERVER['QUERY_STRING'], $_GET); }\n"
    "if (in_array($method, ['POST', 'PUT', 'PATCH'], true)) {\n"
    "  $body = file_get_contents('php://input');\n"
    "  if ($body !== false && $body !== '') {\n"
    "    $ct = $webview ? ($_SERVER['CONTENT_TYPE'] ?? '') : ($_SERVER['CONTENT_TYPE'] ?? ($_SERVER['HTTP_CONTENT_TYPE'] ?? ''));\n"
    "    if (stripos($ct, 'application/x-www-form-urlencoded') !== false) { parse_str($body, $_POST); }\n"
    "    $_REQUEST = array_replace($_GET, $_POST, $_COOKIE);\n"
    "  }\n"
    "}\n"
    "try {\n"
    "  $response = \\Ferro\\Mobile\\Runtime::dispatch(\\Illuminate\\Http\\Request::capture());\n"
    "  $level = ob_get_level();\n"
    "  ob_start();\n"
    "  try { $response->sendContent(); }\n"
    "  finally { $content = ''; while (ob_get_level() > $level) { $content = ob_get_clean() . $content; } }\n"
    "  $code = $response->getStatusCode();\n"
    "  $head = 'HTTP/1.1 ' . $code . ' ' . (\\Symfony\\Component\\HttpFoundation\\Response::$statusTexts[$code] ?? 'OK') . \"\\r\\n\";\n"
    "  foreach ($response->headers->all() as $name => $values) {\n"
    "    foreach ((array)$values as $value) {\n"
    /* A CR, LF or NUL in a header would let a value forge headers or a body. */
    "      if (strpbrk($name . ':' . $value, \"\\r\\n\\0\") !== false) { continue; }\n"
    "      $head .= $name . ': ' . $value . \"\\r\\n\";\n"
    "    }\n"
    "  }\n"
    "  echo $head, \"\\r\\n\", $content;\n"
    "} catch (\\Throwable $e) {\n"
    "  while (ob_get_level() > 0) { ob_end_clean(); }\n"
    "  echo \"HTTP/1.1 500 Internal Server Error\\r\\n\", \"Content-Type: text/plain\\r\\n\\r\\n\",\n"
    "       $webview ? 'Webview dispatch error: ' : 'Persistent dispatch error: ',\n"
    "       $e->getMessage(), \"\\n\", $e->getTraceAsString();\n"
    "}\n"
    "}\n";

int ensure_dispatch_function(void)
{
    if (zend_hash_str_exists(EG(function_table), FUNCTION_NAME, sizeof FUNCTION_NAME - 1)) {
        return 0;
    }
    embed_guarded_eval(DEFINITION, "dispatch_template");
    return zend_hash_str_exists(EG(function_table), FUNCTION_NAME, sizeof FUNCTION_NAME - 1) ? 0 : -1;
}

char *build_dispatch_template(const ferro_dispatch_request *req, dispatch_variant variant)
{
    php_text code;
    php_text_init(&code);
    php_text_append_str(&code, "__ferro_dispatch(");
    php_text_literal_str(&code, req->method);
    php_text_append_str(&code, ", ");
    php_text_literal_str(&code, req->uri);
    php_text_append_str(&code, ", ");
    php_text_literal_str(&code, req->script_filename);
    php_text_append_str(&code, ", [");
    if (variant == DISPATCH_PERSISTENT) {
        for (size_t i = 0; i < req->header_count; ++i) {
            char variable[256];
            const ferro_header *h = &req->headers[i];
            if (h->name && h->value && php_text_header_variable(h->name, variable, sizeof variable)) {
                php_text_literal_str(&code, variable);
                php_text_append_str(&code, " => ");
                php_text_literal_str(&code, h->value);
                php_text_append_str(&code, ", ");
            }
        }
    }
    php_text_append_str(&code, "], ");
    php_text_literal_str(&code, req->cookie);
    php_text_append_str(&code, ", ");
    php_text_literal_str(&code, req->content_type);
    php_text_append_str(&code, variant == DISPATCH_WEBVIEW ? ", true);" : ", false);");
    return php_text_take(&code);
}
