/*
 * Requests the first screen from PHP and turns the answer into one of three outcomes: a hand-over
 * to the web view, a failed start, or nothing when PHP drew the screen itself. The request runs on
 * the PHP queue, the answer is parsed there, and changes to the front end are passed to the main
 * queue. The watchdog runs beside this and steps in if the app is still not initialised after the
 * delay. Both sides test the same initialised flag on the main thread, which is how a late failure
 * or a late timer finds that it has nothing left to do. Queued work shares the state block by
 * reference count, so it does not depend on the object that started it.
 */
#include "platform_start.h"

#include <glib.h>

#include <charconv>
#include <string_view>
#include <vector>

#include "app_state.h"
#include "boot_state.h"
#include "console_log.h"
#include "debug_logger.h"
#include "main_queue.h"
#include "persistent_runtime.h"

namespace ferro {

namespace {

// Returns a view into the caller's text, not a copy, so it is valid only as long as that text is.
std::string_view trimBlanks(std::string_view text)
{
    while (!text.empty() && (text.front() == ' ' || text.front() == '\t')) {
        text.remove_prefix(1);
    }
    while (!text.empty() && (text.back() == ' ' || text.back() == '\t')) {
        text.remove_suffix(1);
    }
    return text;
}

// Only the line is lowered, so the prefix must already be in lower case. The ASCII function keeps
// the result independent of the locale.
bool startsWithLower(std::string_view line, std::string_view prefix)
{
    if (line.size() < prefix.size()) {
        return false;
    }
    for (std::size_t i = 0; i < prefix.size(); ++i) {
        if (g_ascii_tolower(line[i]) != prefix[i]) {
            return false;
        }
    }
    return true;
}

// Takes one optional sign and then digits only: "302" gives 302 and "-5" gives -5, while "", "+"
// and "30x" give none. Values above INT32_MAX are refused before the narrowing cast.
std::optional<int> decimal(std::string_view piece)
{
    std::string_view digits = piece;
    if (!digits.empty() && (digits.front() == '+' || digits.front() == '-')) {
        digits.remove_prefix(1);
    }
    if (digits.empty() || digits.find_first_not_of("0123456789") != std::string_view::npos) {
        return std::nullopt;
    }
    long long value = 0;
    auto [end, error] = std::from_chars(digits.data(), digits.data() + digits.size(), value);
    if (error != std::errc() || end != digits.data() + digits.size() || value > INT32_MAX) {
        return std::nullopt;
    }
    // Reading the first character is valid here, because an empty piece has already been turned
    // away with the empty digits.
    return static_cast<int>(piece.front() == '-' ? -value : value);
}

// The path of an absolute location, kept percent-encoded so that the web
// view loads what the redirect named (a decoded "%3F" would become a query).
std::string locationPath(const std::string &location)
{
    GError *error = nullptr;
    // c_str() would end at an embedded NUL and parse a shortened address, so such a location is
    // not parsed and falls back to "/".
    GUri *uri = location.find('\0') == std::string::npos ? g_uri_parse(location.c_str(), G_URI_FLAGS_ENCODED, &error)
                                                         : nullptr;
    if (!uri) {
        g_clear_error(&error);
        return "/";
    }
    // The returned path belongs to the GUri, so it is copied before the reference is dropped.
    std::string path = g_uri_get_path(uri);
    g_uri_unref(uri);
    return path;
}

} // namespace

FerroSessionExit FerroSessionExit::parse(const std::string &answer)
{
    FerroSessionExit exit;
    std::string_view head(answer);
    // Cuts the body off, so that a line in it that looks like a header is not read as one. Without
    // a blank line the whole answer counts as the head.
    if (std::size_t end = head.find("\r\n\r\n"); end != std::string_view::npos) {
        head = head.substr(0, end);
    }
    std::vector<std::string_view> lines;
    // Adds a line before testing for the end, so even an empty answer gives one (empty) line and
    // lines.front() is valid.
    for (std::size_t start = 0;;) {
        std::size_t end = head.find("\r\n", start);
        lines.push_back(head.substr(start, end == std::string_view::npos ? std::string_view::npos : end - start));
        if (end == std::string_view::npos) {
            break;
        }
        start = end + 2;
    }
    std::string_view first = lines.front();
    // For "HTTP/1.1 302 Found" the rest is "302 Found" and the piece up to the next space is
    // "302". If the piece is no number, the status stays at 200.
    if (std::size_t space = first.find(' '); space != std::string_view::npos) {
        std::string_view rest = first.substr(space + 1);
        if (auto status = decimal(rest.substr(0, rest.find(' ')))) {
            exit.status = *status;
        }
    }
    // The first match wins even when its value is empty: the optional is then set, and a later
    // header of the same name is passed over.
    for (std::string_view line : lines) {
        if (!exit.location && startsWithLower(line, "location:")) {
            exit.location = std::string(trimBlanks(line.substr(line.find(':') + 1)));
        } else if (!exit.exception && startsWithLower(line, "x-ferro-exception:")) {
            exit.exception = std::string(trimBlanks(line.substr(line.find(':') + 1)));
        }
    }
    if (exit.status >= 300 && exit.status <= 399 && exit.location && !exit.location->empty()) {
        const std::string &location = *exit.location;
        // Both tests look at the start only, and "http" covers https as well. A location such as
        // "/login?next=1" takes the other branch and keeps its query.
        if (location.rfind("http", 0) == 0 || location.rfind("php:", 0) == 0) {
            exit.exitPath = locationPath(location);
        } else {
            exit.exitPath = location;
        }
    }
    return exit;
}

// Shared by copies of PlatformStart and by the queued callbacks. The runtime is a plain pointer,
// so it must outlive that work.
struct PlatformStart::State {
    PersistentPHPRuntime *runtime;
    Seam seam;
    std::chrono::milliseconds watchdogDelay;
};

PlatformStart::PlatformStart() : PlatformStart(PersistentPHPRuntime::shared()) {}

PlatformStart::PlatformStart(PersistentPHPRuntime &runtime, Seam seam, std::chrono::milliseconds watchdogDelay)
{
    // Calling an empty std::function throws, so the five hooks that are called without a test get
    // a default. The other three may stay empty and are tested before use.
    if (!seam.allowWebView) {
        seam.allowWebView = [](std::optional<std::string> path) { BootState::shared().allowWebView(std::move(path)); };
    }
    if (!seam.setElementUIActive) {
        seam.setElementUIActive = [](bool) {};
    }
    if (!seam.isInitialized) {
        seam.isInitialized = [] { return AppState::shared().isInitialized.get(); };
    }
    if (!seam.markInitialized) {
        seam.markInitialized = [] { AppState::shared().markInitialized(); };
    }
    if (!seam.failStart) {
        seam.failStart = [](StartFailure failure) { BootState::shared().failStart(std::move(failure)); };
    }
    state_ = std::make_shared<State>(State{&runtime, std::move(seam), watchdogDelay});
}

void PlatformStart::startFerroSession(const std::string &startPath)
{
    auto state = state_;
    PlatformStart self = *this;
    // Captures a copy instead of 'this', so the caller's object may be gone when the request runs.
    // The lambda is mutable because handleFerroSessionExit() is not const.
    state->runtime->executeOnPHPThreadAsync([self, state, startPath]() mutable {
        consoleLog("[FerroBoot] 🚀 Direct ferro dispatch: " + startPath);
        // The header asks PHP to name the exception behind a failed answer.
        std::string answer = state->runtime->dispatch(
            {"GET", startPath, std::nullopt, std::nullopt, {{kStartScreenHeader, "1"}}});
        self.handleFerroSessionExit(answer, startPath);
    });
}

void PlatformStart::handleFerroSessionExit(const std::string &answer, const std::string &startPath)
{
    FerroSessionExit exit = FerroSessionExit::parse(answer);
    consoleLog("[FerroBoot] Ferro session exited: status=" + std::to_string(exit.status) +
               " location=" + exit.location.value_or("nil"));
    // Tested before the redirect, so a 5xx answer goes to the error path whatever else its headers
    // say.
    if (exit.status >= 500) {
        failedSession(exit, answer, startPath);
        return;
    }
    // Without a redirect there is nothing to hand over: PHP has published a tree, or the watchdog
    // remains as the fallback.
    if (!exit.exitPath) {
        return;
    }
    auto state = state_;
    MainQueue::async([state, path = *exit.exitPath] {
        consoleLog("[FerroBoot] ⇄ EXIT_WEB → " + path);
        state->seam.allowWebView(path);
        state->seam.setElementUIActive(false);
        // Comes after the path and the layer are set, because the main window drops its splash
        // once the app is initialised.
        state->seam.markInitialized();
        if (state->seam.exitedToWeb) {
            state->seam.exitedToWeb(path);
        }
    });
}

void PlatformStart::failedSession(const FerroSessionExit &exit, const std::string &answer, const std::string &startPath)
{
    std::string exception = exit.exception.value_or("");
    if (exception.empty()) {
        // An exception outside Laravel's handler: the dispatch's own 500
        // names it on the body's first line.
        static constexpr std::string_view kDispatchError = "Persistent dispatch error: ";
        std::size_t body = answer.find("\r\n\r\n");
        // The separator is four characters long, so body + 4 is at most the answer's length and
        // compare() cannot throw, even with an empty body.
        if (body != std::string::npos && answer.compare(body + 4, kDispatchError.size(), kDispatchError) == 0) {
            const std::size_t from = body + 4 + kDispatchError.size();
            // A body of "Persistent dispatch error: Boom" followed by a newline and more text
            // gives "Boom". Without a newline the length is larger than what is left, and substr()
            // takes the rest.
            exception = answer.substr(from, answer.find('\n', from) - from);
        }
    }
    const std::string what = "HTTP " + std::to_string(exit.status) + " for " + startPath;
    DebugLogger::shared().log("❌ The start screen failed: " + what +
                              (exception.empty() ? std::string(" (no exception named)") : ": " + exception));
    StartFailure failure = exception.empty() ? StartFailure{StartFailure::Cause::FirstPage, what}
                                             : StartFailure{StartFailure::Cause::PhpError, exception};
    auto state = state_;
    MainQueue::async([state, failure = std::move(failure)]() mutable {
        // A tree shown first was the app's start: what fails after it is
        // the screen's own business.
        if (state->seam.isInitialized()) {
            return;
        }
        // The error page at once, rather than after the watchdog: the web
        // layer shows it in place of the start path.
        state->seam.failStart(std::move(failure));
        state->seam.allowWebView(std::nullopt);
        if (state->seam.failedToStart) {
            state->seam.failedToStart();
        }
    });
}

void PlatformStart::startFirstContentWatchdog()
{
    auto state = state_;
    MainQueue::asyncAfter(state->watchdogDelay, [state] {
        if (state->seam.isInitialized()) {
            return;
        }
        consoleLog("[FerroBoot] ⏰ No content 10s after ferro boot — falling back to WebView");
        state->seam.allowWebView(std::nullopt);
        // Also settles a failure that comes in later: failedSession() then finds the app
        // initialised and leaves the screen alone.
        state->seam.markInitialized();
        if (state->seam.fellBackToWeb) {
            state->seam.fellBackToWeb();
        }
    });
}

} // namespace ferro
