/*
 * Turns a colour text into a 32-bit value and publishes it through a shared observable. execute()
 * parses on the calling thread, so a bad text is answered with an error and leaves the colour
 * unchanged; a good one is set later on the main queue.
 */
#include "window_background.h"

#include <charconv>
#include <cctype>
#include <string>

#include "main_queue.h"

using json = nlohmann::json;

namespace ferro {

std::optional<ArgbColor> parseFerrovaneHex(std::string_view text)
{
    auto space = [](char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\r' || c == '\v' || c == '\f'; };
    while (!text.empty() && space(text.front())) {
        text.remove_prefix(1);
    }
    while (!text.empty() && space(text.back())) {
        text.remove_suffix(1);
    }
    if (text.empty() || text.front() != '#') {
        return std::nullopt;
    }
    text.remove_prefix(1);
    std::string digits;
    if (text.size() == 3) {
        // Each digit is doubled: "#1AF" becomes 11AAFF.
        for (char c : text) {
            digits += c;
            digits += c;
        }
    } else {
        digits = text;
    }
    if (digits.size() != 6 && digits.size() != 8) {
        return std::nullopt;
    }
    // Every character a hex digit: no sign, no "0x", no blank inside.
    for (char c : digits) {
        if (!std::isxdigit(static_cast<unsigned char>(c))) {
            return std::nullopt;
        }
    }
    // At most eight hex digits arrive here, so the number fits in 32 bits.
    std::uint32_t value = 0;
    auto [end, error] = std::from_chars(digits.data(), digits.data() + digits.size(), value, 16);
    if (error != std::errc() || end != digits.data() + digits.size()) {
        return std::nullopt;
    }
    // Six digits carry no alpha and are made opaque: "#11AAFF" gives 0xFF11AAFF, while "#8011AAFF"
    // stays 0x8011AAFF.
    return digits.size() == 8 ? value : (0xFF000000u | value);
}

WindowBackgroundState &WindowBackgroundState::shared()
{
    static WindowBackgroundState *state = new WindowBackgroundState;
    return *state;
}

namespace UIFunctions {

json SetBackground::execute(const json &parameters)
{
    // When no string is found under "color", the text is empty and the call resets the colour.
    std::string text = BridgeParams::string(parameters, "color").value_or("");
    std::optional<ArgbColor> color;
    if (!text.empty()) {
        color = parseFerrovaneHex(text);
        if (!color) {
            return json{{"success", false}, {"error", "Invalid color"}};
        }
    }
    // An empty text resets to the defaults.
    MainQueue::async([color] { WindowBackgroundState::shared().color.set(color); });
    return json{{"success", true}};
}

} // namespace UIFunctions

} // namespace ferro
