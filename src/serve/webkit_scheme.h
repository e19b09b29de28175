// The scheme handler on WebKitGTK: the "php" scheme of a web context
// answered by a PHPSchemeHandler, and the cookie store of a network session.
//
// WebKit keeps no cookies for the php scheme itself (a Set-Cookie of a
// scheme answer is ignored and no Cookie header reaches the handler), so the
// handler stores and reads them through the session's cookie manager under
// the domain 127.0.0.1. The scheme is registered secure and CORS-enabled,
// which gives php://127.0.0.1 a secure context with same-origin fetch; it
// must not also be registered local (that breaks same-origin fetch).
//
// WebKitGTK has no stop callback: a load the view drops is seen through a
// weak reference on its request, which WebKit holds until the load ends.
#pragma once

#include <webkit/webkit.h>

#include <memory>

#include "scheme_handler.h"

namespace ferro {

std::shared_ptr<CookieStore> webkitCookieStore(WebKitNetworkSession *session);

// Puts the php scheme on 'context' (once; a later call only replaces the
// handler). 'handler' answers the php:// loads of the context's views that
// are marked PHP-serving without a handler of their own; every other view's
// php:// loads fail (see php_serving.h).
void registerPhpScheme(WebKitWebContext *context, std::shared_ptr<PHPSchemeHandler> handler);

// Marks the view PHP-serving for as long as it lives: its php:// loads go to
// 'handler', or to its context's handler when that is null.
void servePhpPages(WebKitWebView *view, std::shared_ptr<PHPSchemeHandler> handler = nullptr);
bool servesPhpPages(WebKitWebView *view);

} // namespace ferro
