/*
 * Builds the page shown when the app could not start, as one self-contained HTML string. The cause
 * selects a fixed sentence, and the page puts it together with the log path and, if asked for, the
 * detail text. Whatever is not a literal of the page passes through escapeHtml(). Nothing here
 * keeps state or does any input or output, so the functions can be called in any order.
 */
#include "start_failure.h"

#include <glib.h>

namespace ferro {

namespace {

// Makes the text valid UTF-8, then replaces the five characters that have a meaning in HTML text
// or quoted attributes.
std::string escapeHtml(const std::string &text)
{
    // PHP's output and file names need not be UTF-8.
    gchar *valid = g_utf8_make_valid(text.data(), gssize(text.size()));
    std::string out;
    // Going byte by byte is enough: the five characters are ASCII and never occur inside a
    // multi-byte UTF-8 sequence. Each source byte is looked at once, so the ampersand of an entity
    // just written is not escaped again.
    for (const char *c = valid; *c; ++c) {
        switch (*c) {
        case '&':
            out += "&amp;";
            break;
        case '<':
            out += "&lt;";
            break;
        case '>':
            out += "&gt;";
            break;
        case '"':
            out += "&quot;";
            break;
        case '\'':
            out += "&#39;";
            break;
        default:
            out += *c;
        }
    }
    g_free(valid);
    return out;
}

// The header's amber and the detail's dark panel are the page's own, so
// that a picture of the window tells it from any page of the app's.
constexpr const char *kStyle = "html,body{margin:0;background:#fafafa;color:#202124;"
                               "font-family:sans-serif;font-size:16px;line-height:1.5}"
                               "header{background:#b45309;color:#fff;padding:24px}"
                               "h1{margin:0;font-size:22px;line-height:1.3}"
                               "main{padding:8px 24px 24px}"
                               "code{word-break:break-all}"
                               "pre{background:#1f2937;color:#f3f4f6;padding:16px;margin:16px 0 0;"
                               "white-space:pre-wrap;word-break:break-word;font-size:13px}";

} // namespace

// The switch has no default, so a compiler can warn when a new cause has no sentence. FirstPage,
// and any value outside the enum, gets the last one.
std::string startFailureMessage(const StartFailure &failure)
{
    switch (failure.cause) {
    case StartFailure::Cause::Install:
        return "The app could not start: its files could not be unpacked.";
    case StartFailure::Cause::Incomplete:
        return "The app could not start: its files are incomplete.";
    case StartFailure::Cause::PhpError:
        return "The app could not start: its PHP code has an error.";
    case StartFailure::Cause::KeyRead:
        return "The app could not start: its application key could not be read from the keyring.";
    case StartFailure::Cause::KeyStore:
        return "The app could not start: its application key could not be stored.";
    case StartFailure::Cause::FirstPage:
        break;
    }
    return "The app could not start: its first page could not be shown.";
}

// Title and heading are the same for each cause; only the message paragraph tells them apart.
std::string startFailurePage(const StartFailure &failure, const std::string &logPath, bool showDetail)
{
    std::string page = "<!DOCTYPE html><html lang=\"en\"><head><meta charset=\"utf-8\">"
                       "<title>The app could not start</title><style>";
    page += kStyle;
    page += "</style></head><body><header><h1>The app could not start</h1></header><main>";
    page += "<p id=\"message\">" + escapeHtml(startFailureMessage(failure)) + "</p>";
    page += "<p>What happened is written in the debug log: <code id=\"log-path\">" + escapeHtml(logPath) +
            "</code></p>";
    // An empty detail is left out even when asked for, or the page would show an empty dark panel.
    if (showDetail && !failure.detail.empty()) {
        page += "<pre id=\"detail\">" + escapeHtml(failure.detail) + "</pre>";
    }
    page += "</main></body></html>";
    return page;
}

} // namespace ferro
