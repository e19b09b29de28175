/*
 * Resolves an element's icon name to a platform symbol name. A name with a dot passes through as a
 * symbol already; others are looked up in a fixed table, then converted by dropping separators,
 * and what is left becomes a default circle. The last two outcomes are guesses and are logged once
 * per name through the logger given to IconNames. The shared instance serves callers that bring
 * none of their own.
 */
#include "icon_names.h"

#include <algorithm>
#include <unordered_map>
#include <utility>

#include "console_log.h"

namespace ferro {

namespace {

// Element icon name -> platform symbol, grouped by symbol.
constexpr std::pair<std::string_view, std::string_view> kManual[] = {
    {"dashboard", "square.grid.2x2"},
    {"home", "house.fill"},
    {"menu", "line.3.horizontal"},
    {"settings", "gearshape.fill"},
    {"account", "person.circle.fill"},
    {"profile", "person.circle.fill"},
    {"user", "person.circle.fill"},
    {"person", "person.fill"},
    {"orders", "receipt.fill"},
    {"receipt", "receipt.fill"},
    {"cart", "cart.fill"},
    {"shopping", "cart.fill"},
    {"shop", "storefront.fill"},
    {"store", "storefront.fill"},
    {"products", "shippingbox.fill"},
    {"inventory", "shippingbox.fill"},
    {"chart", "chart.bar.fill"},
    {"barchart", "chart.bar.fill"},
    {"analytics", "chart.xyaxis.line"},
    {"summary", "doc.text.fill"},
    {"report", "doc.text.fill"},
    {"assessment", "doc.text.fill"},
    {"file", "doc.text.fill"},
    {"description", "doc.text.fill"},
    {"clock", "clock.fill"},
    {"schedule", "clock.fill"},
    {"time", "clock.fill"},
    {"calendar", "calendar"},
    {"history", "clock.arrow.circlepath"},
    {"add", "plus"},
    {"plus", "plus"},
    {"edit", "pencil"},
    {"delete", "trash.fill"},
    {"save", "square.and.arrow.down.fill"},
    {"search", "magnifyingglass"},
    {"filter", "line.3.horizontal.decrease.circle"},
    {"refresh", "arrow.clockwise"},
    {"repeat", "arrow.2.squarepath"},
    {"arrow_back", "arrow.left"},
    {"share", "square.and.arrow.up"},
    {"download", "arrow.down.circle.fill"},
    {"upload", "arrow.up.circle.fill"},
    {"notifications", "bell.fill"},
    {"bell", "bell.fill"},
    {"message", "message.fill"},
    {"email", "envelope.fill"},
    {"mail", "envelope.fill"},
    {"chat", "bubble.left.and.bubble.right.fill"},
    {"chat-bubble-left-right", "bubble.left.and.bubble.right.fill"},
    {"chat-bubbles", "bubble.left.and.bubble.right.fill"},
    {"chat_bubble", "bubble.left"},
    {"chat_bubble_outline", "bubble.left"},
    {"phone", "phone.fill"},
    {"back", "chevron.left"},
    {"chevron_left", "chevron.left"},
    {"forward", "chevron.right"},
    {"chevron_right", "chevron.right"},
    {"up", "chevron.up"},
    {"chevron_up", "chevron.up"},
    {"expand_less", "chevron.up"},
    {"down", "chevron.down"},
    {"chevron_down", "chevron.down"},
    {"expand_more", "chevron.down"},
    {"play_arrow", "play.fill"},
    {"play_circle", "play.circle.fill"},
    {"play_circle_filled", "play.circle.fill"},
    {"pause", "pause.fill"},
    {"stop", "stop.fill"},
    {"skip_next", "forward.fill"},
    {"skip_previous", "backward.fill"},
    {"volume_up", "speaker.wave.3.fill"},
    {"speaker", "speaker.wave.3.fill"},
    {"volume_off", "speaker.slash.fill"},
    {"speaker-muted", "speaker.slash.fill"},
    {"speaker-off", "speaker.slash.fill"},
    {"mute", "speaker.slash.fill"},
    {"playlist_add", "text.badge.plus"},
    {"cast", "tv.and.hifispeaker.fill"},
    {"videocam", "video.fill"},
    {"video", "video.fill"},
    {"thumb_up", "hand.thumbsup.fill"},
    {"thumb_up_off_alt", "hand.thumbsup"},
    {"thumb_up_outline", "hand.thumbsup"},
    {"thumb_down", "hand.thumbsdown.fill"},
    {"thumb_down_off_alt", "hand.thumbsdown"},
    {"thumb_down_outline", "hand.thumbsdown"},
    {"verified", "checkmark.seal.fill"},
    {"check", "checkmark.circle.fill"},
    {"done", "checkmark.circle.fill"},
    {"close", "xmark.circle.fill"},
    {"check_box", "checkmark.square.fill"},
    {"checkbox", "checkmark.square.fill"},
    {"check_box_outline", "square"},
    {"check_box_outline_blank", "square"},
    {"checkbox_outline", "square"},
    {"radio_button_checked", "circle.inset.filled"},
    {"radio_checked", "circle.inset.filled"},
    {"radio_button_unchecked", "circle"},
    {"radio_unchecked", "circle"},
    {"radio_button", "circle"},
    {"warning", "exclamationmark.triangle.fill"},
    {"error", "exclamationmark.circle.fill"},
    {"info", "info.circle.fill"},
    {"about", "info.circle.fill"},
    {"information-circle", "info.circle.fill"},
    {"login", "arrow.right.square.fill"},
    {"logout", "arrow.left.square.fill"},
    {"exit", "arrow.left.square.fill"},
    {"lock", "lock.fill"},
    {"unlock", "lock.open.fill"},
    {"favorite", "heart.fill"},
    {"heart", "heart.fill"},
    {"favorite_border", "heart"},
    {"heart_outline", "heart"},
    {"star", "star.fill"},
    {"bookmark", "bookmark.fill"},
    {"bookmark_border", "bookmark"},
    {"bookmark_outline", "bookmark"},
    {"image", "photo.fill"},
    {"photo", "photo.fill"},
    {"image-plus", "photo.badge.plus"},
    {"folder", "folder.fill"},
    {"folder-lock", "folder.fill.badge.minus"},
    {"book-open", "book.fill"},
    {"camera", "camera.fill"},
    {"qrcode", "qrcode"},
    {"qr-code", "qrcode"},
    {"qr", "qrcode"},
    {"device-phone-mobile", "iphone"},
    {"smartphone", "iphone"},
    {"vibrate", "iphone.radiowaves.left.and.right"},
    {"finger-print", "touchid"},
    {"fingerprint", "touchid"},
    {"light-bulb", "lightbulb.fill"},
    {"lightbulb", "lightbulb.fill"},
    {"flashlight", "lightbulb.fill"},
    {"map", "map.fill"},
    {"location", "map.fill"},
    {"globe-alt", "globe"},
    {"globe", "globe"},
    {"web", "globe"},
    {"bolt", "bolt.fill"},
    {"flash", "bolt.fill"},
    {"help", "questionmark.circle.fill"},
    {"more", "ellipsis.circle.fill"},
    {"ellipsis", "ellipsis"},
    {"more_vert", "ellipsis"},
    {"more_horiz", "ellipsis"},
    {"list", "list.bullet"},
    {"visibility", "eye.fill"},
    {"visibility_off", "eye.slash.fill"},
};

// Changes only the bytes A to Z, whatever the locale: 'H' (72) becomes 'h' (104), while the bytes
// of a multi-byte UTF-8 character stay as they are. The unsigned char parameter keeps bytes above
// 127 from turning negative.
std::string lowerAscii(std::string_view text)
{
    std::string out(text);
    std::transform(out.begin(), out.end(), out.begin(),
                   [](unsigned char c) { return static_cast<char>(c >= 'A' && c <= 'Z' ? c + ('a' - 'A') : c); });
    return out;
}

// Built at the first lookup and then shared. Keys and values are views of string literals, so they
// stay valid for the whole run. If a key were listed twice, the first entry would win.
const std::unordered_map<std::string_view, std::string_view> &manualTable()
{
    static const std::unordered_map<std::string_view, std::string_view> table(std::begin(kManual), std::end(kManual));
    return table;
}

} // namespace

// Ignores ASCII case but not separators: "Arrow_Back" finds "arrow.left", while "arrow-back" finds
// nothing. Since the name is lowered before the lookup, a table key with a capital letter could
// never match.
std::optional<std::string_view> getManualMapping(std::string_view name)
{
    const std::string key = lowerAscii(name);
    const auto &table = manualTable();
    auto it = table.find(key);
    if (it == table.end()) {
        return std::nullopt;
    }
    // The view points at the table's literal, not at the local key, so it outlives this call.
    return it->second;
}

// The entries in the order they are written, which the hash map does not keep.
std::span<const std::pair<std::string_view, std::string_view>> manualMappings() { return kManual; }

// Removes every '-' and '_' and lowers the rest, so "My-Icon_2" gives "myicon2". The result is a
// guess: nothing here checks that such a symbol exists.
std::optional<std::string> tryAutoConvertIcon(std::string_view name)
{
    std::string kept;
    for (char c : name) {
        if (c != '-' && c != '_') {
            kept.push_back(c);
        }
    }
    // Reached for an empty name or one made of separators only, such as "--"; the caller then
    // falls back to the circle.
    if (kept.empty()) {
        return std::nullopt;
    }
    return lowerAscii(kept);
}

IconNames::IconNames(Log log) : log_(std::move(log))
{
    // An empty function would throw when called, so it is replaced here and logOnce() can call
    // log_ without a check.
    if (!log_) {
        log_ = [](std::string_view line) { consoleLog(line); };
    }
}

// Created at the first call with the default logger. Its record of logged names is shared by all
// who use it, so a guess is reported once among them.
IconNames &IconNames::shared()
{
    static IconNames names;
    return names;
}

// The order of the steps matters: the table must come before the conversion, which accepts nearly
// any name. "home" gives "house.fill" from the table; converted first, it would stay "home".
std::string IconNames::iconForName(std::string_view name)
{
    // One dot anywhere is enough, and the name is returned as given, with its case kept and no log
    // line.
    if (name.find('.') != std::string_view::npos) {
        return std::string(name);
    }
    if (auto symbol = getManualMapping(name)) {
        return std::string(*symbol);
    }
    if (auto converted = tryAutoConvertIcon(name)) {
        // The log key is the name as the caller wrote it, so "My-Icon" and "my-icon" are reported
        // separately although both give "myicon".
        logOnce(name, "✅ Auto-resolved icon: " + std::string(name) + " -> " + *converted);
        return *converted;
    }
    logOnce(name, "⚠️ Unknown icon: " + std::string(name) + ", using default circle");
    // The result is never empty, so a caller cannot tell an unknown name from one that asked for
    // this circle.
    return "circle.fill";
}

void IconNames::logOnce(std::string_view name, const std::string &line)
{
    {
        std::lock_guard lock(mutex_);
        // Insertion and test are one step under the lock, so of two threads bringing the same new
        // name only one goes on to log it.
        if (!logged_.emplace(name).second) {
            return;
        }
    }
    // Called after the lock is released, so a slow logger does not hold up other threads and one
    // that resolves an icon itself does not deadlock.
    log_(line);
}

// Shorthand for the shared instance, so its guesses count towards the same once-only log.
std::string getIconForName(std::string_view name) { return IconNames::shared().iconForName(name); }

} // namespace ferro
