/*
 * Builds the scripts that run in the page, and turns a posted console message into a line of text.
 * Values are placed in the scripts as JSON literals, so a quote or line break in them cannot end
 * the string they stand in. literal() throws on text that is not UTF-8; the functions for names,
 * payloads and paths catch this, while insetsInjection() lets it through. eventDelivery() makes no
 * literals itself and expects finished ones, such as eventNameLiteral() and payloadText() return.
 */
#include "page_scripts.h"

#include <charconv>
#include <cmath>

using json = nlohmann::json;

namespace ferro::page_scripts {

namespace {

// ASCII-only JSON text: also U+2028/U+2029 and every control character are
// escaped, so the text is a valid literal in any script position.
std::string literal(const json &value) { return value.dump(-1, ' ', true, json::error_handler_t::strict); }

} // namespace

// Each wrapped method posts its arguments joined by spaces and then calls the original, so the
// page's own console goes on working. The try blocks keep a value that cannot be turned into text,
// or an absent message handler, from throwing into the page code that logged.
std::string consoleCapture()
{
    return R"JS((function(){
  var target = window.console;
  if (!target) { return; }
  ['log', 'warn', 'error', 'debug'].forEach(function(type) {
    var original = target[type];
    target[type] = function() {
      var parts = [];
      for (var i = 0; i < arguments.length; i++) {
        try { parts.push(String(arguments[i])); } catch (e) { parts.push('[unprintable]'); }
      }
      try {
        window.webkit.messageHandlers.console.postMessage({type: type, message: parts.join(' ')});
      } catch (e) {}
      if (typeof original === 'function') { return original.apply(target, arguments); }
    };
  });
})();)JS";
}

const std::string &safeAreaStylesheet()
{
    static const std::string css =
        ":root{--inset-top:env(safe-area-inset-top,0px);--inset-right:env(safe-area-inset-right,0px);"
        "--inset-bottom:env(safe-area-inset-bottom,0px);--inset-left:env(safe-area-inset-left,0px)}"
        "@media(orientation:landscape){.ferrovane-safe-area{padding-right:var(--inset-right);"
        "padding-left:var(--inset-left)}}"
        "@media(orientation:portrait){.ferrovane-safe-area{padding-top:var(--inset-top);"
        "padding-bottom:var(--inset-bottom)}}";
    return css;
}

std::string safeAreaStyleInjection()
{
    // The root element stands in when the script runs before the page has a head.
    return "(function(){var style=document.createElement('style');style.textContent=" + literal(safeAreaStylesheet()) +
           ";(document.head||document.documentElement).appendChild(style);})();";
}

std::string ferroHelper()
{
    // strip() drops leading backslashes on both sides, so a listener for \App\Done also hears
    // App\Done. Livewire is looked up at each event, so it may load after this script. The body's
    // class and style are set only if a body exists when the script runs.
    return R"JS((function(){
  function strip(name) { return String(name).replace(/^\\+/, ''); }
  const Ferro = {
    on: function(name, callback) {
      document.addEventListener('ferro-event', function(e) {
        var wanted = strip(name);
        var got = strip(e.detail && e.detail.event);
        if (wanted === got) { return callback(e.detail.payload, got); }
      });
    }
  };
  window.Ferro = Ferro;
  document.addEventListener('ferro-event', function(e) {
    var name = strip(e.detail && e.detail.event);
    if (window.Livewire) { window.Livewire.dispatch('ferro:' + name, e.detail.payload); }
  });
  if (document.body) {
    document.body.classList.add('ferrovane-ios');
    document.body.style.userSelect = 'none';
  }
})();)JS";
}

// Writes the shortest text that reads back as the same number, with a point whatever the locale:
// 20 gives "20.0" and 12.5 stays "12.5". Text with an exponent is left as it is, and infinity or
// NaN gives "0.0".
std::string pointText(double value)
{
    if (!std::isfinite(value)) {
        return "0.0";
    }
    char buffer[64];
    auto [end, error] = std::to_chars(buffer, buffer + sizeof buffer, value);
    std::string text(buffer, error == std::errc() ? end : buffer);
    if (text.find_first_of(".e") == std::string::npos) {
        text += ".0";
    }
    return text;
}

// The values are set inline on the root element, where they win over the env() defaults of the
// safe-area stylesheet. An inset of 20 is written as "20.0px".
std::string insetsInjection(const Insets &insets, const std::string &colorScheme)
{
    auto px = [](double v) { return literal(pointText(v) + "px"); };
    return "(function(){var root=document.documentElement;if(!root){return;}var s=root.style;"
           "s.setProperty('--inset-top'," +
           px(insets.top) +
           ");"
           "s.setProperty('--inset-right'," +
           px(insets.right) +
           ");"
           "s.setProperty('--inset-bottom'," +
           px(insets.bottom) +
           ");"
           "s.setProperty('--inset-left'," +
           px(insets.left) +
           ");"
           "s.setProperty('--ferro-color-scheme'," +
           literal(colorScheme) + ");})();";
}

std::string eventNameLiteral(const std::string &name)
{
    try {
        return literal(name);
    } catch (const json::exception &) {
        // Text that is no UTF-8 travels with U+FFFD in place of the bad bytes.
        return json(name).dump(-1, ' ', true, json::error_handler_t::replace);
    }
}

// Gives nothing when a string anywhere in the payload is not UTF-8. Unlike an event name, a
// payload is not repaired, so the caller has to handle the empty result.
std::optional<std::string> payloadText(const nlohmann::json &payload)
{
    try {
        return literal(payload);
    } catch (const json::exception &) {
        return std::nullopt;
    }
}

// Both arguments are pasted in unchanged, so they must already be valid JSON. The page's listeners
// run first, without waiting for the server; a failed request, or a reply that is not JSON, only
// ends up in the console.
std::string eventDelivery(const std::string &nameLiteral, const std::string &payloadJson)
{
    return "(function(){var detail={event:" + nameLiteral + ",payload:" + payloadJson + "};" +
           R"JS(document.dispatchEvent(new CustomEvent('ferro-event', {detail: detail}));
fetch('/_ferro/api/events', {
  method: 'POST',
  headers: {'Content-Type': 'application/json', 'X-Requested-With': 'XMLHttpRequest'},
  body: JSON.stringify({event: detail.event, payload: detail.payload})
}).then(function(response) { return response.json(); })
  .then(function(reply) { console.log('API Event Dispatch Success:', JSON.stringify(reply, null, 2)); })
  .catch(function(error) { console.error('API Event Dispatch Error:', error); });
})();)JS";
}

// The router is looked up when the script runs, and without a usable visit() the browser loads the
// path as a full page. Bad bytes in the path are replaced, so a script is still returned.
std::string inertiaNavigation(const std::string &path)
{
    std::string text;
    try {
        text = literal(path);
    } catch (const json::exception &) {
        text = json(path).dump(-1, ' ', true, json::error_handler_t::replace);
    }
    return "(function(){var path=" + text + ";" +
           R"JS(console.log('[Ferrovane] Navigation requested:', path);
if (typeof window.router !== 'undefined' && window.router && typeof window.router.visit === 'function') {
  console.log('[Ferrovane] Using Inertia router.visit():', path);
  window.router.visit(path);
} else {
  console.log('[Ferrovane] Inertia not available, using location.href');
  window.location.href = path;
}
})();)JS";
}

std::optional<std::string> consoleLine(const nlohmann::json &body)
{
    if (!body.is_object()) {
        return std::nullopt;
    }
    auto type = body.find("type");
    auto message = body.find("message");
    // Both types are tested first because get<std::string>() throws on anything else. A body with
    // type "warn" and message "slow" gives "JS warn: slow".
    if (type == body.end() || message == body.end() || !type->is_string() || !message->is_string()) {
        return std::nullopt;
    }
    return "JS " + type->get<std::string>() + ": " + message->get<std::string>();
}

} // namespace ferro::page_scripts
