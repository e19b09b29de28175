// Icon names as elements write them ("home", "arrow_back", "qr-code") to
// platform symbol names ("house.fill"), which the icon drawing maps on to the
// installed icon theme.
#pragma once

#include <functional>
#include <mutex>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <unordered_set>
#include <utility>

namespace ferro {

// The fixed table: 151 names onto 92 symbols; looked up lower-cased.
std::optional<std::string_view> getManualMapping(std::string_view name);

// The fixed table's rows (name, symbol), in table order.
std::span<const std::pair<std::string_view, std::string_view>> manualMappings();

// The name without "-" and "_", lower-cased; none when nothing is left.
std::optional<std::string> tryAutoConvertIcon(std::string_view name);

// Resolves names and says once per name when one had to be guessed:
// renderers ask on every render, and a line per render would flood the log.
class IconNames {
public:
    using Log = std::function<void(std::string_view line)>;

    // Writes to the console by default.
    explicit IconNames(Log log = {});

    static IconNames &shared();

    // A name with a dot is a symbol name already (returned as is); else the
    // table; else the auto conversion (no check that such a symbol exists);
    // else "circle.fill". Never empty.
    std::string iconForName(std::string_view name);

private:
    void logOnce(std::string_view name, const std::string &line);

    Log log_;
    std::mutex mutex_;
    std::unordered_set<std::string> logged_;
};

// IconNames::shared().iconForName(name).
std::string getIconForName(std::string_view name);

} // namespace ferro
