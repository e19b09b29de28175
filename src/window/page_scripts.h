// The scripts the app puts into the pages of its web view, built as text
// without the toolkit: console capture, the safe-area stylesheet, the page
// helper `Ferro`, the inline inset and colour-scheme values, the delivery of
// an app event, an in-page navigation. Every value that enters a script goes
// through JSON serialisation (ASCII-only), so no text of an event, a path or
// a payload can end a literal or run as code.
#pragma once

#include <nlohmann/json.hpp>

#include <optional>
#include <string>

namespace ferro::page_scripts {

// Document start, every frame: wraps console.log/warn/error/debug so each
// call also posts {type, message} to the "console" message handler.
std::string consoleCapture();

// The safe-area stylesheet, exactly as pages expect it.
const std::string &safeAreaStylesheet();
// Document start, main frame: appends the stylesheet as a style element.
std::string safeAreaStyleInjection();

// Document end, main frame: window.Ferro.on, the Livewire bridge, the body
// class "ferrovane-ios" and text selection off.
std::string ferroHelper();

struct Insets {
    double top = 0, right = 0, bottom = 0, left = 0;
};
// A number of points as the pages receive it: the shortest text that reads
// back as the same double, with ".0" when it is whole ("47.0", "0.0").
std::string pointText(double value);
// Sets --inset-* and --ferro-color-scheme inline on the root element.
std::string insetsInjection(const Insets &insets, const std::string &colorScheme);

// The event name as a JSON string literal, quotes included.
std::string eventNameLiteral(const std::string &name);
// Compact JSON of the payload; none when it cannot be written (text that is
// no UTF-8).
std::optional<std::string> payloadText(const nlohmann::json &payload);
// Raises the DOM event "ferro-event" with {event, payload} on document and
// POSTs the same object to /_ferro/api/events, logging the answer to the
// page console. 'nameLiteral' and 'payloadJson' come from the two functions
// above.
std::string eventDelivery(const std::string &nameLiteral, const std::string &payloadJson);

// A client-side visit through window.router.visit when the page has an
// Inertia router, else a full navigation to the path.
std::string inertiaNavigation(const std::string &path);

inline constexpr const char *kKeyboardShown = "document.body.classList.add('keyboard-visible');";
inline constexpr const char *kKeyboardHidden = "document.body.classList.remove('keyboard-visible');";

// The line the app prints for a message of the console handler: "JS " +
// type + ": " + message; none when the body is not an object with text
// "type" and "message".
std::optional<std::string> consoleLine(const nlohmann::json &body);

} // namespace ferro::page_scripts
