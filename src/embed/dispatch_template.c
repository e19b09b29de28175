#include "dispatch_template.h"

#include <string.h>

#include "php_text.h"

/* Per-request values arrive as literals in $_SERVER, never through the
 * process environment, which every PHP thread shares. The whole answer is
 * assembled before anything is printed, so a failure at any point yields one
 * clean 500 instead of a second status line inside a body. */
static const char HEAD[] =
    "(function () {\n"
    "while (ob_get_level() > 0) { ob_end_clean(); }\n"
    "foreach (array_keys($_SERVER) as $k) {\n"
    "  if (strncmp($k, 'HTTP_', 5) === 0 || $k === 'CONTENT_TYPE' || $k === 'CONTENT_LENGTH') { unset($_SERVER[$k]); }\n"
    "}\n";

/* The environment carries what the boot set for every runtime; HTTP_ names
 * there are not this request's headers. */
static const char ENV_COPY[] =
    "foreach (getenv() as $k => $v) { if (strncmp($k, 'HTTP_', 5) !== 0) { $_SERVER[$k] = $v; } }\n";

static const char FIXED[] =
    "$_SERVER['PHP_SELF'] = '/ferro.php';\n"
    "$_SERVER['HTTP_HOST'] = '127.0.0.1';\n"
    "$_SERVER['SERVER_NAME'] = '127.0.0.1';\n"
    "$_SERVER['SERVER_PORT'] = '80';\n"
    "$_SERVER['APP_URL'] = 'php://127.0.0.1';\n"
    "$_SERVER['FERROVANE_RUNNING'] = 'true';\n"
    "$_SERVER['FERROVANE_PLATFORM'] = 'ios';\n";

static const char CONTENT_FROM_HEADERS[] =
    "if (isset($_SERVER['HTTP_CONTENT_TYPE'])) { $_SERVER['CONTENT_TYPE'] = $_SERVER['HTTP_CONTENT_TYPE']; }\n"
    "if (isset($_SERVER['HTTP_CONTENT_LENGTH'])) { $_SERVER['CONTENT_LENGTH'] = $_SERVER['HTTP_CONTENT_LENGTH']; }\n";

static const char PARSE[] =
    "$q = strpos($_SERVER['REQUEST_URI'], '?');\n"
    "$_SERVER['QUERY_STRING'] = $q === false ? '' : (string)substr($_SERVER['REQUEST_URI'], $q + 1);\n"
    "$_GET = []; $_POST = []; $_COOKIE = []; $_FILES = []; $_REQUEST = [];\n"
    "if (isset($_SERVER['HTTP_COOKIE']) && $_SERVER['HTTP_COOKIE'] !== '') {\n"
    "  foreach (explode('; ', $_SERVER['HTTP_COOKIE']) as $piece) {\n"
    "    $kv = explode('=', $piece, 2);\n"
    "    if (count($kv) === 2) { $_COOKIE[$kv[0]] = urldecode($kv[1]); }\n"
    "  }\n"
    "}\n"
    "if ($_SERVER['QUERY_STRING'] !== '') { parse_str($_SERVER['QUERY_STRING'], $_GET); }\n"
    "if (in_array($_SERVER['REQUEST_METHOD'], ['POST', 'PUT', 'PATCH'], true)) {\n"
    "  $body = file_get_contents('php://input');\n"
    "  if ($body !== false && $body !== '') {\n";

static const char FORM_TYPE_PERSISTENT[] =
    "    $ct = $_SERVER['CONTENT_TYPE'] ?? ($_SERVER['HTTP_CONTENT_TYPE'] ?? '');\n";
static const char FORM_TYPE_WEBVIEW[] = "    $ct = $_SERVER['CONTENT_TYPE'] ?? '';\n";

static const char DISPATCH[] =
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
    "  echo \"HTTP/1.1 500 Internal Server Error\\r\\n\", \"Content-Type: text/plain\\r\\n\\r\\n\",\n";

static const char ERROR_PERSISTENT[] = "       'Persistent dispatch error: ', $e->getMessage(), \"\\n\", $e->getTraceAsString();\n";
static const char ERROR_WEBVIEW[] = "       'Webview dispatch error: ', $e->getMessage(), \"\\n\", $e->getTraceAsString();\n";
static const char TAIL[] = "}\n})();\n";

static void server_value(php_text *code, const char *key, const char *value)
{
    php_text_append_str(code, "$_SERVER[");
    php_text_literal_str(code, key);
    php_text_append_str(code, "] = ");
    php_text_literal_str(code, value);
    php_text_append_str(code, ";\n");
}

char *build_dispatch_template(const ferro_dispatch_request *req, dispatch_variant variant)
{
    php_text code;
    php_text_init(&code);
    php_text_append_str(&code, HEAD);
    if (variant == DISPATCH_PERSISTENT) {
        php_text_append_str(&code, ENV_COPY);
    }
    server_value(&code, "REQUEST_METHOD", req->method);
    server_value(&code, "REQUEST_URI", req->uri);
    server_value(&code, "SCRIPT_FILENAME", req->script_filename);
    php_text_append_str(&code, FIXED);
    if (variant == DISPATCH_PERSISTENT) {
        for (size_t i = 0; i < req->header_count; ++i) {
            char variable[256];
            const ferro_header *h = &req->headers[i];
            if (h->name && h->value && php_text_header_variable(h->name, variable, sizeof variable)) {
                server_value(&code, variable, h->value);
            }
        }
    }
    if (req->cookie && req->cookie[0]) {
        server_value(&code, "HTTP_COOKIE", req->cookie);
    }
    if (variant == DISPATCH_WEBVIEW) {
        if (req->content_type && req->content_type[0]) {
            server_value(&code, "CONTENT_TYPE", req->content_type);
            server_value(&code, "HTTP_CONTENT_TYPE", req->content_type);
        }
    } else {
        php_text_append_str(&code, CONTENT_FROM_HEADERS);
    }
    php_text_append_str(&code, PARSE);
    php_text_append_str(&code, variant == DISPATCH_WEBVIEW ? FORM_TYPE_WEBVIEW : FORM_TYPE_PERSISTENT);
    php_text_append_str(&code, DISPATCH);
    php_text_append_str(&code, variant == DISPATCH_WEBVIEW ? ERROR_WEBVIEW : ERROR_PERSISTENT);
    php_text_append_str(&code, TAIL);
    return php_text_take(&code);
}
