/*
 * Translates symbol names into icon names through a fixed table. The constexpr array is the source
 * to edit, and the lookup function copies it once into a hash map that answers every call. Several
 * symbols may share an icon, as "trash" and "trash.fill" do, so the mapping cannot be reversed.
 * The icon names end in "-symbolic", the suffix by which GTK recolours an icon to match the
 * surrounding text; a new row without it would keep its own colours.
 */
#include "symbol_icons.h"

#include <unordered_map>
#include <utility>

namespace ferro {

namespace {

// Every symbol of the icon-name table, and its last resort "circle.fill".
constexpr std::pair<std::string_view, std::string_view> kSymbolIcons[] = {
    {"square.grid.2x2", "view-grid-symbolic"},
    {"house.fill", "go-home-symbolic"},
    {"line.3.horizontal", "open-menu-symbolic"},
    {"gearshape.fill", "emblem-system-symbolic"},
    {"person.circle.fill", "avatar-default-symbolic"},
    {"person.fill", "avatar-default-symbolic"},
    {"receipt.fill", "ferro-receipt-symbolic"},
    {"cart.fill", "ferro-cart-symbolic"},
    {"storefront.fill", "ferro-storefront-symbolic"},
    {"shippingbox.fill", "package-x-generic-symbolic"},
    {"chart.bar.fill", "ferro-chart-bar-symbolic"},
    {"chart.xyaxis.line", "ferro-chart-line-symbolic"},
    {"doc.text.fill", "x-office-document-symbolic"},
    {"clock.fill", "preferences-system-time-symbolic"},
    {"clock", "preferences-system-time-symbolic"},
    {"calendar", "x-office-calendar-symbolic"},
    {"clock.arrow.circlepath", "document-open-recent-symbolic"},
    {"plus", "list-add-symbolic"},
    {"pencil", "document-edit-symbolic"},
    {"trash.fill", "user-trash-symbolic"},
    // Symbols that lists use as they are: swipe actions, marks.
    {"trash", "user-trash-symbolic"},
    {"archivebox", "package-x-generic-symbolic"},
    {"flag", "emoji-flags-symbolic"},
    {"square.and.arrow.down.fill", "document-save-symbolic"},
    {"magnifyingglass", "system-search-symbolic"},
    {"line.3.horizontal.decrease.circle", "ferro-filter-symbolic"},
    {"arrow.clockwise", "view-refresh-symbolic"},
    {"arrow.2.squarepath", "media-playlist-repeat-symbolic"},
    {"arrow.left", "ferro-arrow-left-symbolic"},
    {"square.and.arrow.up", "send-to-symbolic"},
    {"arrow.down.circle.fill", "ferro-arrow-down-circle-symbolic"},
    {"arrow.up.circle.fill", "ferro-arrow-up-circle-symbolic"},
    {"bell.fill", "preferences-system-notifications-symbolic"},
    {"message.fill", "ferro-message-symbolic"},
    {"envelope.fill", "mail-unread-symbolic"},
    {"bubble.left.and.bubble.right.fill", "ferro-bubbles-symbolic"},
    {"bubble.left", "ferro-bubble-symbolic"},
    {"phone.fill", "call-start-symbolic"},
    {"chevron.left", "go-previous-symbolic"},
    {"chevron.right", "go-next-symbolic"},
    {"chevron.up", "go-up-symbolic"},
    {"chevron.down", "go-down-symbolic"},
    {"chevron.up.chevron.down", "ferro-chevron-up-down-symbolic"},
    {"play.fill", "media-playback-start-symbolic"},
    {"play.circle.fill", "ferro-play-circle-symbolic"},
    {"pause.fill", "media-playback-pause-symbolic"},
    {"stop.fill", "media-playback-stop-symbolic"},
    {"forward.fill", "media-seek-forward-symbolic"},
    {"backward.fill", "media-seek-backward-symbolic"},
    {"speaker.wave.3.fill", "audio-volume-high-symbolic"},
    {"speaker.slash.fill", "audio-volume-muted-symbolic"},
    {"text.badge.plus", "ferro-text-plus-symbolic"},
    {"tv.and.hifispeaker.fill", "video-display-symbolic"},
    {"video.fill", "camera-video-symbolic"},
    {"hand.thumbsup.fill", "ferro-thumbs-up-symbolic"},
    {"hand.thumbsup", "ferro-thumbs-up-outline-symbolic"},
    {"hand.thumbsdown.fill", "ferro-thumbs-down-symbolic"},
    {"hand.thumbsdown", "ferro-thumbs-down-outline-symbolic"},
    {"checkmark.seal.fill", "ferro-seal-check-symbolic"},
    {"checkmark.circle.fill", "emblem-default-symbolic"},
    {"xmark.circle.fill", "ferro-xmark-circle-symbolic"},
    {"checkmark.square.fill", "ferro-checkmark-square-fill-symbolic"},
    {"square", "ferro-square-symbolic"},
    {"circle.inset.filled", "radio-checked-symbolic"},
    {"circle", "radio-symbolic"},
    {"exclamationmark.triangle.fill", "dialog-warning-symbolic"},
    {"exclamationmark.circle.fill", "emblem-important-symbolic"},
    {"info.circle.fill", "help-about-symbolic"},
    {"arrow.right.square.fill", "ferro-login-symbolic"},
    {"arrow.left.square.fill", "system-log-out-symbolic"},
    {"lock.fill", "changes-prevent-symbolic"},
    {"lock.open.fill", "changes-allow-symbolic"},
    {"heart.fill", "emblem-favorite-symbolic"},
    {"heart", "ferro-heart-outline-symbolic"},
    {"star.fill", "starred-symbolic"},
    {"bookmark.fill", "user-bookmarks-symbolic"},
    {"bookmark", "ferro-bookmark-outline-symbolic"},
    {"photo.fill", "image-x-generic-symbolic"},
    {"photo.badge.plus", "insert-image-symbolic"},
    {"folder.fill", "folder-symbolic"},
    {"folder.fill.badge.minus", "ferro-folder-minus-symbolic"},
    {"book.fill", "accessories-dictionary-symbolic"},
    {"camera.fill", "camera-photo-symbolic"},
    {"qrcode", "ferro-qrcode-symbolic"},
    {"iphone", "phone-apple-iphone-symbolic"},
    {"iphone.radiowaves.left.and.right", "ferro-phone-vibrate-symbolic"},
    {"touchid", "auth-fingerprint-symbolic"},
    {"lightbulb.fill", "emoji-objects-symbolic"},
    {"map.fill", "ferro-map-symbolic"},
    {"globe", "ferro-globe-symbolic"},
    {"bolt.fill", "ferro-bolt-symbolic"},
    {"questionmark.circle.fill", "ferro-question-circle-symbolic"},
    {"ellipsis.circle.fill", "ferro-ellipsis-circle-symbolic"},
    {"ellipsis", "view-more-horizontal-symbolic"},
    {"list.bullet", "view-list-bullet-symbolic"},
    {"eye.fill", "view-reveal-symbolic"},
    {"eye.slash.fill", "view-conceal-symbolic"},
    {"circle.fill", "media-record-symbolic"},
};

} // namespace

// The match is exact and case-sensitive, with no retry on a shorter name: "heart" and "heart.fill"
// have separate rows, while "star" finds nothing although "star.fill" is listed. A result says
// only that the table has a row; whether the current icon theme contains that icon is not checked
// here.
std::optional<std::string_view> themeIconForSymbol(std::string_view symbol)
{
    // Built on the first call and only read afterwards; C++ makes the initialisation of a local
    // static happen once even with concurrent callers. The map copies views, not characters, which
    // works because the table's strings are literals. It holds one entry per key, so a symbol
    // listed twice would silently lose one of its icons.
    static const std::unordered_map<std::string_view, std::string_view> table(std::begin(kSymbolIcons),
                                                                              std::end(kSymbolIcons));
    // Hashing and comparison go by content, so 'symbol' may point into any buffer, need not end in
    // a null character and is not kept after the call.
    auto it = table.find(symbol);
    if (it == table.end()) {
        // An unknown or empty symbol ends here. The "circle.fill" row is not applied on its own: a
        // caller that wants it as a last resort has to ask for it in a second call.
        return std::nullopt;
    }
    // The view refers to a string literal, so it stays valid for the whole run and may be stored.
    // Its data() is also null-terminated and can go directly to a GTK function that takes a C
    // string.
    return it->second;
}

} // namespace ferro
